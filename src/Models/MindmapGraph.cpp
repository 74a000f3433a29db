/*
 * Runs the graph's lifetime, its legacy JSON form, map switching and the binding of pages to web
 * views. Construction picks the store and subscribes to termination; destruction takes these down
 * in a fixed order. Changes to branches either replace the whole list and then call
 * noteBranchesChanged, or go through editBranch by index; only fromLegacyJson fills the list
 * directly, on a graph nobody else holds yet. A map switch is announced before and after the
 * current id changes.
 */
#include "Models/MindmapGraph.h"

#include "Models/GraphPlacement.h"
#include "Models/MapMenuState.h"
#include "Models/MindmapGraphRestructuring.h"
#include "Models/MindmapGraphSaveState.h"
#include "Models/SettingsManager.h"
#include "Models/JsonRecordCoding.h"
#include "Platform/AppIdentity.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"

#include <algorithm>

namespace ombrel {

using platform::logLine;
using restructuring::findPageAt;

// The store is built from env_, so env_ must stay declared before store_ in the class. An
// environment without makePersistence gets the default store for its database.
MindmapGraph::MindmapGraph(Environment environment)
    : env_(std::move(environment)),
      store_(env_.makePersistence ? env_.makePersistence(env_.database)
                                  : makeDefaultMindmapPersistence(env_.database)) {
    // Every graph flushes at termination, whatever it was loaded from.
    terminateObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        graph_notifications::applicationWillTerminate,
        alive_.guard([this](const platform::Notification&) {
            // A load still waiting to read goes first: the flush queues behind it.
            releaseBackgroundRead();
            flushPendingSave();
        }));
}

MindmapGraph::~MindmapGraph() {
    // Guarded callbacks are cut off first, then the observer and timers go, so none of them can
    // run on a half-destroyed graph. Pending edits are not flushed here; only what the store
    // already holds is finished.
    alive_.reset();
    terminateObserver_.reset();
    saveTimer_.cancel();
    retryTimer_.cancel();
    snapshot_.reset();
    releaseBackgroundRead();
    // The store finishes what it was handed (a write already begun), then joins.
    store_.reset();
}

// The conversion to the base type needs the complete class, which callers with a mere forward
// declaration lack. A null graph gives a null result.
const GraphContents* contentsOf(const MindmapGraph* graph) { return graph; }
GraphContents* contentsOf(MindmapGraph* graph) { return graph; }

void MindmapGraph::setBranches(std::vector<Branch> branches) {
    OMBREL_ASSERT_MAIN_THREAD();
    branches_ = std::move(branches);
    noteBranchesChanged();
}

void MindmapGraph::noteBranchesChanged() {
    // A replaced list gives no hint which branches differ, so all count as changed. The revision
    // moves before the signal, so listeners already read the new number.
    allBranchesChanged_ = true;
    ++revision_;
    changed_.emit();
}

int MindmapGraph::topicCap() const {
    const std::int64_t setting =
        env_.unpinnedTopicCap ? env_.unpinnedTopicCap() : SettingsManager::shared().unpinnedTopicCap.get();
    // The clamp applies to the environment's cap as well as to the user's setting.
    return placement::clampedTopicCap(setting);
}

bool MindmapGraph::agingEnabled() const {
    return env_.topicAgingEnabled ? env_.topicAgingEnabled() : SettingsManager::shared().topicAgingEnabled.get();
}

// ---- Legacy coded form -----------------------------------------------------------

nlohmann::json MindmapGraph::toLegacyJson() const {
    nlohmann::json out = nlohmann::json::object();
    nlohmann::json list = nlohmann::json::array();
    for (const auto& branch : branches_) list.push_back(branch.toJson(JsonCoding::legacy()));
    out["branches"] = std::move(list);
    out["centerX"] = centerPosition.get().x;
    out["centerY"] = centerPosition.get().y;
    return out;
}

std::unique_ptr<MindmapGraph> MindmapGraph::fromLegacyJson(const nlohmann::json& json, Environment environment) {
    if (!json.is_object()) throw RecordCodingError(RecordCodingError::Kind::typeMismatch, "", "expected an object");
    const JsonCoding coding = JsonCoding::legacy();
    JsonRecordReader reader(json, coding);
    auto branches = reader.requiredArray<Branch>(
        "branches", [](const nlohmann::json& element, const JsonCoding& c) { return Branch::fromJson(element, c); });
    const double x = reader.requiredDouble("centerX");
    const double y = reader.requiredDouble("centerY");
    // The graph is created only after every field has been read, so malformed input throws before
    // a store or a termination observer exists.
    auto graph = std::make_unique<MindmapGraph>(std::move(environment));
    // Set directly rather than through setBranches, so loading neither raises the revision nor
    // emits a change.
    graph->branches_ = std::move(branches);
    graph->centerPosition.set(Point{x, y});
    return graph;
}

// ---- Map switching ----------------------------------------------------------------

void MindmapGraph::publishMenuMaps() { MapMenuState::shared().maps.set(maps.get()); }

