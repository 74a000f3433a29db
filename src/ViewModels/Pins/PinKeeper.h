#pragma once

#include "Models/Page.h"
#include "Models/SiteNode.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Platform/Published.h"
#include "ViewModels/Pins/FrozenPin.h"
#include "ViewModels/Pins/PendingPins.h"
#include "ViewModels/Pins/PinKeeperHost.h"
#include "ViewModels/Pins/PinKeeperParts.h"
#include "ViewModels/Pins/PinTips.h"

#include <sigc++/signal.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ombrel {

struct ProbeNavigationInfo;

/// The pins of the map's site nodes: pinning and unpinning pages, their order, the
/// pin button, live pins (a pin whose own web view still shows it opens at once) and
/// the keeping of web views that roamed off their page as the pins of what they show.
/// Owns the pins' published state and two parts: the pins of links opened in the
/// background (`pending`) and the one-time pin tips (`tips`); calls the parts below it
/// (`Parts`) and reaches the rest of the browser through its host. Split by job: pinning (PinKeeper.cpp), live pins
/// (…LivePins.cpp), freezing a roamed web view (…Freezing.cpp), roaming (…Roaming.cpp)
/// and a loaded pin's metadata (…Metadata.cpp). Main thread only.
class PinKeeper {
public:
    using Parts = PinKeeperParts;
    PinKeeper(PinKeeperHost& host, Parts parts, PinViewState state);
    PinKeeper(const PinKeeper&) = delete;
    PinKeeper& operator=(const PinKeeper&) = delete;

    PendingPins& pending() { return pending_; }
    PinTips& tips() { return tips_; }

    /// Bumped each time a page of the map becomes pinned.
    Published<int> pinCreatedTick{0};
    /// A request to bring a pin into sight (trough or dock); `tick` tells two requests
    /// for one page apart.
    struct PinRevealRequest {
        Uuid pageId;
        int tick = 0;
        bool operator==(const PinRevealRequest&) const = default;
    };
    Published<std::optional<PinRevealRequest>> pinRevealRequest;
    /// Asks for the pin to be brought into sight.
    void revealPin(const Uuid& pageId);

    // ---- Pins (PinKeeper.cpp) --------------------------------------------------------
    /// Pins the page of the site node, or unpins it when it is pinned. Unpinning removes
    /// only the pin's own background web view; the page stays in its site node. A closed
    /// page, or a page of a closed site node, is left alone. The ids are taken by value:
    /// the change redraws the trough, which destroys the tile that handed them.
    void togglePagePinned(Uuid siteNodeId, Uuid pageId);
    /// Unpins every pin of the page flow but the one kept (by value, as above).
    void unpinOtherPages(Uuid keepingPageId);
    /// Takes back pins the program made on a window's account: each live page of the
    /// live site node that is still pinned loses its pin, written at once; the page keeps
    /// its web view. Answers how many were taken back.
    int takeBackPins(const Uuid& siteNodeId, const std::vector<Uuid>& pageIds);
    /// The web view a window was opened from was kept as the pin of its page as the
    /// window's page was filed (`popup`, the pin and whether it was made just now).
    sigc::signal<void(const platform::WebView& popup, const FrozenPin&)>& windowOpenerKept() {
        return windowOpenerKept_;
    }
    /// Pins the page without announcing it (a web view kept alive for it); true when it
    /// was unpinned and is pinned now.
    bool pinPageIfNeeded(const Uuid& pageId, const Uuid& siteNodeId);
    /// Pins a page of a site node (deleted ones included) and saves; a new pin is counted.
    void pinPage(const Uuid& siteNodeId, const Uuid& pageId);
    /// Stamps the site node's pins in the given order.
    void reorderPins(const Uuid& siteNodeId, const std::vector<Uuid>& orderedPageIds);
    /// Whether that page is pinned now.
    bool isPagePinned(const Uuid& siteNodeId, const Uuid& pageId) const;
    /// Pages the user unpinned in this run: a web view kept alive never pins them again.
    std::unordered_set<Uuid> userUnpinnedPageIds;

