// The sidebar's row model at 100,000 pages: rebuilding the rows of the whole list after
// a change to one site node, as the list does on the graph's change (main thread).

#include "SyntheticTopics.h"

#include "App/Sidebar/SidebarListModel.h"
#include "Platform/ColorPalette.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace ombrel {
namespace {

std::vector<Branch> hundredThousandPages() { return bench::syntheticHundredThousandPages(); }

void BM_SidebarRowsAfterOneNodeChange_100kPages(benchmark::State& state) {
    auto branches = hundredThousandPages();
    const auto palette = colors(ColorPalette::defaultPalette);
    sidebar::SidebarListModel model;
    model.rebuild(branches, 1, palette);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        branches[1000].siteNodes[4].pages[0].title = "Renamed " + std::to_string(++round);
        state.ResumeTiming();
        const auto change = model.rebuild(branches, 1, palette);
        benchmark::DoNotOptimize(change);
    }
    state.counters["rows"] = static_cast<double>(model.rows().size());
}
BENCHMARK(BM_SidebarRowsAfterOneNodeChange_100kPages)->Unit(benchmark::kMillisecond);

void BM_SidebarRowsFirstBuild_100kPages(benchmark::State& state) {
    const auto branches = hundredThousandPages();
    const auto palette = colors(ColorPalette::defaultPalette);
    for (auto _ : state) {
        sidebar::SidebarListModel model;
        benchmark::DoNotOptimize(model.rebuild(branches, 1, palette));
    }
}
BENCHMARK(BM_SidebarRowsFirstBuild_100kPages)->Unit(benchmark::kMillisecond)->Iterations(5);

/// The first build as the list runs it: a slice of at most 4 ms per idle turn. The
/// figure is the longest slice (the main thread's longest stretch); "slices" counts them.
void BM_SidebarRowsFirstBuildLongestSlice_100kPages(benchmark::State& state) {
    const auto branches = hundredThousandPages();
    const auto palette = colors(ColorPalette::defaultPalette);
    std::vector<double> times;
    for (auto _ : state) {
        sidebar::SidebarListModel model;
        times.clear();
        do {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(model.rebuild(branches, 1, palette, std::chrono::microseconds(4000)));
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        } while (model.isBuilding());
        state.SetIterationTime(*std::max_element(times.begin(), times.end()));
    }
    std::sort(times.begin(), times.end());
    state.counters["slices"] = static_cast<double>(times.size());
    state.counters["median_ms"] = times[times.size() / 2] * 1000.0;
}
BENCHMARK(BM_SidebarRowsFirstBuildLongestSlice_100kPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace ombrel
