/*
 * Answers a web view's questions about navigations and responses, and follows its loads to their
 * finish, failure or crash. For a navigation, snapshot gathers the facts, policy::decide turns
 * them into a decision, the engine gets its answer, and carryOut does the follow-up work, much of
 * it posted so that it runs after the engine's callback. Tables keyed by view carry facts from one
 * callback to a later one, such as the committed address that the response handling reads. The
 * constructor routes page messages to their owners, and install connects the delegate to a factory
 * and to the settings.
 */
#include "Services/Webviews/BrowserWebViewDelegate.h"

#include "Platform/JavaScriptResult.h"
#include "Platform/NavigationLog.h"
#include "Models/SettingsManager.h"
#include "Platform/Log.h"
#include "Platform/Scheduler.h"
#include "Platform/Uuid.h"
#include "Services/AutofillCoordinator.h"
#include "Services/LocalHost.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Platform/DownloadableWebViewRules.h"
#include "Services/Webviews/FacebookTrackingBlocker.h"
#include "Services/Webviews/LoadFinishPolicy.h"
#include "Services/Webviews/NavigationResponsePolicy.h"
#include "Services/Webviews/UserScriptCatalogue.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Services/Webviews/WebViewRegistry.h"

#include <algorithm>
#include <cstdio>

namespace ombrel {

using platform::logLine;
using platform::NavigationPolicy;
namespace policy = NavigationActionPolicy;

namespace {

// Without a main scheduler the time stands at 0, so differences are 0 too: frame link clicks do
// not grow old and crashes all fall within one window.
double now() { return platform::Scheduler::hasMain() ? platform::Scheduler::main().monotonicNow() : 0.0; }

// Without a main scheduler the job runs at once inside the caller, whatever the delay, so code
// after a call must not count on the job being still to come. With one, even a delay of 0 is
// posted and not run in place.
void runLater(double seconds, std::function<void()> job) {
    if (!platform::Scheduler::hasMain()) return job();
    if (seconds <= 0) platform::Scheduler::main().post(std::move(job));
    else platform::Scheduler::main().postDelayed(seconds, std::move(job));
}

// The last six characters of the view's address tell views apart in the log: one printed as
// 0x7f8a12c04e90 becomes "wv=c04e90". A shorter text is kept whole.
std::string tag(const platform::WebView& view) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", static_cast<const void*>(&view));
    std::string text = buffer;
    return "wv=" + (text.size() > 6 ? text.substr(text.size() - 6) : text);
}

// Reduces the phase to its bare kind for the policy and drops the data an alternative carries. An
// alternative not tested here counts as idle, so a new one needs its own line.
policy::Phase phaseKind(const WebViewNavState::Phase& phase) {
    using P = WebViewNavState::Phase;
    if (std::holds_alternative<P::UserNavigating>(phase.value)) return policy::Phase::userNavigating;
    if (std::holds_alternative<P::BackForwarding>(phase.value)) return policy::Phase::backForwarding;
    if (std::holds_alternative<P::AutoRedirecting>(phase.value)) return policy::Phase::autoRedirecting;
    if (std::holds_alternative<P::ActivatingExistingPage>(phase.value)) return policy::Phase::activatingExistingPage;
    if (std::holds_alternative<P::WindowOpenLoading>(phase.value)) return policy::Phase::windowOpenLoading;
    if (std::holds_alternative<P::Destroying>(phase.value)) return policy::Phase::destroying;
    return policy::Phase::idle;
}

}  // namespace

