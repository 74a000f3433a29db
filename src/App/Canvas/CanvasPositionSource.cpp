/*
 * Answers a request for map positions from the memory cache, then the persistent store, then a
 * layout engine, whose result goes back into both. `positionsIfReady` may instead hand a heavy map
 * to the runner and return null; `onBackgroundLayoutReady` then tells the caller to ask again, and
 * that request finds the result in the cache. `pending_` holds the key of the one job in flight.
 * The overlapping layout bypasses all of this, as it has no positions.
 */
#include "App/Canvas/CanvasPositionSource.h"

#include "Models/Layouts/LayoutCompact.h"
#include "Models/Layouts/LayoutConstellations.h"
#include "Models/Layouts/LayoutRadial.h"

namespace ombrel {

// Static and free of member state, so a background job can call it while the main thread uses the
// source. The radial engine takes no size factors.
GlobalPositions CanvasPositionSource::runEngine(const std::vector<TopicTuple>& branches, Size canvasSize,
                                                MindmapLayoutType layoutType,
                                                const std::unordered_map<Uuid, double>& scales) {
    switch (layoutType) {
        case MindmapLayoutType::compact:
            return LayoutCompact::computeGlobalPositions(branches, canvasSize, layoutType, scales);
        case MindmapLayoutType::radial: return LayoutRadial::computeGlobalPositions(branches, canvasSize);
        case MindmapLayoutType::constellations:
            return LayoutConstellations::computeGlobalPositions(branches, canvasSize, layoutType, scales);
        case MindmapLayoutType::overlapping: return {};
    }
    return {};
}

CanvasPositionSource::CanvasPositionSource(PositionCache& cache, PersistentPositionStore* store)
    : cache_(cache), store_(store) {
    if (store_)
        store_->onArrived = [this] {
            if (onBackgroundLayoutReady) onBackgroundLayoutReady();
        };
}

// The store is not owned and must still exist here: its callback captures this object and is
// cleared. Resetting `alive_` makes a layout that finishes later drop its result.
CanvasPositionSource::~CanvasPositionSource() {
    if (store_) store_->onArrived = nullptr;
    alive_.reset();
}

void CanvasPositionSource::setBackgroundRunner(Runner runner, std::size_t minimumNodes) {
    runner_ = std::move(runner);
    minimumNodes_ = minimumNodes;
}

// Null means that neither cache has the layout. A hit in the store is shifted to the asked canvas
// size and put in the memory cache under that size, so the next request stops at the first line.
SharedPositions CanvasPositionSource::fromCaches(std::int64_t hash, MindmapLayoutType layoutType, Size canvasSize) {
    if (auto hit = cache_.share(hash, layoutType, canvasSize)) return hit;
    if (!store_) return nullptr;
    auto stored = store_->load(hash, mindmapLayoutTypeRaw(layoutType));
    if (!stored) return nullptr;
    auto shifted = sharePositions(PositionCache::shiftedForCanvas(stored->positions, stored->canvasSize, canvasSize));
    cache_.store(shifted, hash, layoutType, canvasSize);
    return shifted;
}

// Called once for each finished engine run, in place or in the background, which keeps
// `engineRuns_` free of cache hits.
void CanvasPositionSource::keep(const SharedPositions& computed, const Key& key, const Date& validAt) {
    ++engineRuns_;
    cache_.store(computed, key.hash, key.layoutType, key.canvasSize);
    if (store_) store_->store(*computed, key.hash, mindmapLayoutTypeRaw(key.layoutType), validAt, key.canvasSize);
}

namespace {
/// The overlapping layout's positions: none, one object for every canvas.
const SharedPositions& noPositions() {
    static const SharedPositions none = std::make_shared<const GlobalPositions>();
    return none;
}
}  // namespace

// Lays out on the calling thread when both caches miss, so the caller waits for the engine but
// gets a result, not null.
SharedPositions CanvasPositionSource::sharedPositions(const std::vector<TopicTuple>& branches, Size canvasSize,
                                                      MindmapLayoutType layoutType, std::int64_t hash,
                                                      const std::unordered_map<Uuid, double>& scales,
                                                      const Date& validAt) {
    if (layoutType == MindmapLayoutType::overlapping) return noPositions();
    if (auto cached = fromCaches(hash, layoutType, canvasSize)) return cached;
    auto computed = sharePositions(runEngine(branches, canvasSize, layoutType, scales));
    keep(computed, Key{hash, layoutType, canvasSize}, validAt);
    return computed;
}

// Returns a copy, which the caller may change without touching the cached object.
GlobalPositions CanvasPositionSource::positions(const std::vector<TopicTuple>& branches, Size canvasSize,
                                                MindmapLayoutType layoutType, std::int64_t hash,
                                                const std::unordered_map<Uuid, double>& scales, const Date& validAt) {
    return *sharedPositions(branches, canvasSize, layoutType, hash, scales, validAt);
}

SharedPositions CanvasPositionSource::positionsIfReady(std::shared_ptr<const TopicTupleList> branches, Size canvasSize,
                                                       MindmapLayoutType layoutType, std::int64_t hash,
                                                       const std::unordered_map<Uuid, double>& scales,
                                                       const Date& validAt) {
    if (layoutType == MindmapLayoutType::overlapping) return noPositions();
    if (auto cached = fromCaches(hash, layoutType, canvasSize)) return cached;
    std::size_t nodes = 0;
    // Each topic counts as one box plus its site nodes and subtopics: two topics with three site
    // nodes and one subtopic each make 2 * (1 + 3 + 1) = 10. A minimum of 10 already sends that
    // map to the runner.
    for (const TopicTuple& t : branches->tuples()) nodes += 1 + t.siteNodes.size() + t.subtopics.size();
    if (!runner_ || nodes < minimumNodes_)
        return sharedPositions(branches->tuples(), canvasSize, layoutType, hash, scales, validAt);
    // One layout at a time: while one runs, a newer structure (the next date of a timeline
    // drag, the next change of the map) waits for it, and only the newest then starts.
    if (pending_) return nullptr;
    const Key key{hash, layoutType, canvasSize};
    // Set before the runner is called: if `done` came back at once, setting it afterwards would
    // leave it set and block every later background layout.
    pending_ = key;
    // The job owns what it reads: the (immutable) topic list, or a copy of what the
    // engines read when the list points into the graph, and copies of the rest.
    if (branches->borrows()) branches = std::make_shared<const TopicTupleList>(branches->ownedForLayout());
    // Captures no `this`; the list is shared and the scales are copied, so the job stays valid
    // even if the source is destroyed meanwhile.
    auto job = [branches, canvasSize, layoutType, scales] {
        return runEngine(branches->tuples(), canvasSize, layoutType, scales);
    };
    const auto alive = alive_.token();
    runner_(job, [this, alive, key, validAt](GlobalPositions computed) {
        // Must come before any member is touched, as the source may be gone by now.
        if (alive.expired()) return;
        // Cleared before the announcement, so a listener that asks for a newer structure straight
        // away can start its layout.
        if (pending_ == key) pending_.reset();
        // Stored under the key the job started with, so a result for an outdated structure is not
        // taken for the current one.
        keep(sharePositions(std::move(computed)), key, validAt);
        if (onBackgroundLayoutReady) onBackgroundLayoutReady();
    });
    return nullptr;
}

}  // namespace ombrel
