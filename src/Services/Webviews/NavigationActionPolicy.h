#pragma once

// The ordered rules that decide every navigation a web view asks about: whether it
// is followed in place, cancelled and replayed elsewhere (a new probe, a background
// pin, a page the map already holds), handed to another application, or turned into
// a download. The rules are a pure function over a snapshot of the event; the web
// view delegate takes the snapshot, answers the engine with the decision and then
// carries out the follow-ups the decision names.

#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::NavigationActionPolicy {

/// Where the navigation is to happen.
enum class TargetFrame { mainFrame, subFrame, newWindow };

/// The navigation phase of the web view, as far as the rules tell phases apart.
enum class Phase { idle, userNavigating, backForwarding, autoRedirecting, activatingExistingPage, windowOpenLoading, destroying };

/// The probe a web view carries, as the rules read it.
struct ProbeSnapshot {
    Url initialClickURL;
    double ageSeconds = 0;  // now minus the probe's start
    bool earlyPromoted = false;
};

/// A page of the map that a click may reactivate instead of loading it again.
struct KnownPage {
    Uuid pageId;
    Uuid siteNodeId;
    Url url;
};

/// Everything the rules read about one navigation action and its web view.
struct Snapshot {
    // The action
    std::optional<Url> url;  // none when the request has no address
    platform::NavigationType type = platform::NavigationType::other;
    TargetFrame target = TargetFrame::mainFrame;
    int buttonNumber = 0;          // 0 primary (also script navigations), 1 secondary, 2 middle
    bool commandKey = false;       // Command (Ctrl) in the action's modifiers
    bool commandKeyHeldNow = false;
    bool shouldPerformDownload = false;
    bool isRedirect = false;       // a server or script redirect of a running load

    // The web view
    std::optional<Url> currentURL;
    bool canGoForward = false;
    bool hasCurrentItem = false;   // its back/forward list has a current item
    bool hasForwardItem = false;
    bool hasRegistryId = false;
    Phase phase = Phase::idle;
    bool hotRestoring = false;
    bool inConventionalBackForward = false;
    /// The registry files the view under a site node (not under a probe key).
    bool filedUnderSiteNode = false;
    /// The URL of that site node when the map still holds it.
    std::optional<Url> filedSiteNodeURL;
    bool userClicked = false;
    std::optional<ProbeSnapshot> probe;
    /// The load was started by the browser itself (typed address, restore, activation),
    /// not by the page.
    bool startedByApplication = false;

    // Settings and lookups
    bool stripTrackers = true;
    /// A page of the current map whose identity matches the address (active pages only).
    std::function<std::optional<KnownPage>(const Url&)> findPageInCurrentMap;
    /// A page of the view's origin site node that matches the address and is not the
    /// page bound to this very view.
    std::function<std::optional<KnownPage>(const Url&)> findOtherPageInOriginSiteNode;
};

/// Which rule decided.
enum class Rule {
    noURL,
    externalScheme,
    trackerParameters,
    subFrame,
    fileFromWebPage,
    selfDriven,
    aboutInSettledView,
    download,
    backForward,
    commandClickNewWindow,
    probeRedirectInPopup,
    probeRedirectOfOldProbe,
    probeRedirectIntercepted,
    staleScriptNavigation,
    settledScriptRedirect,
    crossDomainClick,
    sameURLDuringProbe,
    sameURLRedundant,
    commandClickSameSite,
    knownPageInSiteNode,
    inPlaceLinkClick,
    formSubmission,
    other,
};

/// The answer to the engine and the work to start after it.
struct Decision {
    platform::NavigationPolicy policy = platform::NavigationPolicy::allow;
    Rule rule = Rule::other;

    /// Ask the user, then hand the address to the application that owns its scheme.
    bool confirmExternalApplication = false;
    /// The address names a host on the local network.
    bool touchesLocalNetwork = false;
    /// Load this address in the view instead (tracker parameters removed).
    std::optional<Url> loadInstead;
    /// Back/forward bookkeeping of the view.
    bool markConventionalBackForward = false;
    bool clearConventionalBackForward = false;
    /// Open the target in the background as a pin.
    bool openInBackground = false;
    /// Settle the view's probe at its current address before anything else.
    bool settleProbeAtCurrentURL = false;
    /// Cancel the view's probe and re-probe the target.
    bool reprobeInterceptedRedirect = false;
    /// Re-probe a script redirect of a filed page.
    bool reprobeSettledRedirect = false;
    /// A page of the map to show instead of loading the target.
    std::optional<KnownPage> knownPage;
    /// Keep the forward list of the view for when the user comes back.
    bool recordForwardClip = false;
    /// Load the target in a new probe web view.
    bool loadInNewProbe = false;
    /// Start a probe in this view that follows the click.
    bool startInPlaceProbe = false;
    /// The action is a form submission (cross-site posts stay in place).
    bool formSubmitted = false;
    /// The log line of the rule, for the navigation log.
    std::string log;
};

/// The schemes the browser shows itself; every other one belongs to another application.
bool isInternalScheme(const std::string& lowerCaseScheme);

/// Whether two addresses belong to different sites (base domains of their effective hosts).
bool differentSites(const Url& a, const Url& b);

/// Applies the rules in order; the first that applies decides.
Decision decide(const Snapshot& snapshot);

}  // namespace ombrel::NavigationActionPolicy