// The handlers hold a plain this, which works because they live in the router this object owns.
// Hooks in env_ and sitePages_ are looked up when a message arrives, not here, so they may be
// connected after construction; until then their messages are dropped.
BrowserWebViewDelegate::BrowserWebViewDelegate(Environment environment) : env_(std::move(environment)) {
    PageScriptMessageRouter::Handlers handlers;
    std::weak_ptr<const int> alive = lifetime_;
    handlers.userClicked = [this](WebView& view) { registry().recordUserClick(view); };
    handlers.middleClick = [this](const Url& url, WebView& view) { openInBackground(url, view); };
    handlers.frameLinkClicked = [this](const Url& url, WebView& view) {
        // Kept for snapshot, which matches a click to the navigation that follows it. The list is
        // in order of arrival, so when it grows past kFrameLinkClicksKept the first entry is the
        // oldest and goes.
        auto& clicks = frameLinkClicks_(view);
        clicks.push_back(FrameLinkClick{url, now()});
        if (clicks.size() > kFrameLinkClicksKept) clicks.erase(clicks.begin());
    };
    handlers.downloadAction = [this](const std::string& action, const std::string& page, WebView& view) {
        handleDownloadAction(action, page, view);
    };
    handlers.cookieConsent = [this](const std::string& type, const nlohmann::json& body, WebView& view) {
        handleCookieConsent(type, body, view);
    };
    handlers.topicSummaryAction = [this](const nlohmann::json& body, WebView& view) {
        if (env_.followUps.topicSummaryAction) env_.followUps.topicSummaryAction(body, view);
    };
    // What pages ask of the user, and their sound, go to their owners once connected.
    handlers.webGeolocation = [this](const nlohmann::json& body, const std::string& host, WebView& view) {
        if (sitePages_.webGeolocation) sitePages_.webGeolocation(body, host, view);
    };
    handlers.webNotification = [this](const nlohmann::json& body, const std::string& host, WebView& view) {
        if (sitePages_.webNotification) sitePages_.webNotification(body, host, view);
    };
    handlers.audioState = [this](bool playing, const std::string& frameKey, WebView& view) {
        if (sitePages_.audioState) sitePages_.audioState(playing, frameKey, view);
    };
    handlers.agentPageAction = [this](const nlohmann::json& body, WebView& view) {
        if (env_.followUps.agentPageAction) env_.followUps.agentPageAction(body, view);
    };
    handlers.appFullscreen = [this](const std::string& action, const nlohmann::json&, WebView& view) {
        handleFullscreenAction(action, view);
    };
    // Autofill: the site is always the sending view's own; prompts only for the view on screen.
    handlers.isDisplayed = [this](WebView& view) { return isDisplayed(view); };
    handlers.autofillFieldFocused = [](const nlohmann::json& fields, WebView& view) {
        AutofillCoordinator::shared().handleFieldFocused(fields, view);
    };
    handlers.autofillFieldBlurred = [](WebView& view) { AutofillCoordinator::shared().handleFieldBlurred(view); };
    handlers.autofillFormSubmitted = [](const nlohmann::json& form, WebView& view) {
        AutofillCoordinator::shared().handleFormSubmitted(form, view);
    };
    handlers.autofillPasswordTyped = [](const PageScriptMessageRouter::TypedCredential& typed, WebView& view) {
        AutofillCoordinator::shared().handlePasswordTyped(typed.username, typed.password, view);
    };
    handlers.autofillAddressSubmitted = [](const nlohmann::json& address, WebView& view) {
        AutofillCoordinator::shared().handleAddressSubmitted(address, view);
    };
    handlers.autofillCardSubmitted = [](const nlohmann::json& card, WebView& view) {
        AutofillCoordinator::shared().handleCardSubmitted(card, view);
    };
    // A passkey request refused almost at once: the restart banner, at most once a day.
    handlers.webauthnHealth = [](double elapsedMs) {
        SettingsManager::shared().notePasskeyGremlinDetected(elapsedMs, Date::now());
    };
    // The view's own Escape handling leaves the simulated fullscreen while it is on.
    DownloadableWebViewRules::isInSimulatedFullscreen() = [this, alive] {
        // This function is stored outside the object, so the lifetime has to be tested before
        // isVideoFullscreen is touched.
        return !alive.expired() && isVideoFullscreen.get();
    };
    router_ = std::make_unique<PageScriptMessageRouter>(std::move(handlers));
}

// The fullscreen hook and the settings outlast this object and hold functions that point to it:
// the hook gets a plain "no", and the connections are cut.
BrowserWebViewDelegate::~BrowserWebViewDelegate() {
    DownloadableWebViewRules::isInSimulatedFullscreen() = [] { return false; };
    for (auto& c : settingConnections_) c.disconnect();
}

WebViewRegistry& BrowserWebViewDelegate::registry() const {
    return env_.registry ? *env_.registry : WebViewRegistry::shared();
}

// install writes env_.factory, so from then on this is the factory the delegate was installed into
// and not the shared one.
WebViewFactory& BrowserWebViewDelegate::factory() const { return env_.factory ? *env_.factory : WebViewFactory::shared(); }

// Where the environment names the displayed view, its answer stands even if it is null; the
// registry's active view is asked when that hook is missing. Views are compared by address, so
// with nothing shown the result is false.
bool BrowserWebViewDelegate::isDisplayed(const WebView& view) const {
    auto shown = env_.displayedWebView ? env_.displayedWebView() : registry().getActiveWebView();
    return shown.get() == &view;
}

