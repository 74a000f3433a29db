#pragma once

#include "Models/Branch.h"
#include "Platform/Uuid.h"

#include <cstdint>
#include <set>
#include <vector>

namespace ombrel {

/// The startup set: pinned pages flagged to load when the program starts, across every
/// live map, in the one order the dock shows them and the start-up preload loads them.
/// Pure; owns no state.
namespace StartupPreload {

struct Item {
    Uuid pageId;
    Uuid siteNodeId;
    Uuid branchId;
    std::int64_t mapId = 0;
    bool operator==(const Item&) const = default;
};

/// The current map's pages first, then the other maps by ascending id; within a map the
/// dock's stamps first (ascending), then the rest in the order they were flagged, then by
/// id text. Closed topics, site nodes and pages, unpinned pages and maps not in
/// `liveMapIds` are left out.
std::vector<Item> items(const std::vector<Branch>& branches, const std::set<std::int64_t>& liveMapIds,
                        std::int64_t currentMapId);

/// The page ids of `items` that belong to `mapId`, in their order.
std::vector<Uuid> pageIdsOfMap(const std::vector<Item>& items, std::int64_t mapId);

}  // namespace StartupPreload

}  // namespace ombrel
