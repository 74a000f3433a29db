// Map-level edits of the browser: moving a topic to another map (the viewer follows it),
// deleting a map, emptying the default map, closing every open topic of a map, and the
// sweep of website data left behind by maps that no longer exist. Each carries the
// browser's state along: web views of pages that left, the history pointer, the viewer.

#include "ViewModels/Maps/MapEditor.h"

#include "Database/NavigationHistoryRepository.h"
#include "Models/Branch.h"
#include "Models/MindmapGraph.h"
#include "Models/TopicLookups.h"
#include "Platform/Log.h"
#include "Platform/Scheduler.h"
#include "Platform/WebViewPlatform.h"
#include "Services/Navigation/NavigationLedger.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Maps/MapDataStores.h"
#include "ViewModels/History/NavigationHistory.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Maps/MapEditorHost.h"

#include <algorithm>
#include <set>

namespace ombrel {

using platform::logLine;

namespace {

/// Ids of every site node (closed ones too) of every topic of the map.
std::vector<Uuid> siteNodeIdsOfMap(const std::vector<Branch>& branches, std::int64_t mapId) {
    std::vector<Uuid> ids;
    for (const auto& branch : branches)
        if (branch.mapId == mapId)
            for (const auto& node : branch.siteNodes) ids.push_back(node.id);
    return ids;
}

/// True when a live topic of `mapId` holds a live site node with the id.
bool isLiveInMap(const std::vector<Branch>& branches, std::int64_t mapId, const Uuid& siteNodeId) {
    return topic_lookups::findSiteNodeAt(branches, siteNodeId, true, [&](const Branch& branch) {
               return branch.mapId == mapId && !branch.deletedAt;
           }).has_value();
}

}  // namespace

// Gathers the web view ids of all the nodes before the first view is destroyed, so the graph's
// bindings are read while nothing is being torn down yet. Without a graph nothing happens at all.
void MapEditor::tearDownBoundWebViews(const std::vector<Uuid>& siteNodeIds) {
    auto* graph = host_.graph();
    if (!graph) return;
    auto& registry = host_.registry();
    std::vector<Uuid> bound;
    for (const auto& id : siteNodeIds)
        for (const auto& webViewId : graph->getAllBoundWebViewIds(id)) bound.push_back(webViewId);
    for (const auto& webViewId : bound) {
        // The graph may name a web view the registry no longer holds; its navigation state is
        // unregistered either way.
        if (registry.getWebView(webViewId)) registry.destroyWebView(webViewId);
        host_.navigationStates().unregisterWebView(webViewId);
    }
    // Goes by site node instead of web view id, so what the registry keeps for these nodes beyond
    // the bound views goes too.
    for (const auto& id : siteNodeIds) registry.removeWebViewsForSiteNode(id);
}

// Works in two halves around the graph's call. What concerns the source (its map, the node on
// show, the ids of its nodes) is read before it; afterwards the returned tables from old ids to
// the copies' ids bring the history and the viewer in line.
void MapEditor::moveBranchToMap(const Uuid& branchId, std::int64_t toMapId) {
    auto* graph = host_.graph();
    if (!graph) return;
    const auto& branches = graph->branches();
    const auto source = std::find_if(branches.begin(), branches.end(), [&](const Branch& b) { return b.id == branchId; });
    const std::int64_t sourceMapId = source != branches.end() ? source->mapId : graph->currentMapId.get();

    const auto viewed = viewedNodeOfBranch(branchId);
    std::optional<Uuid> viewedNodeId;
    std::optional<Uuid> viewedPageId;
    if (viewed) {
        viewedNodeId = viewed->siteNodeId;
        viewedPageId = viewed->pageId;
    }
    // Copied out now, as `source` may point into the graph's own list and must not be used once
    // the move has run.
    std::vector<Uuid> sourceNodeIds;
    if (source != branches.end())
        for (const auto& node : source->siteNodes) sourceNodeIds.push_back(node.id);
    // Set before the call, so that a map switch inside it does not restore another node over the
    // copy shown below. A refused move clears the flag, or it would swallow the restore of some
    // later switch.
    if (viewedNodeId) suppressNextMapSwitchRestore_ = true;

    const auto result = graph->moveBranchToMap(branchId, toMapId);
    if (!result) {
        suppressNextMapSwitchRestore_ = false;
        return;
    }
    // The pages stayed behind as closed records in a map with its own website data:
    // their web views would browse on as ghosts of pages that are gone.
    tearDownBoundWebViews(sourceNodeIds);

    std::unordered_set<Uuid> moved;
    for (const auto& [from, to] : result->siteNodeIdMapping) moved.insert(from);
    rewindNavigationPastMovedBranch(sourceMapId, moved);

    // The viewer follows the topic only when it showed one of its site nodes.
    if (!viewedNodeId) return;
    const auto copyId = result->siteNodeIdMapping.find(*viewedNodeId);
    const auto topic = graph->branchIndex(result->newBranchId);
    if (copyId == result->siteNodeIdMapping.end() || !topic) return;
    std::optional<SiteNode> copy;
    for (const auto& node : graph->branches()[*topic].siteNodes)
        if (node.id == copyId->second) copy = node;
    if (!copy) return;
    // The page last viewed wins if it has a copy, otherwise the first page that is not closed:
    // with P1 closed and P2 and P3 open, that is P2.
    std::optional<Uuid> targetPageId;
    if (viewedPageId)
        if (const auto page = result->pageIdMapping.find(*viewedPageId); page != result->pageIdMapping.end())
            targetPageId = page->second;
    if (!targetPageId)
        for (const auto& page : copy->pages)
            if (!page.deletedAt) {
                targetPageId = page.id;
                break;
            }
    // Only active pages supply the address; a closed or absent target page leaves the site node's
    // own.
    std::optional<Url> url;
    if (targetPageId)
        for (const auto& page : copy->activePages())
            if (page.id == *targetPageId) url = page.url;
    if (!url) url = copy->url();
    host_.setCurrentSiteNode(copy);
    if (targetPageId && url) parts_.history.push(*url, copy->id, *targetPageId, false);
    if (!url) return;
    activateFollowedCopyLater(*url, *copy, targetPageId);
}

std::optional<MapEditor::ViewedNode> MapEditor::viewedNodeOfBranch(const Uuid& branchId) const {
    // The viewer supplies the id and the last viewed page, but whether the node is closed is read
    // from the graph's record.
    const auto current = host_.currentSiteNode();
    auto* graph = host_.graph();
    if (!graph || !current) return std::nullopt;
    const auto index = graph->branchIndex(branchId);
    if (!index) return std::nullopt;
    for (const auto& node : graph->branches()[*index].siteNodes)
        if (node.id == current->id && !node.deletedAt) return ViewedNode{current->id, current->lastViewedPageId};
    return std::nullopt;
}

void MapEditor::activateFollowedCopyLater(const Url& url, const SiteNode& copy, const std::optional<Uuid>& pageId) {
    // The arguments refer to the caller's locals, which are gone when the job runs, so the job
    // holds copies. The token is checked before any member is touched.
    platform::Scheduler::main().post([weak = alive_.token(), this, target = url, node = copy, pageId] {
        if (weak.expired()) return;
        parts_.activation.noteUserVisit(node.id);
        parts_.activation.activateExistingNode(target, node, pageId);
    });
}

// Walks the source map's trail back to the newest visit that still leads to a live node there.
// With visits A, B, C, D, the cursor on D, and the nodes of C and D moved away, C is skipped and
// the cursor lands on B. If no visit qualifies, the map is left without a cursor.
void MapEditor::rewindNavigationPastMovedBranch(std::int64_t sourceMapId,
                                                const std::unordered_set<Uuid>& movedSiteNodeIds) {
    auto* graph = host_.graph();
    if (!graph) return;
    auto& ledger = host_.navigationLedger();
    const auto leadsSomewhere = [&](const SQLiteHistoryEntry& entry) {
        return !movedSiteNodeIds.count(entry.siteNodeId) &&
               isLiveInMap(graph->branches(), sourceMapId, entry.siteNodeId);
    };
    // A current entry that still names a live node of the map stays where it is.
    if (const auto current = ledger.currentEntry(sourceMapId); current && leadsSomewhere(*current)) return;
    const auto& trail = ledger.trail(sourceMapId);
    // Without a cursor, or with one whose entry is not in the trail, the search covers the whole
    // trail. With the cursor on the first entry there is nothing behind it.
    auto cursor = trail.entries.end();
    if (trail.cursor)
        cursor = std::find_if(trail.entries.begin(), trail.entries.end(),
                              [&](const SQLiteHistoryEntry& entry) { return entry.id == *trail.cursor; });
    // The visits behind the cursor, newest first.
    for (auto entry = std::make_reverse_iterator(cursor); entry != trail.entries.rend(); ++entry) {
        if (!leadsSomewhere(*entry)) continue;
        ledger.setCursor(entry->id, sourceMapId);
        return;
    }
    ledger.setCursor(std::nullopt, sourceMapId);
}

// When the checks here turn the request away (no graph, the default map, an unlisted map), the
// answer is false and `done` is not called.
bool MapEditor::deleteMap(std::int64_t mapId, std::function<void(const std::string& error)> done) {
    auto* graph = host_.graph();
    if (!graph) return false;
    std::optional<Uuid> dataStoreId;
    bool listed = false;
    for (const auto& map : graph->maps.get())
        if (map.id == mapId) {
            listed = true;
            dataStoreId = map.dataStoreId;
        }
    if (mapId == Map::kDefaultMapId || !listed) return false;
    // Taken while the graph still has the map's topics; both the teardown and the check of the
    // node on show depend on this list.
    const auto siteNodeIds = siteNodeIdsOfMap(graph->branches(), mapId);
    const bool showsMap = graph->currentMapId.get() == mapId;
    tearDownBoundWebViews(siteNodeIds);
    if (showsMap)
        if (const auto shown = host_.currentSiteNode();
            shown && std::find(siteNodeIds.begin(), siteNodeIds.end(), shown->id) != siteNodeIds.end())
            host_.setCurrentSiteNode(std::nullopt);
    // The data store goes only after the graph reports success, so a failed deletion leaves the
    // map its website data. Its id was copied earlier, because the map's record is gone by then.
    // If the editor has gone, `done` is not called either.
    return graph->deleteMap(mapId, [weak = alive_.token(), mapId, dataStoreId,
                                     done = std::move(done)](const std::string& error) {
        if (weak.expired()) return;
        if (error.empty() && dataStoreId) {
            if (auto* engine = WebViewFactory::shared().platform())
                engine->removeDataStore(*dataStoreId, [](const std::string& failure) {
                    if (!failure.empty())
                        logLine("🗺️ Delete map: data store removal failed (sweep will retry): " + failure);
                });
            MapDataStores::forget(mapId);
        }
        if (done) done(error);
    });
}

// The web views go first, then the graph empties the map. The trail and the website data are
// cleared only on success, so a failed reset keeps both, while the viewer is emptied without
// waiting for the outcome.
void MapEditor::resetDefaultMap(std::function<void(const std::string& error)> done) {
    auto* graph = host_.graph();
    if (!graph) return;
    tearDownBoundWebViews(siteNodeIdsOfMap(graph->branches(), Map::kDefaultMapId));
    host_.registry().clearActiveWebView();
    graph->resetDefaultMap([weak = alive_.token(), this, done = std::move(done)](const std::string& error) {
        if (weak.expired()) return;
        if (error.empty()) {
            host_.navigationLedger().clear(Map::kDefaultMapId);
            clearDefaultMapSession();
            navigationChanged_.emit();
        }
        if (done) done(error);
    });
    if (graph->currentMapId.get() == Map::kDefaultMapId) host_.setCurrentSiteNode(std::nullopt);
}

void MapEditor::clearDefaultMapSession() {
    auto* graph = host_.graph();
    if (!graph) return;
    for (const auto& map : graph->maps.get()) {
        if (map.id != Map::kDefaultMapId) continue;
        // The default map lives on, so its store is emptied here, not removed as in `deleteMap`.
        if (auto store = MapDataStores::of(map)) store->removeAllData();
        return;
    }
}

void MapEditor::closeAllOpenTopics(std::int64_t mapId) {
    auto* graph = host_.graph();
    if (!graph) return;
    // Their pages are closed records now: no web view keeps browsing them.
    std::vector<Uuid> open;
    // Must run before the graph closes the topics: afterwards they carry `deletedAt` and this
    // filter would skip them. Closed nodes inside an open topic are included.
    for (const auto& branch : graph->branches())
        if (branch.mapId == mapId && !branch.deletedAt)
            for (const auto& node : branch.siteNodes) open.push_back(node.id);
    tearDownBoundWebViews(open);
    graph->closeAllOpenTopics(mapId);
    if (graph->currentMapId.get() == mapId) host_.setCurrentSiteNode(std::nullopt);
}

void MapEditor::sweepOrphanedWebsiteDataStores() {
    auto* engine = WebViewFactory::shared().platform();
    auto* graph = host_.graph();
    if (!graph || !engine) return;
    // Two answers are awaited in turn: the ids the graph knows, then the ids the engine holds.
    // What only the engine has is removed: with A and B known and A, B and C listed, C goes. Each
    // answer checks the token first.
    graph->readKnownDataStoreIds([weak = alive_.token(), engine](std::set<Uuid> known) {
        if (weak.expired()) return;
        engine->listDataStoreIdentifiers([weak, engine, known = std::move(known)](const std::vector<Uuid>& ids) {
            if (weak.expired()) return;
            for (const auto& id : ids) {
                if (known.count(id)) continue;
                // This callback holds nothing but the id, so it needs no token and still logs
                // after the editor has gone.
                engine->removeDataStore(id, [id](const std::string& failure) {
                    if (failure.empty())
                        logLine("🗺️ DataStore sweep: removed orphaned web session " + id.toString());
                    else
                        logLine("🗺️ DataStore sweep: remove " + id.toString() + " failed: " + failure);
                });
            }
        });
    });
}

}  // namespace ombrel