// Can be called again: a configuration, user content or preferences already present are kept, and
// the old settings connections are cut before new ones are made, so one change does not start the
// same work twice.
void BrowserWebViewDelegate::install(WebViewFactory& target) {
    env_.factory = &target;
    // The factory gets weak references and does not own the delegate. They are empty unless a
    // shared_ptr owns this object, so install cannot be called from the constructor.
    target.navigationDelegate = weak_from_this();
    target.uiDelegate = weak_from_this();
    target.downloadDelegate = weak_from_this();
    if (!target.sharedConfiguration) target.sharedConfiguration = platform::WebViewConfiguration{};
    auto& configuration = *target.sharedConfiguration;
    if (!configuration.userContent) configuration.userContent = std::make_shared<platform::UserContent>();
    if (!configuration.preferences)
        configuration.preferences = std::make_shared<platform::WebViewPreferences>(
            platform::WebViewPreferences{.javaScriptEnabled = true, .javaScriptCanOpenWindowsAutomatically = true});
    UserScriptCatalogue::installUserScripts(*configuration.userContent);
    router_->install(*configuration.userContent);
    target.applyTrackerRules = [](platform::WebViewConfiguration& c) {
        FacebookTrackingBlocker::shared().applyToConfiguration(c);
    };
    // The tracker rules compile in the background; the shared content gets them when ready.
    FacebookTrackingBlocker::shared();
    auto& settings = SettingsManager::shared();
    for (auto c : settingConnections_) c.disconnect();
    settingConnections_.clear();
    // Serves two settings, so the bool of the signal is ignored: from advancedCookieRejection it
    // would be the wrong switch. The value is read when the posted job runs, so after a quick off
    // and on both jobs see "on". The job may outlive the delegate, hence the lifetime test.
    auto cookies = [this](bool) {
        runLater(0, [this, alive = std::weak_ptr<const int>(lifetime_)] {
            if (!alive.expired()) syncCookieRejectionSetting(SettingsManager::shared().autoCookieRejection.get());
        });
    };
    settingConnections_.push_back(settings.autoCookieRejection.changed().connect(cookies));
    settingConnections_.push_back(settings.advancedCookieRejection.changed().connect(cookies));
    settingConnections_.push_back(settings.removeBanners.changed().connect([this](bool) {
        runLater(0, [this, alive = std::weak_ptr<const int>(lifetime_)] {
            if (!alive.expired()) syncBannerRemovalSetting(SettingsManager::shared().removeBanners.get());
        });
    }));
}

// Works on two groups of pages: the shared user scripts are installed again for pages loaded
// later, and pages already open get the change by running script in them. The page's flag says
// "disabled", so it is the inverse of the argument: enabled gives "= false;".
void BrowserWebViewDelegate::syncCookieRejectionSetting(bool enabled) {
    auto& f = factory();
    if (f.sharedConfiguration && f.sharedConfiguration->userContent)
        UserScriptCatalogue::installUserScripts(*f.sharedConfiguration->userContent);
    // Only the page-wide switch changes: what the user chose for single sites, kept in
    // each site's own storage, stays as it was.
    registry().executeOnAllWebViews(std::string("window.__ombrel_cookie_rejection_disabled = ") +
                                    (enabled ? "false" : "true") + ";");
    // Sent after the flag, so that open pages already have it at false when the engine's source
    // runs. Switching off sends no further script: open pages just get the flag.
    if (enabled)
        registry().executeOnAllWebViews(UserScriptCatalogue::overlayHiderSource() + "\n" +
                                        UserScriptCatalogue::cookieEngineSource(
                                            SettingsManager::shared().advancedCookieRejection.get()));
}

// As with cookies, the shared scripts are renewed first and then the open pages are changed in
// place, without a reload. Here both directions need a script, one to inject and one to take the
// injection back.
void BrowserWebViewDelegate::syncBannerRemovalSetting(bool enabled) {
    auto& f = factory();
    if (f.sharedConfiguration && f.sharedConfiguration->userContent)
        UserScriptCatalogue::installUserScripts(*f.sharedConfiguration->userContent);
    registry().executeOnAllWebViews(enabled ? BannerRemovalService::injectionScript()
                                            : std::string(BannerRemovalService::kRemovalScript));
}

// Marks an address as the program's own load. snapshot reads the mark when the view asks about
// exactly this address, and removes it then.
void BrowserWebViewDelegate::noteApplicationLoad(WebView& view, const Url& url) { applicationLoads_.set(view, url); }

// The mark has to be set before the load, because the navigation question the load brings is what
// reads it. Without it the policy would judge the program's own load like one from the page.
void BrowserWebViewDelegate::loadAsApplication(WebView& view, const Url& url) {
    noteApplicationLoad(view, url);
    view.load(url, 60.0);
}

// ---- Navigation actions ------------------------------------------------------------------

