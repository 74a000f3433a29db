// Creating, editing and deleting maps. The map rows are written by the graph's store,
// in order with its other writes; a deletion leaves the graph at once and comes back
// when the database could not remove it.

#include "Models/MapNames.h"
#include "Models/MindmapGraph.h"

#include "Platform/Log.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace ombrel {

using platform::logLine;

// The name is checked first and the row is inserted before the list changes, because the map's id
// comes from the store. On either failure the outcome carries an error and the graph is left as it
// was; on success the new map also becomes the current one.
MindmapGraph::MapEditOutcome MindmapGraph::createMap(const std::string& name, ColorPalette palette) {
    OMBREL_ASSERT_MAIN_THREAD();
    MapEditOutcome outcome;
    if (auto problem = map_names::problem(name, maps.get())) {
        outcome.error = std::move(*problem);
        return outcome;
    }
    Map map;
    map.name = map_names::trimmed(name);
    map.colorPalette = palette;
    map.createdAt = Date::now();
    // Copied rather than read from the clock again, so a new map starts with both dates equal.
    map.lastAccessedAt = map.createdAt;
    map.isActive = true;
    map.dataStoreId = Uuid::random();
    const MapInsertOutcome inserted = store_->insertMap(map);
    if (!inserted.id) {
        logLine("❌ Failed to create map: " + inserted.error);
        outcome.error = "Failed to create map: " + inserted.error;
        return outcome;
    }
    map.id = *inserted.id;
    maps.modify([&](std::vector<Map>& list) { list.push_back(map); });
    publishMenuMaps();
    logLine("🗺️ Created new map: " + map.name + " (id=" + std::to_string(map.id) + ")");
    // Posted once the map is in `maps`, so that an observer can look the id up there.
    platform::NotificationCenter::defaultCenter().post(graph_notifications::mapCreated, {{"mapId", map.id}});
    switchToMap(map.id);
    outcome.mapId = map.id;
    return outcome;
}

// Takes the map as given: unlike createMap it checks no name, posts no notification and does not
// switch, so a caller that needs these has to do them. When the insert fails, the store's outcome
// is passed on and the list stays unchanged.
MapInsertOutcome MindmapGraph::addMap(Map map) {
    OMBREL_ASSERT_MAIN_THREAD();
    MapInsertOutcome inserted = store_->insertMap(map);
    if (!inserted.id) return inserted;
    map.id = *inserted.id;
    maps.modify([&](std::vector<Map>& list) { list.push_back(map); });
    publishMenuMaps();
    return inserted;
}

// The edit is made in the graph first and then handed to the store. A mapId in the outcome means
// that the map was found and the name accepted; it says nothing about the store's write.
MindmapGraph::MapEditOutcome MindmapGraph::updateMap(std::int64_t mapId, const std::string& name,
                                                     ColorPalette palette) {
    OMBREL_ASSERT_MAIN_THREAD();
    MapEditOutcome outcome;
    const auto& list = maps.get();
    const auto found = std::find_if(list.begin(), list.end(), [&](const Map& m) { return m.id == mapId; });
    if (found == list.end()) {
        outcome.error = "This map no longer exists";
        return outcome;
    }
    // Checked before anything is copied, and for the default map too, so a refused name also keeps
    // the palette from changing.
    if (auto problem = map_names::problem(name, list, mapId)) {
        outcome.error = std::move(*problem);
        return outcome;
    }
    // Edited as a copy, because `found` points into the very list that is modified below.
    Map updated = *found;
    // The default map keeps its name whatever was passed; only its palette follows the edit.
    if (!updated.isDefault()) updated.name = map_names::trimmed(name);
    updated.colorPalette = palette;
    maps.modify([&](std::vector<Map>& all) {
        for (auto& map : all)
            if (map.id == mapId) map = updated;
    });
    store_->updateMap(updated);
    publishMenuMaps();
    // Topic colours come from the palette: the canvas draws them again.
    ++revision_;
    sendChangeNotice();
    logLine("🗺️ Updated map: " + updated.name + " (id=" + std::to_string(mapId) + ")");
    platform::NotificationCenter::defaultCenter().post(graph_notifications::mapUpdated, {{"mapId", mapId}});
    outcome.mapId = mapId;
    return outcome;
}

