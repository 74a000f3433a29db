/*
 * Judges one navigation from a snapshot of the web view's state and returns a Decision: a policy
 * for the engine, the rule that applied, a log text, and flags or addresses for follow-up work.
 * decide loads and changes nothing itself; the caller has to carry out what the flags ask. The
 * rules run from top to bottom and the first match returns, so each may rely on the earlier ones
 * not having matched, and moving one changes the outcome for navigations that fit several.
 */
#include "Services/Webviews/NavigationActionPolicy.h"

#include "Platform/SiteIdentity.h"
#include "Services/LocalHost.h"
#include "Services/Webviews/FacebookTrackingBlocker.h"

namespace ombrel::NavigationActionPolicy {

using platform::NavigationPolicy;
using platform::NavigationType;

namespace {

std::string baseDomainOf(const std::string& host) { return SiteIdentity::registrableDomain(host); }

// These numbers appear only in the log text of the cross-domain rule; no decision depends on them.
int typeNumber(NavigationType type) {
    switch (type) {
        case NavigationType::linkActivated: return 0;
        case NavigationType::formSubmitted: return 1;
        case NavigationType::backForward: return 2;
        case NavigationType::reload: return 3;
        case NavigationType::formResubmitted: return 4;
        case NavigationType::other: return -1;
    }
    return -1;
}

// Fills only the policy, rule and log. Follow-up flags keep their defaults, so a rule has to set
// each one it needs before returning.
Decision make(NavigationPolicy policy, Rule rule, std::string log) {
    Decision d;
    d.policy = policy;
    d.rule = rule;
    d.log = std::move(log);
    return d;
}

// Phases in which the browser itself moves the view, to a history entry or to a page it already
// has. They count like startedByApplication in the rules below.
bool isSelfDrivenPhase(Phase phase) { return phase == Phase::backForwarding || phase == Phase::activatingExistingPage; }

}  // namespace

// Schemes that are judged by the rules below. Any other scheme is cancelled and handed to a
// confirmation, so a new scheme of the program must be added here before its pages can load.
bool isInternalScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https" || scheme == "about" || scheme == "blob" || scheme == "data" ||
           scheme == "file" || scheme == "ombrel-doc";
}

bool differentSites(const Url& a, const Url& b) {
    return baseDomainOf(a.effectiveHost()) != baseDomainOf(b.effectiveHost());
}