policy::Snapshot BrowserWebViewDelegate::snapshot(WebView& view, const platform::NavigationAction& action) {
    // This is more than a read: a matching frame link click and the application mark are used up
    // here. It must run once for an action, since a second run could describe the same navigation
    // differently.
    policy::Snapshot s;
    auto& pool = registry();
    if (!action.url.isEmpty()) s.url = action.url;
    s.type = action.type;
    // The new window is tested first, so an action flagged both as opening a window and as main
    // frame counts as a new window.
    s.target = action.opensNewWindow ? policy::TargetFrame::newWindow
               : action.isMainFrame  ? policy::TargetFrame::mainFrame
                                     : policy::TargetFrame::subFrame;
    // The engine asks about a frame's navigation as about the page's: a link the user
    // clicked in a frame, that loads in its frame, was told a moment before.
    if (s.target == policy::TargetFrame::mainFrame && action.isUserGesture)
        if (auto* clicks = frameLinkClicks_.find(view)) {
            // Expired clicks are dropped before the search, so an old one cannot match. A match is
            // removed as well: one click turns one navigation into a subframe one, and the next to
            // the same address counts for the main frame again unless another click was reported.
            const double t = now();
            std::erase_if(*clicks, [t](const FrameLinkClick& c) { return t - c.at > kFrameLinkClickSeconds; });
            const auto clicked = std::find_if(clicks->begin(), clicks->end(),
                                              [&](const FrameLinkClick& c) { return c.url == action.url; });
            if (clicked != clicks->end()) {
                clicks->erase(clicked);
                s.target = policy::TargetFrame::subFrame;
            }
        }
    // Script navigations carry no button and count as the primary one.
    s.buttonNumber = action.mouseButton == 3 ? 1 : action.mouseButton == 2 ? 2 : 0;
    s.commandKey = (action.modifiers & platform::modifierControl) != 0;
    s.isRedirect = action.isRedirect;
    s.currentURL = view.url();
    s.canGoForward = view.canGoForward();
    s.hasCurrentItem = s.currentURL.has_value();
    s.hasForwardItem = !view.forwardList().empty();
    const auto id = pool.getWebViewId(view);
    s.hasRegistryId = id.has_value();
    // A view without an id, or an environment without a state store, leaves the phase at the
    // snapshot's default.
    if (id && env_.navigationState) s.phase = phaseKind(env_.navigationState->phase(*id));
    s.inConventionalBackForward = conventionalBackForward_.contains(view);
    const auto& follow = env_.followUps;
    if (auto siteNode = pool.getSiteNodeIdForWebView(view)) {
        s.filedUnderSiteNode = true;
        if (follow.siteNodeURL) s.filedSiteNodeURL = follow.siteNodeURL(*siteNode);
    }
    if (follow.findPageInCurrentMap) s.findPageInCurrentMap = follow.findPageInCurrentMap;
    if (follow.findOtherPageInOriginSiteNode) {
        // The lookup is handed on inside the snapshot, so it holds the view weakly and finds
        // nothing once the view is gone.
        std::weak_ptr<WebView> weakView = view.weak_from_this();
        s.findOtherPageInOriginSiteNode = [find = follow.findOtherPageInOriginSiteNode,
                                           weakView](const Url& url) -> std::optional<policy::KnownPage> {
            auto v = weakView.lock();
            return v ? find(*v, url) : std::nullopt;
        };
    }
    s.userClicked = pool.hasUserClicked(view);
    // The probe's facts are copied as values, with its age worked out at the moment of the
    // question. That age runs on Date's clock, unlike the click times above, which use now().
    if (auto probe = pool.getProbe(view)) {
        policy::ProbeSnapshot p;
        p.initialClickURL = probe->initialClickURL;
        p.ageSeconds = Date::now().secondsSince(probe->startTime);
        p.earlyPromoted = probe->earlyPromoted;
        s.probe = p;
    }
    // The addresses must be equal. A question about another address leaves the mark in place for
    // the load it was set for. The pointer leads into the table, so it is not used after the
    // erase.
    if (const Url* pending = applicationLoads_.find(view); pending && s.url && *pending == *s.url) {
        s.startedByApplication = true;
        applicationLoads_.erase(view);
    }
    s.stripTrackers = SettingsManager::shared().blockFacebookTracking.get();
    return s;
}

void BrowserWebViewDelegate::decidePolicyForNavigationAction(WebView& view, const platform::NavigationAction& action,
                                                             std::function<void(NavigationPolicy)> decide) {
    // Snapshot and decision are finished before the engine is answered, and the follow-ups come
    // after the answer, so they work from the state the view had when it asked.
    const auto s = snapshot(view, action);
    const auto decision = policy::decide(s);
    decide(decision.policy);
    if (!decision.log.empty()) Log::emit(LogLevel::info, LogCategory::nav, tag(view) + " " + decision.log);
    if (s.url && s.type == platform::NavigationType::reload && s.target == policy::TargetFrame::mainFrame &&
        decision.policy == NavigationPolicy::allow && env_.followUps.reloadLetRun)
        env_.followUps.reloadLetRun(view, *s.url);
    // An action with an empty address gets its answer, but there is nothing to follow up.
    if (s.url) carryOut(view, *s.url, decision);
}

