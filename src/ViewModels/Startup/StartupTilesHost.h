#pragma once

#include "Models/Map.h"
#include "Models/Page.h"
#include "Models/SiteNode.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ombrel {

class MindmapGraph;
class WebViewRegistry;

/// What the startup tiles reach of the browser around them: the map, the pool of web
/// views, the page on show, the pins and the opening of pages and web views. The
/// browser view model is the program's host; tests hand a small fake. Main thread only.
class StartupTilesHost {
public:
    virtual ~StartupTilesHost() = default;

    // ---- What the tiles work on --------------------------------------------------------
    /// The map's graph; none when it could not be loaded.
    virtual MindmapGraph* mindmap() const = 0;
    /// The pool of web views (bound pages and the active one).
    virtual WebViewRegistry& webViewRegistry() const = 0;
    /// The site node on show, and a new copy of it after the map changed.
    virtual std::optional<SiteNode> currentSiteNode() const = 0;
    virtual void setCurrentSiteNode(std::optional<SiteNode> node) = 0;
    /// The address of the page on screen in the node: the live one, else its last
    /// viewed page's; and the live title of the page on screen.
    virtual std::optional<Url> shownPageURL(const SiteNode& node) const = 0;
    virtual std::optional<std::string> activeLiveTitle() const = 0;
    /// Something the views show of pages may differ (the dock redraws).
    virtual void announceChange() = 0;
    /// The page trough follows the site node on show.
    virtual void recomputePageFlow() = 0;

    // ---- Pins --------------------------------------------------------------------------
    /// Pins the page of the site node, or unpins it when it is pinned.
    virtual void togglePagePinned(const Uuid& siteNodeId, const Uuid& pageId) = 0;
    /// The node's first live pinned page that is the page at `url`.
    virtual std::optional<Page> pinnedPageShowing(const SiteNode& node, const Url& url) const = 0;
    /// Appends a new pinned page for `url` to a live site node and writes it at once;
    /// the new page's id, or none when the site node is gone.
    virtual std::optional<Uuid> addPinnedPageToSiteNode(const Uuid& siteNodeId, const Uuid& branchId, const Url& url,
                                                        const std::optional<std::string>& title) = 0;
    /// A page of the map became pinned (the views bring the new pin into sight).
    virtual void notePinCreated() = 0;
    /// A pinned page whose own web view still shows it.
    virtual bool isLivePin(const Page& page) const = 0;
    /// Puts the pin's own web view on screen.
    virtual void activateLivePin(const Page& page) = 0;
    /// Warms a pin into a background web view of its own.
    virtual void loadPinAsLivePin(const Page& page) = 0;

    // ---- Opening pages -----------------------------------------------------------------
    /// The live page with this id and its site node (live topics and site nodes only).
    virtual std::optional<std::pair<Page, SiteNode>> findPageWithSiteNode(const Uuid& pageId) const = 0;
    /// Switches the graph to the map for an opening that shows its own page afterwards.
    virtual void switchToMap(std::int64_t mapId) = 0;
    /// Records a user visit to the site node.
    virtual void noteUserVisit(const Uuid& siteNodeId) = 0;
    /// Shows a page of a site node the map holds, the ordinary way.
    virtual void showPage(const Url& url, const SiteNode& node, const Uuid& pageId) = 0;
    /// Drops the page's saved back/forward state and scroll position.
    virtual void forgetPageState(const Uuid& pageId) = 0;
    /// Loads a page of the current map off-screen in a pooled web view bound to it;
    /// the entry id, or none when nothing was done.
    virtual std::optional<Uuid> loadPageInBackground(const Page& page, const SiteNode& node) = 0;
    /// Destroys a pooled web view and its navigation state.
    virtual void destroyWebView(const Uuid& webViewId) = 0;
    /// Puts a web view bound to the page on screen as the page of its site node (an
    /// instant switch, or the loading indication while it still loads).
    virtual void showBoundWebView(const platform::WebViewPtr& webView, const Page& page, const Uuid& siteNodeId) = 0;

    // ---- Warming pins at start-up ------------------------------------------------------
    /// Whether the user may load the address (web pages, local files).
    virtual bool isLoadAllowedForUser(const Url& url) const = 0;
    /// The website data store of the map on show, and of another map.
    virtual std::shared_ptr<platform::WebsiteDataStore> currentMapDataStore() const = 0;
    virtual std::shared_ptr<platform::WebsiteDataStore> dataStore(const Map& map) const = 0;
    /// Loads the pin in a new background web view of its own, in `store`'s session,
    /// bound to the page.
    virtual void loadPinInStore(const Page& page, const SiteNode& node,
                                std::shared_ptr<platform::WebsiteDataStore> store) = 0;
};

}  // namespace ombrel