void MindmapGraph::publishMenuCurrentMapId() { MapMenuState::shared().currentMapId.set(currentMapId.get()); }

// The current id and an unknown id both return before anything is posted or stored.
void MindmapGraph::switchToMap(std::int64_t mapId) {
    const std::int64_t from = currentMapId.get();
    if (mapId == from) return;
    const auto& list = maps.get();
    const auto found = std::find_if(list.begin(), list.end(), [&](const Map& m) { return m.id == mapId; });
    if (found == list.end()) {
        logLine("⚠️ MindmapGraph.switchToMap: Map " + std::to_string(mapId) + " not found");
        return;
    }
    logLine("🗺️ MindmapGraph.switchToMap: " + std::to_string(from) + " → " + std::to_string(mapId));
    auto& center = platform::NotificationCenter::defaultCenter();
    // Posted while currentMapId still holds the old id, so observers can deal with the map being
    // left. Going from 1 to 3, they see 1 here and 3 at didSwitchMap.
    center.post(graph_notifications::willSwitchMap, {{"fromMapId", from}, {"toMapId", mapId}});
    currentMapId.set(mapId);
    publishMenuCurrentMapId();

    std::optional<Map> updated;
    maps.modify([&](std::vector<Map>& all) {
        for (auto& map : all) {
            if (map.id != mapId) continue;
            map.lastAccessedAt = Date::now();
            // Copied after the date is set, so the store receives the new access time along with
            // the rest of the record.
            updated = map;
            break;
        }
    });
    if (updated) store_->updateMap(*updated);
    platform::DefaultsStore::standard().set("currentMapId", mapId);
    // Comes after the list, the menu, the store and the saved default have been given the new
    // state, so observers can rely on them.
    center.post(graph_notifications::didSwitchMap, {{"mapId", mapId}});
    sendChangeNotice();
}

// ---- Page-to-web-view binding ------------------------------------------------------------

void MindmapGraph::bindWebView(const Uuid& webViewId, const Uuid& pageId, const Uuid& siteNodeId) {
    for (std::size_t b = 0; b < branches_.size(); ++b) {
        for (std::size_t n = 0; n < branches_[b].siteNodes.size(); ++n) {
            for (std::size_t p = 0; p < branches_[b].siteNodes[n].pages.size(); ++p) {
                const Page& page = branches_[b].siteNodes[n].pages[p];
                // Takes the web view away from other pages first, so that it does not stay bound
                // to two at once. The target page is skipped because it is written below.
                if (page.boundWebViewId != webViewId || page.id == pageId) continue;
                editBranch(b, [&](Branch& branch) { branch.siteNodes[n].pages[p].boundWebViewId.reset(); });
            }
        }
    }
    if (const auto at = findPageAt(branches_, siteNodeId, pageId)) {
        editBranch(at->branch,
                   [&](Branch& branch) { branch.siteNodes[at->node].pages[at->page].boundWebViewId = webViewId; });
        // Emitted after the binding is written, so a listener that looks up the page finds the web
        // view there. Any web view the page held before has been overwritten.
        webViewBound_.emit(webViewId, siteNodeId);
        return;
    }
    logLine("⚠️ bindWebView: Could not find page " + pageId.toString() + " in siteNode " + siteNodeId.toString());
}

std::optional<Uuid> MindmapGraph::unbindWebView(const Uuid& pageId, const Uuid& siteNodeId) {
    const auto at = findPageAt(branches_, siteNodeId, pageId);
    if (!at) return std::nullopt;
    // Read before the reset, which would otherwise lose the id the caller gets back. An empty
    // result means either that the page was not found or that it had no web view.
    const std::optional<Uuid> held = branches_[at->branch].siteNodes[at->node].pages[at->page].boundWebViewId;
    editBranch(at->branch, [&](Branch& branch) { branch.siteNodes[at->node].pages[at->page].boundWebViewId.reset(); });
    if (!held) return std::nullopt;
    return held;
}

// Each index is checked against the list chosen by the one before it, so the order of the checks
// matters. With two branches, a branchIndex of 2 or -1 returns without calling update.
void MindmapGraph::updatePage(long long branchIndex, long long siteNodeIndex, long long pageIndex,
                              const std::function<void(Page&)>& update) {
    if (branchIndex < 0 || static_cast<std::size_t>(branchIndex) >= branches_.size()) return;
    const auto b = static_cast<std::size_t>(branchIndex);
    if (siteNodeIndex < 0 || static_cast<std::size_t>(siteNodeIndex) >= branches_[b].siteNodes.size()) return;
    const auto n = static_cast<std::size_t>(siteNodeIndex);
    if (pageIndex < 0 || static_cast<std::size_t>(pageIndex) >= branches_[b].siteNodes[n].pages.size()) return;
    const auto p = static_cast<std::size_t>(pageIndex);
    editBranch(b, [&](Branch& branch) { update(branch.siteNodes[n].pages[p]); });
}

}  // namespace ombrel