// The order of the branches is part of the rules. Those that return, from the external application
// down to the new probe, exclude the ones below them; those that do not, such as the form or the
// settling of a probe, can go together with a later one. Jobs copy what they need, because the
// decision may be gone when they run.
void BrowserWebViewDelegate::carryOut(WebView& view, const Url& url, const policy::Decision& d) {
    auto& follow = env_.followUps;
    if (d.touchesLocalNetwork) LocalNetworkAuthorization::shared().triggerIfNeeded();
    if (d.confirmExternalApplication) {
        if (!env_.prompts) {
            logLine("⚠️ No way to ask before opening " + url.scheme() + ": link left alone");
            return;
        }
        // The callback holds its own copies of the prompts and the address and does not use this,
        // so an answer that comes late does not depend on the delegate.
        auto prompts = env_.prompts;
        prompts->confirmOpenExternal(url, [prompts, url](bool confirmed) {
            if (!confirmed) return;
            logLine("🚀 External app URL scheme confirmed: " + url.scheme() + " - opening with system handler");
            prompts->openExternal(url);
        });
        return;
    }
    std::weak_ptr<WebView> weakView = view.weak_from_this();
    std::weak_ptr<const int> alive = lifetime_;
    // Posts a job for this view and skips it if the delegate or the view has gone by then. The
    // jobs below may capture a plain this because of that test; one posted by other means needs
    // its own.
    auto later = [weakView, alive](std::function<void(WebView&)> job) {
        runLater(0, [weakView, alive, job = std::move(job)] {
            if (alive.expired()) return;
            if (auto v = weakView.lock()) job(*v);
        });
    };
    const auto& pane = env_.pagePane;
    // Loaded without the application mark, so the replacement address goes through the policy as a
    // navigation in its own right.
    if (d.loadInstead) {
        auto target = *d.loadInstead;
        later([target](WebView& v) { v.load(target, 60.0); });
        return;
    }
    if (d.formSubmitted && follow.formSubmitted) follow.formSubmitted(view);
    // Clearing comes before marking, so a decision that asks for both leaves the view marked.
    if (d.clearConventionalBackForward) conventionalBackForward_.erase(view);
    if (d.markConventionalBackForward) {
        conventionalBackForward_.set(view, true);
        // The mark is meant to be short-lived: it ends by itself after this delay if no decision
        // has cleared it sooner.
        runLater(kConventionalBackForwardSeconds, [this, alive, weakView] {
            auto v = weakView.lock();
            if (!alive.expired() && v) conventionalBackForward_.erase(*v);
        });
    }
    // The probe is settled at the page being left, not at the address asked for. For a
    // cross-domain click the promotion is posted with a copy of that address, since the view may
    // show another one when the job runs.
    if (d.settleProbeAtCurrentURL) {
        if (auto current = view.url()) {
            registry().settleProbe(view, *current);
            if (follow.promoteForceSettledProbe && d.rule == policy::Rule::crossDomainClick)
                later([fn = follow.promoteForceSettledProbe, c = *current](WebView& v) { fn(v, c); });
        }
    }
    if (d.openInBackground) {
        later([this, url](WebView& v) { openInBackground(url, v); });
        return;
    }
    // In this and the next branches a missing hook falls back to loading the address in the same
    // view. That load carries the application mark, so the policy learns that the program started
    // it and can tell it from the navigation that led here.
    if (d.knownPage) {
        auto page = *d.knownPage;
        later([this, page](WebView& v) {
            if (env_.followUps.activateExistingPage) env_.followUps.activateExistingPage(page, v);
            else loadAsApplication(v, page.url);
        });
        return;
    }
    if (d.reprobeInterceptedRedirect) {
        // The probe is read before it is cancelled because the job still needs its data. If there
        // was none, the job does a plain load.
        const auto cancelled = registry().getProbe(view);
        registry().cancelProbe(view);
        later([this, url, cancelled](WebView& v) {
            if (env_.followUps.reprobeInterceptedRedirect && cancelled)
                env_.followUps.reprobeInterceptedRedirect(v, url, *cancelled);
            else loadAsApplication(v, url);
        });
        return;
    }
    if (d.reprobeSettledRedirect) {
        later([this, url](WebView& v) {
            if (env_.followUps.reprobeSettledRedirect) env_.followUps.reprobeSettledRedirect(v, url);
            else loadAsApplication(v, url);
        });
        return;
    }
    if (d.loadInNewProbe) {
        // The page the user leaves keeps its list, without the forward item the click
        // made stale; the pane is covered until the new page commits.
        if (d.recordForwardClip && pane.recordForwardClip) pane.recordForwardClip(view);
        // Called directly while the load is posted, so the pane is covered before the new load
        // begins.
        if (d.rule == policy::Rule::crossDomainClick && pane.beginLinkNavigationVeil)
            pane.beginLinkNavigationVeil(true);
        later([this, url](WebView& v) {
            if (env_.followUps.loadCrossDomainClickInProbe) env_.followUps.loadCrossDomainClickInProbe(url, v);
            else loadAsApplication(v, url);
        });
        return;
    }
    // The veil and the probe are started here and not posted: didStartProvisionalNavigation notes
    // the load on the view's probe, and a posted start could come after it.
    if (d.startInPlaceProbe && pane.beginLinkNavigationVeil) pane.beginLinkNavigationVeil(false);
    if (d.startInPlaceProbe && follow.startInPlaceProbe) follow.startInPlaceProbe(view, url);
}

