/*
 * Feeds the navigation policy a Snapshot of the view, its frame and its probe, and checks the
 * Decision that comes back: a policy, the rule that chose it and flags for follow-up work. The
 * main table starts nearly all its snapshots from a plain link click and alters a few fields, so a
 * case shows which field tips the outcome. Since the first rule that applies wins, a case may
 * carry facts that a later rule would also match. Two smaller tests cover the local-network flag
 * and the schemes that the program loads itself.
 */
#include "Services/Webviews/NavigationActionPolicy.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::NavigationActionPolicy;
using platform::NavigationPolicy;
using platform::NavigationType;

namespace {

// The parse result is dereferenced unchecked, so the text must be a valid address.
Url u(const char* text) { return *Url::parse(text); }

/// A link click in the main frame of a filed page on example.com.
Snapshot click(const char* target, const char* current = "https://www.example.com/a") {
    // Fields not set here keep the defaults of Snapshot. The type is a link click, so cases about
    // scripts, redirects or forms must replace it, or the click rules would decide them.
    Snapshot s;
    s.url = u(target);
    s.type = NavigationType::linkActivated;
    s.currentURL = u(current);
    s.hasCurrentItem = true;
    s.hasRegistryId = true;
    return s;
}

// The snapshot is a function, so it is built when its case runs, under that case's trace. The
// default of also accepts any decision, so a case without it vouches for policy and rule alone.
struct Case {
    const char* name;
    std::function<Snapshot()> snapshot;
    NavigationPolicy policy;
    Rule rule;
    std::function<bool(const Decision&)> also = [](const Decision&) { return true; };
};

// The ids are random and differ on each call, so a case can test that a known page was passed on
// but not which one.
KnownPage knownPage() { return KnownPage{Uuid::random(), Uuid::random(), u("https://news.example.org/story")}; }

}  // namespace

