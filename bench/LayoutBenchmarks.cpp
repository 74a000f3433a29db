// Benchmarks of the map layouts and the canvas's per-frame work: the compact layout of
// a synthetic map of 2,000 topics and 10,000 site nodes (and of a map of the size a
// user keeps open), and the canvas geometry pass while panning and zooming, which must
// draw from cached positions without running a layout engine again.

#include "Models/Layouts/LayoutCompact.h"
#include "Models/MindmapGraph.h"
#include "Platform/Scheduler.h"
#include "App/Canvas/MindmapCanvasState.h"
#include "SyntheticTopics.h"

#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace ombrel {
namespace {

using bench::syntheticTopics;

/// A fingerprint of every position's exact bits, taken in the map's own order (topic,
/// its subtopics, its site nodes) so that it does not hang on hash order: a speed-up
/// must leave it as it was. Kept to 48 bits so the counter shows it exactly.
double positionsFingerprint(const std::vector<TopicTuple>& tuples, const GlobalPositions& positions) {
    std::uint64_t h = 0;
    auto fold = [&](const LayoutPositionMap& map, const Uuid& id) {
        const auto found = map.find(id);
        const double values[2] = {found == map.end() ? -1.0 : found->second.x, found == map.end() ? -1.0 : found->second.y};
        for (const double v : values) {
            h ^= std::bit_cast<std::uint64_t>(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
            h *= 0xff51afd7ed558ccdULL;
            h ^= h >> 33;
        }
    };
    for (const TopicTuple& tuple : tuples) {
        fold(positions.topicBoxPositions, tuple.branch->id);
        for (const Subtopic* sub : tuple.subtopics) fold(positions.subtopicPositions, sub->id);
        for (const SiteNode* node : tuple.siteNodes) fold(positions.pagePositions, node->id);
    }
    return static_cast<double>(h & ((std::uint64_t{1} << 48) - 1));
}

void compactLayout(benchmark::State& state, int topics, int sites, double floorMs) {
    TopicTupleList list;
    for (const auto& b : syntheticTopics(topics, sites)) list.addLive(b);
    // Only the layout call is timed: the check of the positions and the freeing of
    // each result (which the canvas does when a newer layout replaces it) are not.
    std::size_t placed = 0;
    double fingerprint = 0;
    for (auto _ : state) {
        auto positions = LayoutCompact::computeGlobalPositions(list.tuples(), {1280, 800}, MindmapLayoutType::compact, {});
        benchmark::DoNotOptimize(positions);
        state.PauseTiming();
        placed = positions.pagePositions.size();
        fingerprint = positionsFingerprint(list.tuples(), positions);
        positions = {};
        state.ResumeTiming();
    }
    state.counters["site_nodes_placed"] = static_cast<double>(placed);
    state.counters["positions_fingerprint"] = fingerprint;
    state.SetLabel("floor " + std::to_string(static_cast<int>(floorMs)) + " ms");
}

void BM_CompactLayout_2000Topics_10000SiteNodes(benchmark::State& state) { compactLayout(state, 2000, 5, 16); }
void BM_CompactLayout_12Topics_60SiteNodes(benchmark::State& state) { compactLayout(state, 12, 5, 16); }
/// Mid-sized topics in the hundreds: every region is wider than the corridors around it.
void BM_CompactLayout_150Topics_1050SiteNodes(benchmark::State& state) { compactLayout(state, 150, 7, 16); }

/// One canvas over a synthetic map; its first frame lays the map out once.
struct CanvasBench {
    explicit CanvasBench(int topics, int sites) {
        graph.setBranches(syntheticTopics(topics, sites));
        canvas = std::make_unique<MindmapCanvasState>(graph, platform::Scheduler::main(), source);
        CanvasSettings settings;
        settings.topicAgingEnabled = false;
        canvas->setSettings(settings);
        canvas->setCanvasSize({1280, 800});
        const auto started = std::chrono::steady_clock::now();
        canvas->geometryPass();
        firstFrameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    }
    MindmapGraph graph;
    PositionCache cache;
    CanvasPositionSource source{cache, nullptr};
    std::unique_ptr<MindmapCanvasState> canvas;
    double firstFrameMs = 0;
};

void geometryPass(benchmark::State& state, int topics, int sites, bool zoom, double scale = 1.0) {
    CanvasBench bench(topics, sites);
    // Zoomed out, a few hundred nodes are on screen.
    if (scale != 1.0) bench.canvas->setZoomScale(scale, ZoomAnchor::visualCentre, false);
    const int runsBefore = bench.source.engineRuns();
    std::size_t items = 0;
    int step = 0;
    for (auto _ : state) {
        // A pan (or wheel zoom) step, then the frame it draws.
        if (zoom)
            bench.canvas->handleScrollWheelZoom({(step++ % 20) < 10 ? 1.0 : -1.0, false, false});
        else
            bench.canvas->dragChanged({static_cast<double>(step++ % 200), 0});
        const CanvasFrame frame = bench.canvas->geometryPass();
        items = frame.items.size();
        benchmark::DoNotOptimize(frame);
    }
    state.counters["nodes_drawn"] = static_cast<double>(items);
    state.counters["engine_runs_while_moving"] = bench.source.engineRuns() - runsBefore;
    state.counters["first_frame_ms"] = bench.firstFrameMs;
    state.SetLabel("floor 4 ms per frame");
}

void BM_GeometryPass_Pan_2000Topics(benchmark::State& state) { geometryPass(state, 2000, 5, false); }
void BM_GeometryPass_WheelZoom_2000Topics(benchmark::State& state) { geometryPass(state, 2000, 5, true); }
void BM_GeometryPass_Pan_40Topics(benchmark::State& state) { geometryPass(state, 40, 5, false); }
void BM_GeometryPass_PanZoomedOut_2000Topics(benchmark::State& state) { geometryPass(state, 2000, 5, false, 0.2); }
/// A map of the size a user keeps open, zoomed out so that about 200 nodes are on screen.
void BM_GeometryPass_Pan_200NodesOnScreen(benchmark::State& state) { geometryPass(state, 40, 5, false, 0.3); }

BENCHMARK(BM_CompactLayout_12Topics_60SiteNodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompactLayout_150Topics_1050SiteNodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompactLayout_2000Topics_10000SiteNodes)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GeometryPass_Pan_40Topics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeometryPass_Pan_2000Topics)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_GeometryPass_WheelZoom_2000Topics)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_GeometryPass_PanZoomedOut_2000Topics)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_GeometryPass_Pan_200NodesOnScreen)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ombrel