// The return value tells only whether a deletion was started. The result reaches `done` later on
// the main scheduler, with an empty string for success. `done` is not called when this returns
// false.
bool MindmapGraph::deleteMap(std::int64_t mapId, std::function<void(const std::string& error)> done) {
    OMBREL_ASSERT_MAIN_THREAD();
    if (mapId == Map::kDefaultMapId) {
        logLine("⚠️ deleteMap: the default map cannot be deleted");
        return false;
    }
    const auto& list = maps.get();
    const auto found = std::find_if(list.begin(), list.end(), [&](const Map& m) { return m.id == mapId; });
    if (found == list.end()) {
        logLine("⚠️ deleteMap: map " + std::to_string(mapId) + " not found");
        return false;
    }
    // Map and position are taken before the erase, which invalidates `found`. Deleting the second
    // of three maps gives removedAt 1.
    const Map removedMap = *found;
    const std::size_t removedAt = static_cast<std::size_t>(found - list.begin());

    // Out of the graph now, so that no later save writes its topics again.
    std::vector<Branch> removedBranches;
    // Closed topics are collected as well, since a failed deletion has to bring back everything
    // the map held.
    for (const auto& branch : branches_)
        if (branch.mapId == mapId) removedBranches.push_back(branch);
    if (!removedBranches.empty())
        editBranches([&](std::vector<Branch>& all) {
            std::erase_if(all, [&](const Branch& b) { return b.mapId == mapId; });
        });
    maps.modify([&](std::vector<Map>& all) { std::erase_if(all, [&](const Map& m) { return m.id == mapId; }); });
    publishMenuMaps();
    // The default map was refused above, so it can serve as the place to go when the current map
    // disappears.
    if (currentMapId.get() == mapId) switchToMap(Map::kDefaultMapId);
    sendChangeNotice();

    // The callback may run after the graph is gone, so it carries a token besides `this`. It is
    // mutable so that the removed topics and `done` can be moved on into the posted task.
    store_->deleteMap(mapId, [this, alive = alive_.token(), mapId, removedMap, removedAt,
                              removedBranches = std::move(removedBranches),
                              done = std::move(done)](const std::string& error) mutable {
        // Back to the main thread, where the graph's lists are edited. `error` is captured by
        // value because the reference need not outlive the callback.
        platform::Scheduler::main().post([this, alive, mapId, removedMap, removedAt,
                                          removedBranches = std::move(removedBranches), done = std::move(done),
                                          error]() mutable {
            // Tested before any use of `this`. If the graph is gone, nothing is restored and
            // `done` is not called.
            if (alive.expired()) return;
            if (error.empty()) {
                logLine("🗺️ Deleted map " + std::to_string(mapId));
                platform::NotificationCenter::defaultCenter().post(graph_notifications::mapDeleted, {{"mapId", mapId}});
            } else {
                // The database still holds the map: so does the graph again.
                maps.modify([&](std::vector<Map>& all) {
                    // The map is inserted only if its id is not listed. The position is capped
                    // because other maps may have left meanwhile: removedAt 4 with three maps
                    // remaining inserts at 3, the end.
                    if (std::none_of(all.begin(), all.end(), [&](const Map& m) { return m.id == mapId; }))
                        all.insert(all.begin() + static_cast<std::ptrdiff_t>(std::min(removedAt, all.size())),
                                   removedMap);
                });
                publishMenuMaps();
                // Topics return after their map, so they are not in the graph without it. The
                // current map stays whatever it is by now; it is not switched back.
                restoreRemovedBranches(std::move(removedBranches));
            }
            if (done) done(error);
        });
    });
    return true;
}

// Topics are appended at the end, so their earlier order is not kept. One whose id is already
// present is skipped, which prevents duplicates.
void MindmapGraph::restoreRemovedBranches(std::vector<Branch> removed) {
    if (removed.empty()) return;
    editBranches([&](std::vector<Branch>& all) {
        for (auto& branch : removed) {
            const bool present =
                std::any_of(all.begin(), all.end(), [&](const Branch& b) { return b.id == branch.id; });
            if (!present) all.push_back(std::move(branch));
        }
    });
    sendChangeNotice();
}

// Returns topics first, then pages. A closed topic or site node hides its pages from the count
// even if they are live themselves: a live topic with two live pages in a live node and three in a
// closed node gives {1, 2}.
std::pair<std::int64_t, std::int64_t> MindmapGraph::liveCounts(std::int64_t mapId) const {
    std::int64_t topics = 0;
    std::int64_t pages = 0;
    for (const auto& branch : branches_) {
        if (branch.mapId != mapId || branch.deletedAt) continue;
        ++topics;
        for (const auto& node : branch.siteNodes) {
            if (node.deletedAt) continue;
            pages += static_cast<std::int64_t>(
                std::count_if(node.pages.begin(), node.pages.end(), [](const Page& p) { return p.isLive(); }));
        }
    }
    return {topics, pages};
}

// Joins the ids of the graph's maps, read at once, with those the store reads later. `done` is
// skipped when the read fails, when there are no ids or when the graph is gone, so a caller must
// not depend on being called back.
void MindmapGraph::readKnownDataStoreIds(std::function<void(std::set<Uuid>)> done) {
    std::set<Uuid> known;
    for (const auto& map : maps.get())
        if (map.dataStoreId) known.insert(*map.dataStoreId);
    store_->readAllDataStoreIds([alive = alive_.token(), known = std::move(known),
                                 done = std::move(done)](std::optional<std::vector<Uuid>> stored) mutable {
        platform::Scheduler::main().post([alive, known = std::move(known), done = std::move(done),
                                          stored = std::move(stored)]() mutable {
            if (alive.expired()) return;
            // Without the table, or with no map at all, nothing is known to be orphaned.
            if (!stored) return;
            // Both sources are needed: deleteMap takes a map out of the graph before its row is
            // gone, so the table can hold ids the graph lacks. A and B joined with B and C give A,
            // B and C.
            for (const auto& id : *stored) known.insert(id);
            if (known.empty()) return;
            done(std::move(known));
        });
    });
}

}  // namespace ombrel
