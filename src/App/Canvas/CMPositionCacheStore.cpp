/*
 * Adapts the shared `CMPositionCacheService` to the canvas's persistent position store: raw layout
 * names become the typed layout, and a hit's three position maps are moved into a `StoredLayout`.
 * The service's arrival signal is passed on through `onArrived`.
 */
#include "App/Canvas/PersistentPositionStore.h"
#include "Services/CMPositionCacheService.h"

namespace ombrel {

// `onArrived` is read when the signal fires, so it may be set, or cleared again, after
// construction.
CMPositionCacheStore::CMPositionCacheStore()
    : arrivals_(CMPositionCacheService::shared().positionsArrived().connect([this] {
          if (onArrived) onArrived();
      })) {}

// The slot captures `this`, so the connection must be cut before the object goes.
CMPositionCacheStore::~CMPositionCacheStore() { arrivals_.disconnect(); }

// An unknown layout name counts as a miss, just like an absent entry.
std::optional<StoredLayout> CMPositionCacheStore::load(std::int64_t hash, std::string_view layout) {
    const auto type = mindmapLayoutTypeFromRaw(layout);
    if (!type) return std::nullopt;
    auto hit = CMPositionCacheService::shared().getPositions(hash, *type);
    if (!hit) return std::nullopt;
    StoredLayout out;
    out.positions.topicBoxPositions = std::move(hit->topicBoxPositions);
    out.positions.subtopicPositions = std::move(hit->subtopicPositions);
    out.positions.pagePositions = std::move(hit->pagePositions);
    // The size goes with the positions so that the reader can shift them to another canvas's
    // centre.
    out.canvasSize = hit->canvasSize;
    return out;
}

void CMPositionCacheStore::store(const GlobalPositions& positions, std::int64_t hash, std::string_view layout,
                                 const Date& validAt, Size canvasSize) {
    // An unknown layout name stores nothing.
    const auto type = mindmapLayoutTypeFromRaw(layout);
    if (!type) return;
    CMPositionCacheService::shared().storePositions(positions.subtopicPositions, positions.pagePositions,
                                                    positions.topicBoxPositions, hash, *type, validAt, canvasSize);
}

}  // namespace ombrel
