#pragma once

#include "Models/Map.h"
#include "Models/SiteNode.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "ViewModels/History/NavigationHistory.h"

#include <optional>
#include <unordered_map>

namespace ombrel {

class MindmapGraph;
class NavigationLedger;
class NavigationStateStore;
class WebViewRegistry;

/// What the map editor reaches of the browser around it: the map, the web view pool
/// and its navigation states, the ledger, the site node on show and the few browser
/// actions that follow a switch or an edit. The browser view model is the program's
/// host; tests hand a small fake. Main thread only.
class MapEditorHost {
public:
    virtual ~MapEditorHost() = default;

    /// The map's graph; none when it could not be loaded.
    virtual MindmapGraph* mindmap() const = 0;
    /// The map on show (without a graph: as read at start-up); none when unknown.
    virtual std::optional<Map> currentMap() const = 0;
    virtual WebViewRegistry& webViewRegistry() const = 0;
    virtual NavigationStateStore& navigationStates() const = 0;
    /// The navigation ledger in memory: every map's trail and cursor.
    virtual NavigationLedger& navigationLedger() const = 0;

    /// The site node on show, and a new one (none: nothing on show).
    virtual std::optional<SiteNode> currentSiteNode() const = 0;
    virtual void setCurrentSiteNode(std::optional<SiteNode> node) = 0;
    /// Brings the site node's box into view on the map.
    virtual void scrollToSiteNode(const Uuid& siteNodeId) = 0;
    /// The page trough follows the site node on show.
    virtual void recomputePageFlow() = 0;
    /// Back and Forward, and what follows them, read the ledger again.
    virtual void refreshNavigationFlags() = 0;

    /// The ledger's entry at the cursor of the map on show.
    virtual std::optional<NavigationHistoryEntry> currentNavigationEntry() = 0;
    /// Records a visit of the page in the ledger of the map on show.
    virtual void pushToNavigationHistory(const Url& url, const Uuid& siteNodeId, const Uuid& pageId) = 0;
    /// The ledger's visits follow site nodes and pages copied under new ids.
    virtual void remapHistory(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                              const std::unordered_map<Uuid, Uuid>& pageMapping) = 0;

    /// The graph's live copy of a site node (live node in a live topic, any map).
    virtual std::optional<SiteNode> findSiteNodeById(const Uuid& siteNodeId) const = 0;
    /// Records a user visit to the site node (raises its maturity).
    virtual void noteUserVisit(const Uuid& siteNodeId) = 0;
    /// Shows a page of a site node the map holds (its last viewed page when none).
    virtual void showPage(const Url& url, const SiteNode& node, const std::optional<Uuid>& pageId) = 0;
};

}  // namespace ombrel