    // ---- Live pins (PinKeeperLivePins.cpp) -------------------------------------------
    /// A pinned page whose own web view still shows it: opening it is an instant switch.
    /// Never stored: asked of the page, the pool and the web view's address each time.
    bool isLivePin(const Page& page) const;
    /// A pinned page whose own web view plays sound, whatever it shows now.
    bool isAudibleBoundPin(const Page& page) const;
    /// Whether the page's own web view is the one on screen.
    bool boundWebViewIsActive(const Page& page) const;
    /// What a tile switch does with the web view on screen: kept while a live page of a
    /// live site node owns it, else destroyed.
    WebViewRegistry::DisplacedWebViewDisposition displacedTileSwitchDisposition() const;
    /// The first live site node with a live page bound to that web view.
    std::optional<SiteNode> liveNodeBinding(const Uuid& webViewId) const;
    /// Puts the pin's own web view on screen; without one, opens the page the ordinary way.
    void activateLivePin(const Page& page);
    /// Warms a pin into a background web view of its own.
    void loadPinAsLivePin(const Page& page);
    /// Removes a pin's own background web view (never the one on screen).
    void tearDownLivePinWebView(const Uuid& pageId, const Uuid& siteNodeId);
    /// Whether the page on screen is a pin of the current site node (the pin button).
    bool isActiveLivePinned() const;
    /// The page the pin button acts on: the site node on screen and the address it shows
    /// (the live one, else its last viewed page's), with the live title.
    struct ActivePinTarget {
        Uuid siteNodeId;
        Url url;
        std::optional<std::string> title;
    };
    /// What the pin button would act on now; none without a page on screen.
    std::optional<ActivePinTarget> activePinTarget() const;
    /// The pin button: pins the page on screen (adding it to the site node when it is no
    /// page of it yet) or unpins it. Unpinning never closes the page.
    void toggleActiveLivePin();
    /// The pin button's action on a target read earlier (a click whose pin lands once the
    /// trough has opened): the same, on that site node and address.
    void toggleActivePin(const ActivePinTarget& target);
    /// Appends a new pinned page for `finalURL` to a live site node and writes it at once;
    /// the new page's id, or none when the site node is gone.
    std::optional<Uuid> addPinnedPageToSiteNode(const Uuid& siteNodeId, const Uuid& branchId, const Url& finalURL,
                                                const std::optional<std::string>& title);
    /// The address of the page on screen in the node: the live one, else its last viewed page's.
    std::optional<Url> shownPageURL(const SiteNode& node) const;
    /// The node's first live pinned page that is the page at `url`.
    static std::optional<Page> pinnedPageShowing(const SiteNode& node, const Url& url);

    // ---- Freezing a roamed web view (PinKeeperFreezing.cpp) --------------------------
    using FrozenPin = ::ombrel::FrozenPin;
    /// Makes the web view the live pin of the page it shows in the site node (its anchor,
    /// another page of the node, or a new pin for its address), leaving a page the user
    /// unpinned unpinned; none when the view has no address, is not pooled or the site
    /// node is in no topic.
    std::optional<FrozenPin> freezeWebViewAsLivePin(const platform::WebViewPtr& webView, const Uuid& siteNodeId);
    /// A probe settled on the site it started from (not a pin of a background open):
    /// a web view of the landing page that wandered off it is kept as the pin of what it
    /// shows; and when the promotion takes the screen in that site node, the web view it
    /// came from (the window's opener, the page a search was begun from) is kept as a
    /// pin, which Back from the new web view leads to.
    void freezeOnSameDomainPromotion(const platform::WebViewPtr& webView, const Uuid& originId,
                                     const ProbeNavigationInfo& probe, const Url& finalURL);
    /// The pin page the web view on screen was opened from, while it is live.
    std::optional<Page> openerBackPage() const;
    /// Back from a web view without a list of its own that a pin opened: that pin shows
    /// again, and the page left stays as a pin. False when no pin opened it.
    bool stepBackToOpenerPin();

    // ---- Roaming (PinKeeperRoaming.cpp) ----------------------------------------------
    /// Opens a pin without a live web view of its own in the web view on screen, which
    /// stays bound to its page, and records the visit: no new web view is made. False
    /// (nothing done) without a web view on screen of that site node.
    bool roamActiveWebViewToColdPin(const Page& page, const Uuid& siteNodeId);
    /// Before another page (`incomingURL`) is folded into the site node: its visible page
    /// is pinned, and a web view of it that shows another page is kept as the live pin of
    /// that page, so neither is lost to the incoming one.
    void pinDisplacedVisiblePage(const Uuid& siteNodeId, const Url& incomingURL);

    // ---- A loaded pin's metadata (PinKeeperMetadata.cpp) -----------------------------
    /// Once a pin's own web view has loaded it: the document's title (else one made from
    /// the address) goes on the page, a hero picture for the address is cached and
    /// recorded unless one is already, and the site node's summary climbs to its topic.
    platform::Task<void> capturePinnedPageMetadata(platform::WebViewPtr webView, Url url, Uuid siteNodeId,
                                                   Uuid pageId);

private:
    /// The live page with this id and its site node (live topics and site nodes only).
    std::optional<std::pair<Page, SiteNode>> findPageWithSiteNode(const Uuid& pageId) const;
    /// The first live page of a live site node in a live topic that `matches`, with its node.
    std::optional<std::pair<Page, SiteNode>> findLivePage(const std::function<bool(const Page&)>& matches) const;
    /// The pin's site node: the first in topic order holding a page with the id.
    std::optional<SiteNode> siteNodeHoldingPage(const Uuid& pageId) const;
    /// The site node on show takes the new copy of itself, when `node` is it.
    void refreshNodeOnShow(const SiteNode& node);

    PinKeeperHost& host_;
    Parts parts_;
    PinViewState state_;
    PendingPins pending_;
    PinTips tips_;
    int pinRevealTick_ = 0;
    sigc::signal<void(const platform::WebView&, const FrozenPin&)> windowOpenerKept_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
