// The maps' website data stores and what a map switch puts on show again.

#include "ViewModels/Maps/MapEditor.h"

#include "Models/MindmapGraph.h"
#include "Platform/Notification.h"
#include "Platform/Scheduler.h"
#include "Platform/WebViewPlatform.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Maps/MapDataStores.h"
#include "ViewModels/History/NavigationHistory.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Maps/MapEditorHost.h"

namespace ombrel {

// Gives out the website data store for each map and reacts when the graph changes maps. A switch
// notification first points the shared web view configuration at the new map's store, then looks
// up the history's current entry among that map's live nodes and puts the node on show. The page
// itself opens in a task posted to the main scheduler, which checks that its map is still current.
// A one-shot flag lets a caller with its own page to show skip the restore, and a generation
// counter decides which task may end the restoring state.
MapEditor::MapEditor(MapEditorHost& host, MapEditorParts parts) : host_(host), parts_(parts) {}

bool MapEditor::isRestoringMapSwitch() const { return parts_.activation.isRestoringMapSwitch(); }

std::shared_ptr<platform::WebsiteDataStore> MapEditor::currentMapDataStore() const {
    // With a current map the answer comes from MapDataStores, which gives null when no engine is
    // installed; the default store stands in only when there is no current map.
    if (const auto map = host_.currentMap()) return MapDataStores::of(*map);
    auto* engine = WebViewFactory::shared().platform();
    return engine ? engine->defaultDataStore() : nullptr;
}

std::vector<std::shared_ptr<platform::WebsiteDataStore>> MapEditor::dataStoresOfAllMaps() const {
    std::vector<std::shared_ptr<platform::WebsiteDataStore>> stores;
    if (!WebViewFactory::shared().platform()) return stores;
    if (auto* graph = host_.graph())
        for (const auto& map : graph->maps.get())
            if (auto store = MapDataStores::of(map)) stores.push_back(std::move(store));
    if (stores.empty())
        if (auto current = currentMapDataStore()) stores.push_back(std::move(current));
    return stores;
}

platform::ObserverToken MapEditor::observeMapSwitches() {
    // The callback holds a bare `this`, so the token must be dropped before the editor is
    // destroyed.
    return platform::NotificationCenter::defaultCenter().addObserver(
        graph_notifications::didSwitchMap, [this](const platform::Notification& n) { handleDidSwitchMap(n); });
}

void MapEditor::switchToMapForProgrammaticOpen(std::int64_t mapId) {
    auto* graph = host_.graph();
    if (!graph || graph->currentMapId.get() == mapId) return;
    // Set before the switch because handleDidSwitchMap reads and clears it while switchToMap is
    // still running.
    suppressNextMapSwitchRestore_ = true;
    graph->switchToMap(mapId);
    // A switch that did not happen (unknown map) must not swallow the next one's restore.
    suppressNextMapSwitchRestore_ = false;
}

void MapEditor::handleDidSwitchMap(const platform::Notification& notification) {
    const auto found = notification.userInfo.find("mapId");
    if (found == notification.userInfo.end() || !found->is_number_integer()) return;
    const std::int64_t mapId = found->get<std::int64_t>();
    auto* graph = host_.graph();

    navigationChanged_.emit();
    host_.registry().clearActiveWebView();

    if (graph) {
        if (const auto map = graph->currentMap()) {
            auto& factory = WebViewFactory::shared();
            if (factory.sharedConfiguration) factory.sharedConfiguration->dataStore = MapDataStores::of(*map);
        }
    }

    // A suppressed switch keeps the current number, and only a restoring one takes a new one. Two
    // quick restoring switches from 0 get 1 and 2: task 1 finds 2 and leaves the restoring flag
    // set, task 2 clears it.
    std::int64_t generation = mapSwitchGeneration_;
    const bool suppressed = suppressNextMapSwitchRestore_;
    if (suppressed) {
        suppressNextMapSwitchRestore_ = false;
    } else {
        parts_.activation.setRestoringMapSwitch(true);
        generation = ++mapSwitchGeneration_;
    }

    std::optional<SiteNode> target;
    std::optional<Url> targetURL;
    if (!suppressed && graph) {
        if (const auto entry = parts_.history.currentEntry()) {
            for (const auto& branch : graph->branches()) {
                if (branch.mapId != mapId || branch.deletedAt) continue;
                for (const auto& node : branch.activeSiteNodes()) {
                    if (node.id != entry->siteNodeId) continue;
                    // Node and address are copied, since the graph and the history may change
                    // before the posted task runs.
                    target = node;
                    targetURL = entry->url;
                    break;
                }
                if (target) break;
            }
        }
    }

    // Without a target this empties the viewer, so no node of the previous map stays on show.
    host_.setCurrentSiteNode(target);
    if (target) host_.scrollToSiteNode(target->id);
    host_.recomputePageFlow();

    // The page opens on a later turn; successive switches open in switch order.
    ++pendingMapSwitchLoads_;
    platform::Scheduler::main().post([weak = alive_.token(), this, generation, mapId, target, targetURL] {
        // The token is tested before any member is touched, as the editor may be gone by now.
        if (weak.expired()) return;
        --pendingMapSwitchLoads_;
        openPageAfterMapSwitch(generation, mapId, target, targetURL);
    });
}

void MapEditor::openPageAfterMapSwitch(std::int64_t generation, std::int64_t mapId,
                                       const std::optional<SiteNode>& target, const std::optional<Url>& targetURL) {
    auto* graph = host_.graph();
    // After quick switches to maps 2 and 3, the task for 2 finds 3 current and opens nothing.
    if (graph && graph->currentMapId.get() == mapId && target && targetURL) {
        const auto shown = host_.currentSiteNode();
        if (!shown || shown->id != target->id) graph->incrementMaturity(target->id);
        parts_.activation.activateExistingNode(*targetURL, *target, std::nullopt);
    }
    // Reached even when no page was opened, so a map without a last visit does not stay in the
    // restoring state.
    if (mapSwitchGeneration_ == generation) parts_.activation.setRestoringMapSwitch(false);
}

}  // namespace ombrel