Decision decide(const Snapshot& s) {
    // 1. No address: nothing to judge.
    if (!s.url) return make(NavigationPolicy::allow, Rule::noURL, "decidePolicyFor action: NIL url → .allow");
    const Url& url = *s.url;
    const std::string scheme = url.scheme();

    // 3. Another application's scheme, in any frame: never opened without the user's word.
    if (!isInternalScheme(scheme)) {
        auto d = make(NavigationPolicy::cancel, Rule::externalScheme,
                      "external-app scheme=" + scheme + " → cancel + confirm handoff");
        // A cancel alone would make the click vanish; this flag asks the caller to put the
        // question to the user.
        d.confirmExternalApplication = true;
        return d;
    }

    // 4. A host on the local network (not loopback) asks for local-network access once.
    bool touchesLocalNetwork = false;
    if (const auto host = url.host(); host && LocalHost::isLocal(*host) && !LocalHost::isLoopback(*host))
        touchesLocalNetwork = true;
    // From here on every return passes through this wrapper, so the local-network flag survives
    // whichever rule decides. A new rule must return through it as well. The two returns above
    // leave the flag at its default.
    auto withLocal = [&](Decision d) {
        d.touchesLocalNetwork = touchesLocalNetwork;
        return d;
    };

    // 5. Click identifiers of the social network's tracker are removed before anything loads.
    if (s.stripTrackers) {
        // The setting arrives in the snapshot as stripTrackers, hence the variant that does not
        // read it. The cancelled address is replaced by loadInstead; when that one comes through
        // here it has nothing left to strip and goes on to the later rules.
        if (auto cleaned = FacebookTrackingBlocker::strippedURL(url)) {
            auto d = make(NavigationPolicy::cancel, Rule::trackerParameters,
                          "🛡️ [FacebookBlocker] Stripped tracking params: " + url.absoluteString() + " -> " +
                              cleaned->absoluteString());
            d.loadInstead = std::move(cleaned);
            return withLocal(std::move(d));
        }
    }

    // A page on the web never reaches the file system: not by a link, a redirect, a
    // script or a frame. Files open only when the browser itself loads them.
    if (url.isFileUrl() && !s.startedByApplication && s.currentURL && !s.currentURL->isFileUrl() &&
        s.currentURL->absoluteString() != "about:blank" && s.type != NavigationType::backForward &&
        !(s.hotRestoring || isSelfDrivenPhase(s.phase)))
        return withLocal(make(NavigationPolicy::cancel, Rule::fileFromWebPage,
                              "⚠️ Blocked navigation from a web page to a file URL: " + url.absoluteString()));

    // 6. Sub-frames follow their own course.
    if (s.target == TargetFrame::subFrame) return withLocal(make(NavigationPolicy::allow, Rule::subFrame, ""));

    // 8. Loads the browser drives itself pass untouched.
    if (s.hotRestoring || isSelfDrivenPhase(s.phase) || s.startedByApplication)
        return withLocal(make(NavigationPolicy::allow, Rule::selfDriven,
                              std::string("self-driven (hot-restore=") + (s.hotRestoring ? "true" : "false") +
                                  ", prog-bf=" + (isSelfDrivenPhase(s.phase) ? "true" : "false") +
                                  ", app=" + (s.startedByApplication ? "true" : "false") + ") → .allow bypass"));

    // 9. A filed page never turns into an about: page.
    if (url.scheme() == "about" && s.filedUnderSiteNode)
        return withLocal(make(NavigationPolicy::cancel, Rule::aboutInSettledView,
                              "🚫 Blocking about: navigation for settled sitenode webview: " + url.absoluteString()));

    // 10. The action asks for a download.
    if (s.shouldPerformDownload)
        return withLocal(make(NavigationPolicy::download, Rule::download,
                              "📥 Navigation action requests download: " + url.absoluteString()));

    // 11. Back and forward inside the view's own list.
    if (s.type == NavigationType::backForward) {
        // Both branches allow the move and differ only in the flag for the caller: a view already
        // in this state is told to leave it, any other is told to enter it.
        if (s.inConventionalBackForward) {
            auto d = make(NavigationPolicy::allow, Rule::backForward,
                          "⬅️ Allowing conventional arrow back/forward (native) to " + url.absoluteString());
            d.clearConventionalBackForward = true;
            return withLocal(std::move(d));
        }
        auto d = make(NavigationPolicy::allow, Rule::backForward,
                      "⬅️ Allowing native back/forward (webview's own list, per-SiteNode) to " + url.absoluteString());
        d.markConventionalBackForward = true;
        return withLocal(std::move(d));
    }

    // 12. Command-click on a link that opens a window: a background pin.
    if (s.type == NavigationType::linkActivated && s.target == TargetFrame::newWindow &&
        (s.commandKey || s.commandKeyHeldNow) && s.currentURL) {
        auto d = make(NavigationPolicy::cancel, Rule::commandClickNewWindow,
                      "🔀 Cmd+click new-window → background pin: " + url.absoluteString());
        // The cancel keeps the click from opening a window, and the flag asks for the page in the
        // background instead. Without a current address the rule does not apply, and the click
        // falls to the later ones.
        d.openInBackground = true;
        return withLocal(std::move(d));
    }

    // A middle click on a link: the desktop's gesture for opening it in the background
    // (the engine would follow it in place), a background pin as a Ctrl-click is.
    if (s.type == NavigationType::linkActivated && s.buttonNumber == 2 && s.currentURL) {
        auto d = make(NavigationPolicy::cancel, Rule::commandClickNewWindow,
                      "🖱️ Middle-click: Opening in background: " + url.redactedForLog());
        d.openInBackground = true;
        return withLocal(std::move(d));
    }

    // 13. A probe redirected to another site.
    if (s.type != NavigationType::formSubmitted && s.probe) {
        // The comparison starts from the address first clicked, not from the page now shown, so a
        // chain of redirects is measured against its beginning. Form submissions are excluded and
        // may cross sites during a probe.
        const std::string fromHost = s.probe->initialClickURL.effectiveHost();
        const std::string toHost = url.effectiveHost();
        if (baseDomainOf(fromHost) != baseDomainOf(toHost)) {
            // Tested before the age, so a popup's redirect passes however young its probe is.
            // Replacing the view would lose its window.opener and session storage, which sign-in
            // flows need.
            if (s.hasRegistryId && s.phase == Phase::windowOpenLoading)
                return withLocal(make(NavigationPolicy::allow, Rule::probeRedirectInPopup,
                                      "🔬 Probe cross-domain redirect from " + fromHost + " to " + toHost +
                                          " — allowing through (popup webview, preserves sessionStorage + "
                                          "window.opener for OAuth)"));
            // The limit is exclusive: a probe aged 10.0 seconds is still intercepted, one aged
            // 10.5 seconds goes through.
            if (s.probe->ageSeconds > 10.0)
                return withLocal(make(NavigationPolicy::allow, Rule::probeRedirectOfOldProbe,
                                      "🔬 Probe cross-domain redirect from " + fromHost + " to " + toHost +
                                          " — allowing through (likely auth/payment flow)"));
            auto d = make(NavigationPolicy::cancel, Rule::probeRedirectIntercepted,
                          "🔬 INTERCEPT: Probe cross-domain redirect from " + fromHost + " to " + toHost +
                              " - cancelling tracking probe (earlyPromoted: " +
                              (s.probe->earlyPromoted ? "YES" : "NO") + ")");
            // The policy stops the load in this view; the flag asks the caller to start a new
            // probe for the redirect.
            d.reprobeInterceptedRedirect = true;
            return withLocal(std::move(d));
        }
    }

    // 14. A script of a filed page sends it to another site before the user clicked.
    if (s.type == NavigationType::other && s.filedUnderSiteNode && s.phase != Phase::windowOpenLoading &&
        !s.userClicked && s.hasCurrentItem && s.filedSiteNodeURL && differentSites(*s.filedSiteNodeURL, url) &&
        !s.filedSiteNodeURL->effectiveHost().empty() && !url.effectiveHost().empty()) {
        const std::string originHost = s.filedSiteNodeURL->effectiveHost();
        // A script's navigation can arrive after the view has moved on. If the view shows another
        // site than the one it is filed under, the request is dropped without a new probe. An
        // unknown shown host does not count as moved on, and the redirect is then probed.
        const std::string shownHost = s.currentURL ? s.currentURL->effectiveHost() : std::string();
        if (!shownHost.empty() && baseDomainOf(shownHost) != baseDomainOf(originHost))
            return withLocal(make(NavigationPolicy::cancel, Rule::staleScriptNavigation,
                                  "🔀 INTERCEPT: dropped stale .other nav to " + url.absoluteString() +
                                      " — webview shows " + shownHost + ", not origin " + originHost));
        auto d = make(NavigationPolicy::cancel, Rule::settledScriptRedirect,
                      "🔀 INTERCEPT: Settled sitenode cross-domain JS redirect from " + originHost + " to " +
                          url.effectiveHost() + " - creating new probe");
        d.reprobeSettledRedirect = true;
        return withLocal(std::move(d));
    }

    // 15. A click (or a script after a click) that leaves the site.
    if (s.buttonNumber >= 0 && s.type != NavigationType::formSubmitted && s.currentURL &&
        !s.currentURL->effectiveHost().empty() && !url.effectiveHost().empty() && differentSites(*s.currentURL, url)) {
        auto d = make(NavigationPolicy::cancel, Rule::crossDomainClick,
                      "🔀 INTERCEPT: Cross-domain user click (type: " + std::to_string(typeNumber(s.type)) +
                          ", button: " + std::to_string(s.buttonNumber) + ") from " + s.currentURL->effectiveHost() +
                          " to " + url.effectiveHost() + " (cmd: " + (s.commandKey ? "YES" : "NO") + ")");
        // Set before the branches below, so a running probe is settled at the current address
        // whether the click opens in the background, switches to a known page or starts a new
        // probe.
        d.settleProbeAtCurrentURL = s.probe.has_value();
        if (s.commandKey) {
            d.openInBackground = true;
            return withLocal(std::move(d));
        }
        // The lookup is optional and may be unset. A page found here ends the rule: the caller
        // switches to it, and neither a new probe nor a forward clip is asked for.
        if (s.findPageInCurrentMap) {
            if (auto page = s.findPageInCurrentMap(url)) {
                d.knownPage = std::move(page);
                return withLocal(std::move(d));
            }
        }
        // Only this last outcome, a new probe, asks for the clip, and only if the view can go
        // forward and has both a current and a forward item.
        d.recordForwardClip = s.canGoForward && s.hasRegistryId && s.hasCurrentItem && s.hasForwardItem;
        d.loadInNewProbe = true;
        return withLocal(std::move(d));
    }

    // 16. A link click in the main frame, as a rule within the site.
    if (s.type == NavigationType::linkActivated && s.target == TargetFrame::mainFrame && s.currentURL &&
        !url.effectiveHost().empty()) {
        // Fragments are left out of this comparison. A jump from /page to /page#part makes a and b
        // equal while the full addresses differ, so neither block below applies and the final rule
        // lets the engine scroll.
        const std::string a = s.currentURL->normalizedWithoutFragment();
        const std::string b = url.normalizedWithoutFragment();
        if (a == b && s.currentURL->absoluteString() == url.absoluteString()) {
            // Clicking the address already shown is normally cancelled as redundant. During a
            // probe it is allowed, because a cancel would surface as a load error there.
            if (s.probe)
                return withLocal(make(NavigationPolicy::allow, Rule::sameURLDuringProbe,
                                      "🔀 Redundant navigation during active probe — allowing to avoid error 102: " + b));
            return withLocal(make(NavigationPolicy::cancel, Rule::sameURLRedundant,
                                  "🔀 SPA already at target URL, cancelling redundant navigation: " + b));
        }
        if (a != b) {
            if (s.commandKey) {
                auto d = make(NavigationPolicy::cancel, Rule::commandClickSameSite,
                              "🔀 Cmd+click same-domain: " + a + " → " + b);
                d.openInBackground = true;
                return withLocal(std::move(d));
            }
            // The background click has already returned, so a known page is switched to only on a
            // plain click. With no lookup or no match the link loads in place.
            if (s.findOtherPageInOriginSiteNode) {
                if (auto page = s.findOtherPageInOriginSiteNode(url)) {
                    auto d = make(NavigationPolicy::cancel, Rule::knownPageInSiteNode,
                                  "🔀 Same-domain link targets existing Page " + page->pageId.toString() +
                                      " in SiteNode " + page->siteNodeId.toString() + " — switching like tile-click");
                    d.knownPage = std::move(page);
                    return withLocal(std::move(d));
                }
            }
            auto d = make(NavigationPolicy::allow, Rule::inPlaceLinkClick,
                          "🔀 Same-domain link click (in-place): " + a + " → " + b);
            // The old probe, if there is one, is settled at the page being left, and a new one
            // then follows the link in the same view.
            d.settleProbeAtCurrentURL = s.probe.has_value();
            d.startInPlaceProbe = true;
            return withLocal(std::move(d));
        }
    }

    // 17. Everything else goes ahead; a form submission is noted for the provisional start.
    if (s.type == NavigationType::formSubmitted) {
        auto d = make(NavigationPolicy::allow, Rule::formSubmission, "");
        // The rules for probe redirects and cross-domain clicks skip form submissions, so one that
        // leaves the site also arrives here and is allowed.
        d.formSubmitted = true;
        return withLocal(std::move(d));
    }
    return withLocal(make(NavigationPolicy::allow, Rule::other, ""));
}

}  // namespace ombrel::NavigationActionPolicy