// Without a hook for it, the link gets a view from the registry, and if none can be had the click
// has no effect.
void BrowserWebViewDelegate::openInBackground(const Url& url, WebView& from) {
    if (env_.followUps.openURLInBackground) {
        env_.followUps.openURLInBackground(url, from);
        return;
    }
    auto created = registry().getOrCreateWebView(url, std::nullopt);
    if (!created.webView) return;
    // Marked before the load starts, so the callbacks of that load already find a background view.
    registry().markAsBackgroundLoad(*created.webView);
    loadAsApplication(*created.webView, url);
    logLine("🖱️ Opened link in a background web view: " + url.redactedForLog());
}

// ---- Responses ---------------------------------------------------------------------------

void BrowserWebViewDelegate::decidePolicyForResponse(WebView& view, const platform::NavigationResponse& response,
                                                     std::function<void(platform::ResponsePolicy)> decide) {
    // The engine is answered first. Other answers than a download end there; what follows tidies
    // up after a load that turned into a file.
    const auto decision = NavigationResponsePolicy::decide(response);
    decide(decision.policy);
    if (decision.policy != platform::ResponsePolicy::download) return;
    logLine(decision.log);
    if (response.isMainFrame) {
        // A file is no page: a probe that led to it files nothing (nor is its address
        // reopened at the next start), and the load, over as a page load, lifts the veil.
        auto& pool = registry();
        if (pool.hasActiveProbe(view)) {
            logLine("📥 Download ends the probe — nothing is filed for " + response.url.redactedForLog());
            pool.cancelProbe(view);
        }
        if (env_.pagePane.loadFailed) env_.pagePane.loadFailed(view);
    }
    // The page that asked stays as it was; a view left with nothing to show (a new
    // view, or one that was on the file's own address) shows the download page.
    const std::string* committed = committedURLs_.find(view);
    // Looks at the last committed address. A view showing an article that links to an archive
    // keeps the article, while a view opened straight for the archive has committed nothing and
    // gets the download page. A view already on a download page gets a new one for the next file.
    const bool nothingShown = !committed || *committed == "about:blank" ||
                              *committed == response.url.absoluteString() ||
                              committed->starts_with(NavigationResponsePolicy::kDownloadPageAddress);
    if (response.isMainFrame && nothingShown && !response.url.isEmpty()) {
        std::string name = response.suggestedFilename.value_or("");
        if (name.empty()) {
            // The fallback name is what follows the last slash: "/files/report.pdf" gives
            // "report.pdf". A path without a slash is taken whole, since npos + 1 is 0, and one
            // that ends in a slash gives an empty name, which becomes "download" below.
            const std::string path = response.url.decodedPath();
            name = path.substr(path.find_last_of('/') + 1);
        }
        // The page is the program's own (its scheme), not the site's: the site's
        // scripts, in this view or in the window that opened it, cannot reach it.
        const auto base =
            *Url::parse(std::string(NavigationResponsePolicy::kDownloadPageAddress) + Uuid::random().toString());
        // Recorded before the page is loaded, under the address the page will have:
        // didCommitNavigation compares the two and drops the record when the view commits another
        // page. The random part gives this download page an address of its own.
        placeholders_.set(view, Placeholder{response.url, base, std::nullopt, std::nullopt});
        std::weak_ptr<WebView> weakView = view.weak_from_this();
        const auto html = NavigationResponsePolicy::downloadPlaceholderHTML(name.empty() ? "download" : name,
                                                                            downloadPageIcons_);
        // The job needs the view and its own copies of the text and address, not the delegate, so
        // the view is the one thing tested.
        runLater(0, [weakView, html, base] {
            if (auto v = weakView.lock()) v->loadHtml(html, base);
        });
    }
}

