#pragma once

#include "Models/Branch.h"
#include "Models/SiteNode.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "Services/Webviews/BrowserWebViewDelegate.h"
#include "Services/Webviews/NavigationActionPolicy.h"
#include "ViewModels/FollowUps/NavigationFollowUpsHost.h"

#include <sigc++/sigc++.h>

#include <optional>
#include <unordered_map>
#include <vector>

namespace ombrel {

class AgentPages;
class PageActivator;
class PageLoader;
class PinKeeper;
class ProbeNavigator;
class SiteNodeCloser;
class TopicUpkeep;
struct ProbeNavigationInfo;

/// What the browser does when a page's own click, form or redirect needs it to act,
/// after the navigation rules answered the engine: a click that leaves the site opens
/// in a fresh probe web view, a click on a page the map holds switches to that page, a
/// probe the rules settled at the page on show is filed, a link within the site runs
/// under a new probe in place, a redirect to another site is followed in a new probe,
/// and a window a page opened is followed as a probe. Every navigation a web view
/// begins by itself starts its probe here, from the site node the view shows. Also the
/// lookups the rules read about the map while they decide; the web-view delegate gets
/// its follow-ups from here (`connect`). Loads and observes web views through the page
/// loader, hears from it the navigations web views begin by themselves, opens links in
/// the background and keeps displaced pages through the pins, settles and files probes
/// through the probe navigator, shows the map's pages through the activation, hands a
/// submitted form and the summary documents' buttons to topic upkeep and the agent
/// pages' toolbar buttons to the agent pages (its `Parts`); the rest it reaches through
/// its host. Split by
/// job: the delegate's follow-ups, the lookups and known pages (NavigationFollowUps.cpp),
/// and the probes the pages' navigations start (…Probes.cpp). Main thread only.
class NavigationFollowUps {
public:
    using KnownPage = NavigationActionPolicy::KnownPage;

    /// A click's new web view counts as opened by the page for this long (scheduler clock).
    static constexpr double kGestureSpawnSeconds = 10.0;
    /// A reload the rules let run is the view's next navigation within this long.
    static constexpr double kReloadSeconds = 5.0;

    /// The parts below the follow-ups that they call.
    struct Parts {
        PageLoader& loader;
        /// The pins: a link opened in the background, and the page a shown one displaces.
        PinKeeper& pins;
        ProbeNavigator& probes;
        /// The showing of a page the map holds, and the user's visits to site nodes.
        PageActivator& activation;
        /// A form submitted in a filed page, and the buttons of the topics' summary documents.
        TopicUpkeep& upkeep;
        /// The buttons of an agent page's toolbar ("publish", "unpublish", "regenerate").
        AgentPages& agentPages;
        /// The page a window filed, taken out again when its page closes the window.
        SiteNodeCloser& closer;
    };
    NavigationFollowUps(NavigationFollowUpsHost& host, FollowUpViewState state, Parts parts);
    ~NavigationFollowUps();
    NavigationFollowUps(const NavigationFollowUps&) = delete;
    NavigationFollowUps& operator=(const NavigationFollowUps&) = delete;

    // ---- The web-view delegate (NavigationFollowUps.cpp) -----------------------------
    /// Hands the delegate the follow-ups, the map lookups and the navigation state, so
    /// that clicks and redirects file themselves into the map.
    void connect(BrowserWebViewDelegate& delegate);
    /// The delegate's follow-ups; each does nothing once these follow-ups are gone.
    BrowserWebViewDelegate::FollowUps makeDelegateFollowUps();

    // ---- Lookups the rules read (NavigationFollowUps.cpp) ----------------------------
    /// A live page of the current map whose identity matches the address.
    std::optional<KnownPage> knownPageInCurrentMap(const Url& url) const;
    /// A live page of the view's origin site node matching the address, other than the
    /// page bound to the view itself.
    std::optional<KnownPage> otherPageInOriginSiteNode(const platform::WebView& view, const Url& url) const;

    // ---- Known pages (NavigationFollowUps.cpp) ---------------------------------------
    /// A click on a page the map holds switches to it instead of loading it again.
    void activateKnownPageFromClick(const KnownPage& page, const platform::WebViewPtr& from);

