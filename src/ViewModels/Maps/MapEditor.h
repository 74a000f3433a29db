#pragma once

#include "Models/SiteNode.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"

#include <sigc++/sigc++.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace ombrel {

class MapEditorHost;
class NavigationHistory;
class PageActivator;

/// The parts below the map editor it calls: the map's navigation history (the ledger's
/// visits around its cursor) and the activation of known pages (the page a switch or
/// an edit puts on show). They outlive the editor.
struct MapEditorParts {
    NavigationHistory& history;
    PageActivator& activation;
};

/// The browser's maps: the website data store each map browses in, the page a map
/// switch opens again (the map's last visit), and the edits of whole maps (a topic
/// moved to another map or made a map of its own, a map deleted or emptied, its open
/// topics closed, the sweep of website data no map owns). Each edit carries the
/// browser's state along: the web views of pages that left, the ledger's cursors, the
/// viewer. Reaches the map, the pool and the page pane's state through its host, and
/// tells whoever listens when the ledger moved under Back and Forward. Main thread only.
class MapEditor {
public:
    MapEditor(MapEditorHost& host, MapEditorParts parts);
    MapEditor(const MapEditor&) = delete;
    MapEditor& operator=(const MapEditor&) = delete;

    // ---- Website data stores (MapEditor.cpp) --------------------------------------------
    /// The current map's store, or the engine's default store without a current map.
    std::shared_ptr<platform::WebsiteDataStore> currentMapDataStore() const;
    /// The store of every map of the map list (the current map's alone while the list
    /// has not been read); none without a web view engine.
    std::vector<std::shared_ptr<platform::WebsiteDataStore>> dataStoresOfAllMaps() const;

    // ---- Map switches (MapEditor.cpp) ---------------------------------------------------
    /// Follows the graph's map switches while the token lives: new web views browse in
    /// the map's store, and the map's last visit is put on show again (its page opens
    /// on a later turn; successive switches open in switch order).
    [[nodiscard]] platform::ObserverToken observeMapSwitches();
    /// Switches the graph to `mapId` for an opening that shows its own page afterwards.
    void switchToMapForProgrammaticOpen(std::int64_t mapId);
    /// The page-opening task of a map switch is still to run.
    bool hasPendingMapSwitchLoad() const { return pendingMapSwitchLoads_ > 0; }
    /// From a switch that restores until its page has opened (the latest switch's; the
    /// activation holds the flag, so the page pane makes no page of its own meanwhile).
    bool isRestoringMapSwitch() const;
    /// Counts the switches that restore the map's last visit.
    std::int64_t mapSwitchGeneration() const { return mapSwitchGeneration_; }
    /// The next switch restores nothing: the caller shows a page of its own.
    bool isNextMapSwitchRestoreSuppressed() const { return suppressNextMapSwitchRestore_; }

    /// Emitted when a map switch or an edit moved the ledger or the map on show under
    /// Back and Forward (their flags are read again).
    sigc::signal<void()>& navigationChanged() { return navigationChanged_; }

    // ---- Map-level edits (MapEditorEdits.cpp) -------------------------------------------
    /// Destroys the web views bound to pages of these site nodes (and those pooled for
    /// them) and drops their navigation state; the pages keep their binding ids.
    void tearDownBoundWebViews(const std::vector<Uuid>& siteNodeIds);
    /// Moves a topic to another live map (the graph shows that map). The web views of
    /// its pages go; the source map's history pointer leaves the moved nodes unless it
    /// still names a live node; when the viewer showed the topic it follows the copy.
    void moveBranchToMap(const Uuid& branchId, std::int64_t toMapId);
    /// Deletes a map other than the default one for good: its web views go at once,
    /// the map leaves the graph (the default map shows when it was current), and once
    /// the database has removed it its website data goes too. `done` (main thread) gets
    /// an empty text on success, else why it failed (the map is back). False when refused.
    bool deleteMap(std::int64_t mapId, std::function<void(const std::string& error)> done = {});
    /// Empties the default map: its topics and history go for good and its website data
    /// is wiped. `done` as for `deleteMap`; a failure leaves the topics as stored.
    void resetDefaultMap(std::function<void(const std::string& error)> done = {});
    /// Wipes every website data type of the default map's store.
    void clearDefaultMapSession();
    /// Closes every open topic of the map (recoverable through the timeline).
    void closeAllOpenTopics(std::int64_t mapId);
    /// Removes the website data stores of maps the database no longer holds; does
    /// nothing when the maps cannot be read or none is known.
    void sweepOrphanedWebsiteDataStores();

    // ---- A topic made a map (MapEditorTopicUpgrade.cpp) ---------------------------------
    /// Turns a topic into a new map of its own, named after it ("Untitled" when no topic
    /// has the id), and shows that map. The source map's history pointer leaves the
    /// topic's nodes, the history names the copies, and when the viewer showed the topic
    /// it follows the copy of the node on show.
    void upgradeBranchToMap(const Uuid& branchId);

private:
    void handleDidSwitchMap(const platform::Notification& notification);
    void openPageAfterMapSwitch(std::int64_t generation, std::int64_t mapId, const std::optional<SiteNode>& target,
                                const std::optional<Url>& targetURL);
    /// The node on show, when it is a live node of the topic, with its last viewed page.
    struct ViewedNode {
        Uuid siteNodeId;
        std::optional<Uuid> pageId;
    };
    std::optional<ViewedNode> viewedNodeOfBranch(const Uuid& branchId) const;
    /// After a topic left for another map: shows the copy of the node on show once the
    /// current call has returned.
    void activateFollowedCopyLater(const Url& url, const SiteNode& copy, const std::optional<Uuid>& pageId);
    /// Steps the source map's ledger cursor back to the newest visit of a live node that
    /// did not move (the cursor stays when it names one; none left: no current entry).
    void rewindNavigationPastMovedBranch(std::int64_t sourceMapId, const std::unordered_set<Uuid>& movedSiteNodeIds);

    MapEditorHost& host_;
    MapEditorParts parts_;
    sigc::signal<void()> navigationChanged_;
    bool suppressNextMapSwitchRestore_ = false;
    std::int64_t mapSwitchGeneration_ = 0;
    /// Page openings of map switches still to run; they run in switch order.
    int pendingMapSwitchLoads_ = 0;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