// ---- Load progress -----------------------------------------------------------------------

void BrowserWebViewDelegate::didStartProvisionalNavigation(WebView& view) {
    registry().noteProbeLoadStarted(view);
    // The cookie flags and the autofill prompt describe the page on screen, so a load in a
    // background view must not reset them.
    if (isDisplayed(view)) {
        cookiesAutoRejected.setIfChanged(false);
        cookiesPreviouslyHandled.setIfChanged(false);
        AutofillCoordinator::shared().hidePromptOnNavigation();
    }
    // A password typed and never submitted is offered for saving as the page is left.
    AutofillCoordinator::shared().offerPasswordSaveOnNavigation(view, std::nullopt);
    // The page's location requests end with it, and its frames no longer sound.
    if (sitePages_.navigationStarted) sitePages_.navigationStarted(view);
    const auto url = view.url();
    logLine(url ? "🚀 Navigation started: " + url->redactedForLog() : std::string("🚀 Navigation started: unknown URL"));
}

void BrowserWebViewDelegate::didReceiveServerRedirect(WebView& view) {
    const auto url = view.url();
    if (!url) return;
    logLine("🔀 Server redirect to: " + url->redactedForLog());
    // A probe follows the redirect, so that its later steps work with the address the load has
    // reached and not the one first asked for.
    if (registry().hasActiveProbe(view)) registry().updateProbeURL(view, *url);
}


// The pane is told before the address is tested, so a commit without an address still reaches it.
void BrowserWebViewDelegate::didCommitNavigation(WebView& view) {
    if (env_.pagePane.committed) env_.pagePane.committed(view);
    const auto url = view.url();
    if (!url) return;
    // Kept for decidePolicyForResponse, which needs to know whether the view has a page of its own
    // to go back to showing.
    committedURLs_.set(view, url->absoluteString());
    // The download page's buttons work only while the download page is shown.
    if (const Placeholder* p = placeholders_.find(view); p && p->pageURL != *url) placeholders_.erase(view);
}

void BrowserWebViewDelegate::didFinishNavigation(WebView& view) {
    const auto url = view.url();
    if (!url) return;
    logLine("🌐 Navigation finished: " + url->redactedForLog());
    // The crash history outlives the reload a crash causes: a page that kills its own
    // process every time it has loaded must not win a reload at once each time.
    if (const Placeholder* p = placeholders_.find(view); p && !p->state.empty()) {
        // A download may have changed state before its page was there to show it, so the state is
        // applied once the page has loaded. Both texts are copied first because the update is free
        // to change the record that p points to.
        const auto state = p->state, detail = p->detail;
        updatePlaceholder(view, state, detail);
    }
    std::weak_ptr<WebView> weakView = view.weak_from_this();
    std::weak_ptr<const int> alive = lifetime_;
    // The answer may come after the user has switched views or closed this one. The flags belong
    // to the page on screen, so such an answer is dropped.
    view.evaluateJavaScript(UserScriptCatalogue::kCookieStatusScript, [this, alive, weakView](platform::JavaScriptResult r) {
        if (alive.expired() || !r.ok() || !r.value.is_object()) return;
        auto v = weakView.lock();
        if (!v || !isDisplayed(*v)) return;
        // A missing key becomes null, which is no boolean and so counts as false: an answer of
        // {"handled": true} gives disabled false and handled true.
        const auto disabled = r.value.value("disabled", nlohmann::json());
        const auto handled = r.value.value("handled", nlohmann::json());
        cookieRejectionDisabledForSite.set(disabled.is_boolean() && disabled.get<bool>());
        // A banner rejected during this visit is not also reported as handled earlier, so the
        // second flag is left alone while the first is on.
        if (!cookiesAutoRejected.get()) cookiesPreviouslyHandled.set(handled.is_boolean() && handled.get<bool>());
    });
    auto& pool = registry();
    pool.markWebViewFinishedLoading(view);
    LoadFinishPolicy::FinishSnapshot s;
    s.hasActiveProbe = pool.hasActiveProbe(view);
    s.isProbeWebView = pool.isProbeWebView(view);
    if (auto probe = pool.getProbe(view)) {
        s.probeIsExternalURL = probe->isExternalURLProbe;
        s.probeIsNewSearch = probe->isNewSearch;
    }
    const auto finish = LoadFinishPolicy::finishCase(s);
    if (Log::enabled(LogLevel::debug, LogCategory::nav))
        Log::emit(LogLevel::debug, LogCategory::nav, tag(view) + " didFinish case: " + LoadFinishPolicy::name(finish));
    // The other cases get no further step here, so a view still carrying a probe is not captured
    // like an ordinary page unless the policy calls its load ordinary.
    if (finish == LoadFinishPolicy::FinishCase::ordinaryLoad && env_.followUps.capturePageAfterLoad)
        env_.followUps.capturePageAfterLoad(view, *url);
}