    // ---- Probes of the pages' navigations (NavigationFollowUpsProbes.cpp) -------------
    /// Starts a probe for a navigation the web view began by itself (a link, a form, a
    /// redirect, a single-page app's route).
    void startProbeForNavigation(const platform::WebViewPtr& webView, const Url& url);
    /// A navigation a web view with no probe began by itself (a load, a route of its
    /// single-page app): a probe follows it, unless the view reloads the page it shows
    /// (the navigation states hear of the reload), or the site node it was filed under is
    /// gone and no live one holds it (a ghost: it files nothing); a gone source whose page
    /// a live node holds is re-pointed there. False: no probe. (The engine may say a load
    /// began before it gives its address: `url` is then still the page being left, and
    /// only what the rules were told of the load, a reload, is known.)
    bool followNavigationOfSettledView(const platform::WebViewPtr& webView, const Url& url);
    /// The rules let a reload of `url` run in the view (taken by its next navigation).
    void noteReload(const platform::WebViewPtr& webView, const Url& url);
    /// Follows a window the user opened from a page (asked for `url`, empty for none) as
    /// a probe of the opener's site node: its navigation state opens a window from the
    /// opener (a redirect of its load to another site, a sign-in's relay, stays in it).
    void adoptPopupWebView(const platform::WebViewPtr& popup, const platform::WebView& opener, const Url& url);
    /// The window is shown. One the user opened as a new window remembers its opener,
    /// and the page on show that it was opened from is pinned, on the window's account,
    /// while it is not pinned already; a script's sized window of another site does neither.
    void popupShown(const platform::WebViewPtr& popup, bool openedAsNewWindow);
    /// The window's page closed it: a page it filed is taken out of its site node again
    /// (and the site node comes back on screen when the window was on it); one not filed
    /// yet goes with its web view. Either way the pins made on its account go.
    void popupClosed(platform::WebView& popup);
    /// Takes back the pins made on the window's account (once; `reason` for the log).
    void revertPopupCreatedPins(const platform::WebView& popup, const std::string& reason);
    /// A click that leaves the site, cancelled in its web view, opens in a new probe web view.
    void loadCrossDomainClickInProbe(const Url& url, const platform::WebViewPtr& from);
    /// A probe the rules settled at the page on show is filed now.
    void promoteForceSettledProbe(const platform::WebViewPtr& webView, const Url& current);
    /// A link within the site: the page on show is filed first, then the click runs under a new probe.
    void startInPlaceProbe(const platform::WebViewPtr& webView, const Url& target);
    /// A probe's redirect to another site goes on in a new probe web view.
    void reprobeInterceptedRedirect(const platform::WebViewPtr& webView, const Url& target,
                                    const ProbeNavigationInfo& cancelled);
    /// A filed page's script sends it to another site: the target opens in a new probe.
    void reprobeSettledRedirect(const platform::WebViewPtr& webView, const Url& target);

private:
    /// Whether a click in another web view opened this one lately (taken once).
    bool takeGestureSpawn(const platform::WebView& webView);
    /// Notes the page a click that opened `webView` was made on (its probe's clicked-from host).
    void noteClickedFrom(const platform::WebViewPtr& webView, const Url& shown);
    /// The page noted for the web view, taken once.
    std::optional<Url> takeClickedFrom(const platform::WebView& webView);
    std::optional<SiteNode> findSiteNodeById(const Uuid& id) const;
    std::optional<Branch> findBranchContaining(const Uuid& siteNodeId) const;

    NavigationFollowUpsHost& host_;
    FollowUpViewState state_;
    Parts parts_;
    std::vector<sigc::connection> loaderEvents_;
    /// Web views opened for a click in another one, with when (scheduler clock).
    std::unordered_map<const platform::WebView*, double> gestureSpawnWebViews_;
    /// The page a click that opened a web view was made on, by the view it opened.
    struct ClickedFrom {
        platform::WeakWebViewPtr view;  // a later web view may reuse a gone one's address
        Url url;
    };
    std::unordered_map<const platform::WebView*, ClickedFrom> clickedFrom_;
    /// The reload each view was last let run, with when (scheduler clock).
    struct Reload {
        platform::WeakWebViewPtr view;
        Url url;
        double at = 0;
    };
    std::unordered_map<const platform::WebView*, Reload> reloads_;
    /// The window's opener (its pool id), for windows the user opened as new windows.
    struct PopupOpener {
        platform::WeakWebViewPtr popup;
        Uuid openerId;
    };
    std::unordered_map<const platform::WebView*, PopupOpener> newWindowPopupOpeners_;
    /// The pins made on a window's account: the site node on show when it opened and the
    /// pages pinned for it, in order, once each.
    struct OriginPins {
        platform::WeakWebViewPtr popup;
        Uuid siteNodeId;
        std::vector<Uuid> createdPinPageIds;
    };
    std::unordered_map<const platform::WebView*, OriginPins> newWindowOriginPins_;

    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
