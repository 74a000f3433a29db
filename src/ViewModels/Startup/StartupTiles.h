#pragma once

#include "Models/Page.h"
#include "Models/SiteNode.h"
#include "Platform/Url.h"
#include "Platform/WebView.h"
#include "Platform/Published.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Uuid.h"
#include "Services/StartupPreload.h"
#include "ViewModels/Startup/VideoTileRefresher.h"

#include <sigc++/connection.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel {

class LiveWebViews;
class MapEditor;
class MindmapGraph;
class NavigationStateStore;
class PageActivator;
class PageLoader;
class PinKeeper;
class StartupTilesHost;
class WebViewRegistry;

/// The startup tiles: the pinned pages the user flagged to load at start, shown as the
/// tiles of the startup dock in an order of their own. Flags and unflags pages (only a
/// pinned page joins the set), places the pages and site nodes dropped on the dock,
/// opens a tile (its live web view at once when it has one, in its own map) and warms
/// every flagged pin at start-up, each in its own map's session. Owns the refresh of a
/// live video page's tile (`videoTile`). Calls the parts below it directly; its host is
/// the view model's change notification and page flow. Split by job: the startup set and the dock (StartupTiles.cpp),
/// opening tiles and warming them at start (StartupTilesLoading.cpp). Main thread only.
class StartupTiles {
public:
    /// What the tiles work on; all of it outlives them.
    struct Parts {
        /// The map's graph; none when it could not be loaded.
        MindmapGraph* graph = nullptr;
        /// The pool of web views (bound pages and the active one) and their navigation states.
        WebViewRegistry& registry;
        NavigationStateStore& navigationStates;
        /// The loads: a warmed pin's observation and load, the loading indication, and the
        /// records of pages loaded (a node's last viewed page).
        PageLoader& loader;
        /// A page of the map on show loaded off-screen.
        LiveWebViews& liveWebViews;
        /// Opening a page of a site node, the user's visits, an instant switch.
        PageActivator& activation;
        /// The switch to a tile's map and the website data store of the map on show.
        MapEditor& maps;
        /// Pinning, live pins and the pin created tick.
        PinKeeper& pins;
    };
    /// The published state the tiles read and move; it belongs to the host.
    struct ViewState {
        Published<std::optional<SiteNode>>& currentSiteNode;
        Published<std::optional<Url>>& activeLiveURL;
        Published<std::optional<std::string>>& activeLiveTitle;
    };
    /// The tile of a live video page follows the web view on screen as the live web
    /// views tell of it.
    StartupTiles(StartupTilesHost& host, Parts parts, ViewState state);
    ~StartupTiles();
    StartupTiles(const StartupTiles&) = delete;
    StartupTiles& operator=(const StartupTiles&) = delete;

    /// The tile of the live video page on screen.
    VideoTileRefresher& videoTile() { return videoTile_; }

    // ---- The startup set and the dock (StartupTiles.cpp) -------------------------------
    /// Sets or clears the page's start-up flag (only a pinned page can be flagged); with
    /// `warm`, a newly flagged pin is loaded into a background web view at once.
    void setLoadOnStartup(bool flag, const Uuid& pageId, const Uuid& siteNodeId, bool warm);
    /// A page dropped on the dock: pinned and flagged, then put at the slot when given.
    void flagPageForStartup(const Uuid& pageId, const Uuid& siteNodeId, std::optional<long long> insertAtSlot);
    /// Adds the page on screen to the startup set (pinning it first when needed).
    void flagCurrentPageForStartup();
    /// A site node dropped on the dock: its page on show (the last viewed one, else its
    /// first live page) is pinned, flagged and put at the slot when given.
    void flagSiteNodeForStartup(const Uuid& siteNodeId, std::optional<long long> insertAtSlot);
    /// The page ids of the current map's dock tiles, in display order.
    std::vector<Uuid> currentDockOrderIds() const;
    /// Stamps the startup tiles in the given order.
    void reorderStartupTiles(const std::vector<Uuid>& orderedPageIds);

    // ---- Opening tiles and warming them at start (StartupTilesLoading.cpp) -------------
    /// Opens the page of a startup tile: switches to its map when needed, then shows it
    /// (its live web view at once when it has one). A page no live site node holds is ignored.
    void openStartupTile(const Uuid& pageId);
    /// Loads every page of the startup set into a background web view of its own, each
    /// in its own map's session, one a main-loop turn (once the map's rows are read);
    /// pins already bound to a web view are skipped.
    void preloadStartupPins();

private:
    void preloadStartupPin(const StartupPreload::Item& item);
    /// Opens a page the ordinary way after switching to its map.
    void openPageInItsMap(const Uuid& pageId);
    /// Writes a changed page at once and tells the views (no debounced save).
    void publishPageChange(const Page& page, const Uuid& siteNodeId);

    /// The live page with this id and its site node (live topics and site nodes only).
    std::optional<std::pair<Page, SiteNode>> findPageWithSiteNode(const Uuid& pageId) const;
    /// Destroys a pooled web view and its navigation state.
    void destroyWebView(const Uuid& webViewId);
    /// Puts a web view bound to the page on screen as the page of its site node (an
    /// instant switch, or the loading indication while it still loads).
    void showBoundWebView(const platform::WebViewPtr& webView, const Page& page, const Uuid& siteNodeId);
    /// Loads the pin in a new background web view of its own, in `store`'s session,
    /// bound to the page.
    void loadPinInStore(const Page& page, const SiteNode& node, std::shared_ptr<platform::WebsiteDataStore> store);

    StartupTilesHost& host_;
    Parts parts_;
    ViewState state_;
    VideoTileRefresher videoTile_;
    sigc::connection screenWatch_;
    bool waitingForMapToPreload_ = false;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