// Sorts failures from the mildest on: a download keeps both pane and probe as they are, a
// cancellation just ends the loading state, and for the rest the kind decides whether the probe is
// given up.
void BrowserWebViewDelegate::didFailNavigation(WebView& view, const platform::WebViewError& error) {
    const auto kind = LoadFinishPolicy::failureKind(error);
    // Returns before the pane is told, because decidePolicyForResponse has already ended the probe
    // and the loading state for a main frame that became a download.
    if (kind == LoadFinishPolicy::FailureKind::interruptedByDownload) {
        logLine("📥 Frame load interrupted (converted to download) - not cancelling probe");
        return;
    }
    // Whatever failed, the pane stops showing it as loading.
    if (env_.pagePane.loadFailed) env_.pagePane.loadFailed(view);
    // The probe survives a cancellation, so work that still waits on it can go on.
    if (kind == LoadFinishPolicy::FailureKind::cancelled) {
        logLine("⚠️ Provisional navigation cancelled - preserving webview");
        return;
    }
    const auto title = LoadFinishPolicy::failureTitle(kind);
    if (LoadFinishPolicy::abandonsProbe(kind)) {
        // A new search that fails is rolled back and told in the search modal.
        if (const auto probe = registry().getProbe(view); probe && probe->isNewSearch) {
            logLine("❌ New search probe failed: " + title + " [domain=" + error.domain +
                    " code=" + std::to_string(error.code) + "]");
            // Called while the probe is still registered, since the cancelling comes after this
            // block.
            if (env_.followUps.newSearchFailed) env_.followUps.newSearchFailed(view, title);
            // The search window tells the failure; the engine's page about it would be
            // taken for the page searched for and filed.
            failedNewSearchView_ = &view;
        }
        registry().cancelProbe(view);
        // A pin waiting for this load ends cold at once, not when its backstop fires.
        if (env_.followUps.pendingPinLoadFailed) env_.followUps.pendingPinLoadFailed(view);
    }
    logLine("❌ Navigation failed: " + title + " [domain=" + error.domain + " code=" + std::to_string(error.code) +
            "] " + error.message);
}

// Tells whether the engine may show its own error page for the failure just reported. The mark set
// by didFailNavigation holds for one question: it is cleared here whichever view asks, so this has
// to be called after the failure and before the next one. The stored pointer is compared and not
// followed, so it may outlive its view.
bool BrowserWebViewDelegate::showsEngineErrorPage(WebView& view) {
    const bool failedSearch = failedNewSearchView_ == &view;
    failedNewSearchView_ = nullptr;
    return !failedSearch;
}

// Reloads a page whose process died, after a delay that depends on how many crashes the view has
// in its history, until the policy gives no delay. The history is kept per view and not per
// address, so moving to another page does not clear it.
void BrowserWebViewDelegate::webContentProcessDidTerminate(WebView& view) {
    const auto url = view.url();
    auto& times = crashTimes_(view);
    const double t = now();
    // A quiet window after the last crash forgets the earlier ones; crashes that keep
    // coming within it keep counting, however far apart they are spread.
    if (!times.empty() && t - times.back() > LoadFinishPolicy::kCrashWindowSeconds) times.clear();
    // Past the limit only the time of the latest crash matters: the list stays short.
    if (times.size() > static_cast<std::size_t>(LoadFinishPolicy::kMaxCrashReloads)) times.back() = t;
    else times.push_back(t);
    // The count includes the crash just noted, so a first one asks for the delay of 1. With a
    // limit of 3, say, the list grows to 4 entries and stays there, and later crashes within the
    // window keep asking with 4.
    const auto delay = LoadFinishPolicy::crashReloadDelay(static_cast<int>(times.size()));
    if (!delay) {
        logLine("💀 Web content process crashed again for: " + (url ? url->redactedForLog() : std::string("unknown")) +
                " — not reloading (reload by hand)");
        return;
    }
    logLine("💀 Web content process crashed for: " + (url ? url->redactedForLog() : std::string("unknown")) +
            " — reloading in " + std::to_string(static_cast<int>(*delay)) + " s");
    std::weak_ptr<WebView> weakView = view.weak_from_this();
    // Works on the view as it is when the delay ends: one closed meanwhile is left alone, and one
    // that has moved on reloads what it shows then.
    runLater(*delay, [weakView] {
        if (auto v = weakView.lock()) v->reload();
    });
}

}  // namespace ombrel
