#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "App/Canvas/PersistentPositionStore.h"
#include "App/Canvas/PositionCache.h"
#include "Models/MindmapLayoutType.h"
#include "Platform/LifetimeGuard.h"

namespace ombrel {

/// Where the canvas's computed positions come from: the one-entry cache, then the
/// persistent cache, then the engine of the layout type. A cached layout reused at
/// another canvas size is shifted with the canvas centre, never rescaled. A heavy map
/// can be laid out on a background runner, its result stored and announced on the
/// main thread. Main thread.
class CanvasPositionSource {
public:
    /// A stored layout the store reads in the background is announced, once it is at
    /// hand, as a background layout is (`onBackgroundLayoutReady`).
    CanvasPositionSource(PositionCache& cache, PersistentPositionStore* store);
    ~CanvasPositionSource();
    CanvasPositionSource(const CanvasPositionSource&) = delete;
    CanvasPositionSource& operator=(const CanvasPositionSource&) = delete;

    /// Runs `job` away from the main thread and hands its result to `done` on the main
    /// thread.
    using Runner = std::function<void(std::function<GlobalPositions()> job, std::function<void(GlobalPositions)> done)>;
    /// Lays out maps of at least `minimumNodes` boxes (topics, subtopics and site
    /// nodes) through `runner` instead of on the caller's thread.
    void setBackgroundRunner(Runner runner, std::size_t minimumNodes);
    /// Called on the main thread when a background layout is stored.
    std::function<void()> onBackgroundLayoutReady;

    /// Like `positions`, but a heavy map missing from both caches is laid out in the
    /// background: absent until then (one layout runs at a time; the structure asked
    /// for when it ends starts next). The same object is handed out again while the
    /// structure, layout type and canvas size stay.
    SharedPositions positionsIfReady(std::shared_ptr<const TopicTupleList> branches, Size canvasSize,
                                                    MindmapLayoutType layoutType, std::int64_t hash,
                                                    const std::unordered_map<Uuid, double>& scales,
                                                    const Date& validAt);
    bool isLayingOut() const { return pending_.has_value(); }

    /// Positions of the topics for `layoutType` (three empty maps for overlapping).
    /// `hash` is their structure hash and `scales` the per-topic size factors.
    GlobalPositions positions(const std::vector<TopicTuple>& branches, Size canvasSize, MindmapLayoutType layoutType,
                              std::int64_t hash, const std::unordered_map<Uuid, double>& scales, const Date& validAt);

    /// How many times an engine ran (for tests and the benchmark).
    int engineRuns() const { return engineRuns_; }

    static GlobalPositions runEngine(const std::vector<TopicTuple>& branches, Size canvasSize,
                                     MindmapLayoutType layoutType, const std::unordered_map<Uuid, double>& scales);

private:
    struct Key {
        std::int64_t hash;
        MindmapLayoutType layoutType;
        Size canvasSize;
        bool operator==(const Key&) const = default;
    };
    SharedPositions sharedPositions(const std::vector<TopicTuple>& branches, Size canvasSize,
                                    MindmapLayoutType layoutType, std::int64_t hash,
                                    const std::unordered_map<Uuid, double>& scales, const Date& validAt);
    SharedPositions fromCaches(std::int64_t hash, MindmapLayoutType layoutType, Size canvasSize);
    void keep(const SharedPositions& computed, const Key& key, const Date& validAt);

    PositionCache& cache_;
    PersistentPositionStore* store_;
    int engineRuns_ = 0;
    Runner runner_;
    std::size_t minimumNodes_ = 0;
    std::optional<Key> pending_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
