// The canvas's topic list after a change of the map, without a display: the 100,000-page
// map (2,000 topics of 10 site nodes of 5 pages) in the graph and the canvas state over
// it, then one topic changed as the program changes it (a page filed into one of its
// site nodes, the topic renamed, a topic added) and what the next frame asks of the
// state first: the topics to draw, their structure hash and their scales. That is the
// main-loop turn the user waits for after every filing and every import. Beside it, in
// the same run, its floors: the same calls after a change notice that changed nothing,
// and a bare pass gathering the map's site nodes; and the list as the state built it
// before it pointed into the graph (every topic's live site nodes and their pages
// copied, then the last list freed). Goal: no turn over 50 ms.

#include "Models/MindmapGraph.h"
#include "Platform/ManualScheduler.h"
#include "Platform/Scheduler.h"
#include "App/Canvas/CanvasPositionSource.h"
#include "App/Canvas/MindmapCanvasState.h"
#include "App/Canvas/PositionCache.h"

#include "FrameSpread.h"
#include "SyntheticTopics.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace ombrel;

namespace {

constexpr int kRuns = 30;
constexpr double kGoalTurnMs = 50.0;

double millisecondsOf(const std::function<void()>& work) {
    const auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

/// What a frame asks of the canvas state before it draws.
std::size_t askAsAFrameDoes(MindmapCanvasState& state) {
    std::size_t nodes = 0;
    for (const TopicTuple& t : state.visibleTopics()) nodes += t.siteNodes.size();
    (void)state.structureHash();
    (void)state.topicScales();
    return nodes;
}

void print(const char* what, const std::vector<double>& times) {
    const bench::Spread s = bench::spreadOf(times);
    std::printf("    %-52s %7.2f / %7.2f ms (median / p95; longest %.2f)\n", what, s.median, s.p95, s.longest);
}

}  // namespace

int main() {
    platform::ManualScheduler scheduler;
    platform::Scheduler::setMain(&scheduler);
    int status = 0;
    {
        MindmapGraph graph;
        graph.setBranches(bench::syntheticHundredThousandPages());
        PositionCache cache;
        CanvasPositionSource source(cache, nullptr);
        MindmapCanvasState state(graph, scheduler, source);
        state.setCanvasSize({1200, 800});
        const std::size_t nodes = askAsAFrameDoes(state);

        std::vector<double> page, rename, added, unchanged, bare, copied;
        for (int i = 0; i < kRuns; ++i) {
            const std::size_t at = static_cast<std::size_t>(i * 37) % graph.branches().size();
            graph.editBranch(at, [i](Branch& b) {
                SiteNode& node = b.siteNodes[static_cast<std::size_t>(i) % b.siteNodes.size()];
                node.pages.emplace_back(*Url::parse("https://filed" + std::to_string(i) + ".example/"), "Filed");
            });
            page.push_back(millisecondsOf([&] { askAsAFrameDoes(state); }));
            graph.editBranch(at, [i](Branch& b) { b.name = "Renamed " + std::to_string(i); });
            rename.push_back(millisecondsOf([&] { askAsAFrameDoes(state); }));
            graph.editBranches([i](std::vector<Branch>& all) {
                Branch made("Added " + std::to_string(i), 1, i % 12, 0.01 * i);
                made.siteNodes.emplace_back(
                    std::vector<Page>{Page(*Url::parse("https://added" + std::to_string(i) + ".example/"), "Added")});
                all.push_back(std::move(made));
            });
            added.push_back(millisecondsOf([&] { askAsAFrameDoes(state); }));
            graph.sendChangeNotice();
            unchanged.push_back(millisecondsOf([&] { askAsAFrameDoes(state); }));
            bare.push_back(millisecondsOf([&] {
                std::vector<const SiteNode*> gathered;
                for (const Branch& b : graph.branches())
                    for (const SiteNode& s : b.siteNodes)
                        if (s.isLive()) gathered.push_back(&s);
                if (gathered.empty()) std::printf("nothing gathered\n");
            }));
            copied.push_back(millisecondsOf([&] {
                TopicTupleList list;
                for (const Branch& b : graph.branches())
                    if (b.mapId == graph.currentMapId.get() && b.isLive() && !b.isHidden) list.addLive(b);
                list.sortByLastInteraction();
            }));
        }
        std::vector<double> every = page;
        every.insert(every.end(), rename.begin(), rename.end());
        every.insert(every.end(), added.begin(), added.end());
        const double longest = bench::spreadOf(every).longest;
        std::printf("canvas topics after a change of one topic, 100,000 pages (%zu site nodes drawn), %d runs: "
                    "longest %.2f ms (goal: no turn over %.0f ms%s)\n",
                    nodes, kRuns, longest, kGoalTurnMs, longest > kGoalTurnMs ? "  ** OVER **" : "");
        print("a page filed into a site node", page);
        print("a topic renamed", rename);
        print("a topic added", added);
        print("floor: a change notice, nothing changed", unchanged);
        print("floor: a bare pass gathering the site nodes", bare);
        print("a list copying every topic's records (comparison)", copied);
        std::fflush(stdout);
        status = longest > kGoalTurnMs ? 1 : 0;
        scheduler.runUntilIdle();
    }
    platform::Scheduler::setMain(nullptr);
    return status;
}