// The order of the rules shows in these cases: an outside scheme is caught even in a sub-frame,
// before the rule that lets sub-frames go their own way, and trackers are stripped before an
// in-place click is considered. Self-driven loads pass before the test for crossing sites, so a
// hot restore to news.example.org is allowed where a plain click to it would be cancelled.
TEST(NavigationActionPolicy, TheFirstRuleThatAppliesDecides) {
    // Schemes compare without regard to case: MAILTO is still external and HTTPS still internal.
    // For a file target the current page matters, since a click from file to file is followed in
    // place but one from https to file is cancelled. A back step asks for the view's mark to be
    // set, and one made while it is set asks for it to be cleared.
    const std::vector<Case> cases = {
        {"no url is allowed", [] { Snapshot s; return s; }, NavigationPolicy::allow, Rule::noURL},
        {"mail link is handed over only after asking",
         [] { return click("MAILTO:someone@example.com"); }, NavigationPolicy::cancel, Rule::externalScheme,
         [](const Decision& d) { return d.confirmExternalApplication; }},
        {"outside scheme in a sub-frame is caught too",
         [] { auto s = click("zoommtg://join?x=1"); s.target = TargetFrame::subFrame; s.type = NavigationType::other; return s; },
         NavigationPolicy::cancel, Rule::externalScheme},
        {"HTTP in capitals is ours", [] { return click("HTTPS://www.example.com/b"); }, NavigationPolicy::allow,
         Rule::inPlaceLinkClick},
        {"tracker click id is stripped and the clean address loaded",
         [] { return click("https://www.example.com/b?fbclid=abc"); }, NavigationPolicy::cancel, Rule::trackerParameters,
         [](const Decision& d) { return d.loadInstead && d.loadInstead->absoluteString() == "https://www.example.com/b"; }},
        {"tracker stripping off leaves the address",
         [] { auto s = click("https://www.example.com/b?fbclid=abc"); s.stripTrackers = false; return s; },
         NavigationPolicy::allow, Rule::inPlaceLinkClick},
        {"a sub-frame goes its own way",
         [] { auto s = click("https://ads.other.net/frame"); s.target = TargetFrame::subFrame; return s; },
         NavigationPolicy::allow, Rule::subFrame},
        {"a web page never links to a file",
         [] { return click("file:///etc/passwd"); }, NavigationPolicy::cancel, Rule::fileFromWebPage},
        {"a web page's redirect or script never reaches a file either",
         [] { auto s = click("file:///home/me/"); s.type = NavigationType::other; s.isRedirect = true; return s; },
         NavigationPolicy::cancel, Rule::fileFromWebPage},
        {"a file page may open its neighbour",
         [] { return click("file:///home/me/b.html", "file:///home/me/a.html"); }, NavigationPolicy::allow,
         Rule::inPlaceLinkClick},
        {"the browser's own file load passes",
         [] { auto s = click("file:///home/me/b.html"); s.type = NavigationType::other; s.startedByApplication = true; return s; },
         NavigationPolicy::allow, Rule::selfDriven},
        {"a hot restore passes even across sites",
         [] { auto s = click("https://news.example.org/"); s.hotRestoring = true; return s; }, NavigationPolicy::allow,
         Rule::selfDriven},
        {"a history step of the state machine passes",
         [] { auto s = click("https://news.example.org/"); s.phase = NavigationActionPolicy::Phase::backForwarding; return s; },
         NavigationPolicy::allow, Rule::selfDriven},
        {"about:blank in a filed view is refused",
         [] { auto s = click("about:blank"); s.type = NavigationType::other; s.filedUnderSiteNode = true; return s; },
         NavigationPolicy::cancel, Rule::aboutInSettledView},
        {"about:blank in a probe view is allowed",
         [] { auto s = click("about:blank"); s.type = NavigationType::other; return s; }, NavigationPolicy::allow,
         Rule::other},
        {"a download request crosses sites as a download",
         [] { auto s = click("https://files.example.org/a.zip"); s.shouldPerformDownload = true; return s; },
         NavigationPolicy::download, Rule::download},
        {"a back step marks the view",
         [] { auto s = click("https://news.example.org/"); s.type = NavigationType::backForward; return s; },
         NavigationPolicy::allow, Rule::backForward, [](const Decision& d) { return d.markConventionalBackForward; }},
        {"a second back step clears the mark",
         [] { auto s = click("https://news.example.org/"); s.type = NavigationType::backForward; s.inConventionalBackForward = true; return s; },
         NavigationPolicy::allow, Rule::backForward, [](const Decision& d) { return d.clearConventionalBackForward; }},
        {"command-click opening a window becomes a background pin",
         [] { auto s = click("https://news.example.org/"); s.target = TargetFrame::newWindow; s.commandKey = true; return s; },
         NavigationPolicy::cancel, Rule::commandClickNewWindow, [](const Decision& d) { return d.openInBackground; }},
        {"a middle click on a link opens it in the background, on the same site too",
         [] { auto s = click("https://www.example.com/next"); s.buttonNumber = 2; return s; },
         NavigationPolicy::cancel, Rule::commandClickNewWindow, [](const Decision& d) { return d.openInBackground; }},
        {"a young probe's cross-site redirect is intercepted",
         [] {
             auto s = click("https://login.other.net/");
             s.type = NavigationType::other;
             // The second field is the probe's age, and 10.0 still counts as young: the limit is
             // inclusive. The next case differs by one tenth, 10.1, and age alone turns cancel
             // into allow.
             s.probe = ProbeSnapshot{u("https://www.example.com/start"), 10.0, false};
             return s;
         },
         NavigationPolicy::cancel, Rule::probeRedirectIntercepted, [](const Decision& d) { return d.reprobeInterceptedRedirect; }},
        {"an old probe's redirect goes through",
         [] {
             auto s = click("https://login.other.net/");
             s.type = NavigationType::other;
             s.probe = ProbeSnapshot{u("https://www.example.com/start"), 10.1, false};
             return s;
         },
         NavigationPolicy::allow, Rule::probeRedirectOfOldProbe},
        {"a popup's redirect goes through at any age",
         [] {
             auto s = click("https://login.other.net/");
             s.type = NavigationType::other;
             // The popup phase is weighed before the age: at 1.0 the probe is young and its
             // redirect would otherwise be intercepted.
             s.phase = NavigationActionPolicy::Phase::windowOpenLoading;
             s.probe = ProbeSnapshot{u("https://www.example.com/start"), 1.0, false};
             return s;
         },
         NavigationPolicy::allow, Rule::probeRedirectInPopup},
        {"a redirect to another host of the same site is no cross-site redirect",
         [] {
             // The hosts differ but the site, example.com, is the same, so not even a probe of age
             // 1.0 has its redirect intercepted.
             auto s = click("https://shop.example.com/b");
             s.type = NavigationType::other;
             s.probe = ProbeSnapshot{u("https://www.example.com/start"), 1.0, false};
             return s;
         },
         NavigationPolicy::allow, Rule::other},
        {"a script of a filed page leaving the site before any click is re-probed",
         [] {
             auto s = click("https://news.example.org/");
             s.type = NavigationType::other;
             // A filed view belongs to a site, given by filedSiteNodeURL. The view still shows
             // that site and no click was recorded, so the jump counts as the page's own doing: it
             // is cancelled and flagged to be probed again.
             s.filedUnderSiteNode = true;
             s.filedSiteNodeURL = u("https://www.example.com/");
             return s;
         },
         NavigationPolicy::cancel, Rule::settledScriptRedirect, [](const Decision& d) { return d.reprobeSettledRedirect; }},
        {"the same script when the view already shows a third site is dropped",
         [] {
             // The view shows third.example.net, neither the filed site nor the target, so the
             // navigation is cancelled as stale instead of being probed again.
             auto s = click("https://news.example.org/", "https://third.example.net/");
             s.type = NavigationType::other;
             s.filedUnderSiteNode = true;
             s.filedSiteNodeURL = u("https://www.example.com/");
             return s;
         },
         NavigationPolicy::cancel, Rule::staleScriptNavigation},
        {"after a click the script navigation is a cross-domain click",
         [] {
             auto s = click("https://news.example.org/");
             s.type = NavigationType::other;
             s.filedUnderSiteNode = true;
             s.filedSiteNodeURL = u("https://www.example.com/");
             // This flag is the sole difference from the case that is re-probed: once a click is
             // recorded, the script's navigation is treated as the user's and the click rule takes
             // over.
             s.userClicked = true;
             return s;
         },
         NavigationPolicy::cancel, Rule::crossDomainClick, [](const Decision& d) { return d.loadInNewProbe; }},
        {"a cross-site click loads in a new probe and keeps the forward list",
         [] {
             auto s = click("https://news.example.org/");
             // A forward item exists, so the decision also asks for the forward list to be
             // recorded. No page lookup is set, so knownPage stays empty and a new probe is
             // chosen.
             s.canGoForward = true;
             s.hasForwardItem = true;
             return s;
         },
         NavigationPolicy::cancel, Rule::crossDomainClick,
         [](const Decision& d) { return d.loadInNewProbe && d.recordForwardClip && !d.knownPage; }},
        {"a cross-site click to a known page activates it",
         [] {
             auto s = click("https://news.example.org/story");
             // The lookup answers for any address, so the case tests what is done with a hit, not
             // how pages are matched. A hit takes the place of the new probe.
             s.findPageInCurrentMap = [](const Url&) { return std::optional<KnownPage>(knownPage()); };
             return s;
         },
         NavigationPolicy::cancel, Rule::crossDomainClick, [](const Decision& d) { return d.knownPage && !d.loadInNewProbe; }},
        {"a cross-site command-click is a background pin",
         [] { auto s = click("https://news.example.org/"); s.commandKey = true; return s; }, NavigationPolicy::cancel,
         Rule::crossDomainClick, [](const Decision& d) { return d.openInBackground && !d.loadInNewProbe; }},
        {"a cross-site click first settles the running probe",
         [] {
             auto s = click("https://news.example.org/");
             // A probe is still running when the user clicks. Being a link click, this is not
             // taken for the probe's redirect, and the decision asks for the probe to be settled
             // as well.
             s.probe = ProbeSnapshot{u("https://news.example.org/x"), 1.0, false};
             s.type = NavigationType::linkActivated;
             return s;
         },
         NavigationPolicy::cancel, Rule::crossDomainClick, [](const Decision& d) { return d.settleProbeAtCurrentURL; }},
        {"a cross-site window without the command key is replayed as a probe",
         [] { auto s = click("https://news.example.org/"); s.target = TargetFrame::newWindow; return s; },
         NavigationPolicy::cancel, Rule::crossDomainClick},
        {"a window within the site is left to the UI delegate",
         [] { auto s = click("https://www.example.com/b"); s.target = TargetFrame::newWindow; return s; },
         NavigationPolicy::allow, Rule::other},
        {"a click to the shown address during a probe is allowed",
         [] {
             auto s = click("https://www.example.com/a");
             // With a probe running, a click to the address already shown is let through; without
             // one, as in the next case, the same click is cancelled as redundant.
             s.probe = ProbeSnapshot{u("https://www.example.com/a"), 1.0, false};
             return s;
         },
         NavigationPolicy::allow, Rule::sameURLDuringProbe},
        {"a click to the shown address without a probe is redundant",
         [] { return click("https://www.example.com/a"); }, NavigationPolicy::cancel, Rule::sameURLRedundant},
        {"a fragment-only click is allowed without a probe",
         [] { return click("https://www.example.com/a#part"); }, NavigationPolicy::allow, Rule::other,
         [](const Decision& d) { return !d.startInPlaceProbe; }},
        {"a same-site command-click is a background pin",
         [] { auto s = click("https://www.example.com/b"); s.commandKey = true; return s; }, NavigationPolicy::cancel,
         Rule::commandClickSameSite},
        {"a same-site click to another page of the site node switches to it",
         [] {
             auto s = click("https://www.example.com/b");
             // A hit in the origin site node outranks following the link in place, which is what
             // the next case gets for the same address without this lookup.
             s.findOtherPageInOriginSiteNode = [](const Url&) { return std::optional<KnownPage>(knownPage()); };
             return s;
         },
         NavigationPolicy::cancel, Rule::knownPageInSiteNode},
        {"a same-site click is followed in place under a probe",
         [] { return click("https://www.example.com/b"); }, NavigationPolicy::allow, Rule::inPlaceLinkClick,
         [](const Decision& d) { return d.startInPlaceProbe && !d.settleProbeAtCurrentURL; }},
        {"a form posting to another site stays in place",
         [] { auto s = click("https://pay.other.net/checkout"); s.type = NavigationType::formSubmitted; return s; },
         NavigationPolicy::allow, Rule::formSubmission, [](const Decision& d) { return d.formSubmitted; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rule is compared besides the policy because many rules share allow or cancel, and a
        // case could otherwise pass for the wrong reason.
        const auto d = decide(c.snapshot());
        EXPECT_EQ(d.policy, c.policy);
        EXPECT_EQ(d.rule, c.rule);
        EXPECT_TRUE(c.also(d));
    }
}

TEST(NavigationActionPolicy, OnlyLocalNetworkHostsAskForLocalNetworkAccess) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"http://192.168.1.20/", true},  {"http://printer.local/", true}, {"http://localhost:8080/", false},
        {"http://127.0.0.1:5000/", false}, {"https://www.example.com/", false},
    };
    for (const auto& [target, local] : cases) {
        SCOPED_TRACE(target);
        auto s = click(target);
        s.type = NavigationType::other;
        s.startedByApplication = true;
        EXPECT_EQ(decide(s).touchesLocalNetwork, local);
    }
}

TEST(NavigationActionPolicy, TheSchemeAllowListIsExactlySeven) {
    for (const char* scheme : {"http", "https", "about", "blob", "data", "file", "ombrel-doc"}) EXPECT_TRUE(isInternalScheme(scheme));
    // The whole scheme must match: ombrel is refused although ombrel-doc is accepted. An empty
    // scheme is not internal either.
    for (const char* scheme : {"mailto", "javascript", "ftp", "", "ombrel"}) EXPECT_FALSE(isInternalScheme(scheme));
}
