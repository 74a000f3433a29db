// Importing 1,000 bookmarks into the map of 2,000 topics and 100,000 pages, as the
// wizard does with "Into" set to that map: a Chromium profile's bookmarks file (20
// folders of 50, ten of them named as topics of the map, 50 links the map holds
// already) read, planned against the map and merged into it, the rows written by the
// map's store. Timed whole and turn by turn of the main loop, with the resident memory
// before, at its peak and after; beside it, the floor measured in the same run: the
// same links imported as a new map. The link checks are off (the sources screen's
// "Check each link first"), so the figure is the merge's own.
//
//   build/bench/import/ombrel_import_merge_bench [topics]   (2,000 topics of 50 pages: 100,000)

#include "Database/MapRepository.h"
#include "Models/ImportPlan.h"
#include "Models/MindmapGraph.h"
#include "Services/Import/BrowserDetector.h"
#include "ViewModels/Import/BrowserImportPipeline.h"
#include "ViewModels/Import/ProgramImportSteps.h"

#include "ChromiumProfileFile.h"

#include "../MainLoopBenchWorld.h"
#include "../MainLoopRun.h"
#include "../ResidentMemory.h"
#include "../SyntheticTopics.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace ombrel;

namespace {

constexpr int kFolders = 20;
constexpr int kLinksPerFolder = 50;
constexpr double kGoalSeconds = 10.0;
constexpr double kGoalMiB = 300.0;
constexpr double kGoalTurnMillis = 50.0;

/// Folders 0, 2, 4 … are named as topics of the map; each holds 50 links, the first
/// folder's being pages the map holds already.
BrowserDetector::Home chromiumHome(const fs::path& home) {
    std::vector<bench::BookmarkFolder> folders;
    for (int f = 0; f < kFolders; ++f) {
        bench::BookmarkFolder folder{f % 2 == 0 ? "Topic " + std::to_string(f * 97) : "Folder " + std::to_string(f), {}};
        for (int i = 0; i < kLinksPerFolder; ++i)
            folder.links.emplace_back("Link " + std::to_string(i),
                                      f == 0 ? "https://site" + std::to_string(i) + "-0.example/"
                                             : "https://imported" + std::to_string(f) + "-" + std::to_string(i % 10) +
                                                   ".example/page/" + std::to_string(i));
        folders.push_back(std::move(folder));
    }
    return bench::chromiumProfileHome(home, folders);
}

struct Measured {
    bench::MainLoopRun loop;
    double before = 0;
    double peak = 0;
    double after = 0;
    std::size_t liveTopics = 0;
    std::size_t livePages = 0;
    bool ok = false;
};

std::pair<std::size_t, std::size_t> liveCounts(const MindmapGraph& graph, std::int64_t mapId) {
    std::size_t topics = 0, pages = 0;
    for (const auto& branch : graph.branches()) {
        if (branch.mapId != mapId || branch.deletedAt) continue;
        ++topics;
        for (const auto& node : branch.siteNodes)
            if (!node.deletedAt)
                for (const auto& page : node.pages) pages += page.deletedAt ? 0 : 1;
    }
    return {topics, pages};
}

/// The import into map 1 (`merge`) or into a new map, from the Import button to the
/// written rows.
Measured importOnce(bench::MainLoopBenchWorld& world, const BrowserDetector::Home& home, const std::string& name,
                    bool merge, int topics) {
    auto db = world.migratedDatabase(name + ".db");
    MindmapGraph::Environment graphEnvironment;
    graphEnvironment.database = db.get();
    auto graph = std::make_unique<MindmapGraph>(graphEnvironment);
    graph->maps.set(db::MapRepository(*db).findAll());
    graph->setBranches(bench::syntheticMapOfPages(topics));
    graph->flushPendingSave();  // the map as stored, as after a start

    ProgramImportSteps steps(ProgramImportSteps::Environment{[] { return nullptr; }, nullptr});
    BrowserImportPipeline::Environment environment;
    environment.graph = graph.get();
    environment.steps = &steps;
    environment.writer.graph = graph.get();
    BrowserImportPipeline pipeline(std::move(environment));
    steps.setProgress(&pipeline.progress());
    const auto detected = BrowserDetector::detect(home);
    std::map<BrowserSource, ImportSourceSelection> selections;
    for (const auto& browser : detected) selections[browser.source] = ImportSourceSelection{};
    const ImportPreparationOptions options{false, false, false};
    const std::optional<std::int64_t> target = merge ? std::optional<std::int64_t>(1) : std::nullopt;

    Measured measured;
    measured.before = bench::residentMiB();
    bench::resetPeakResident();
    std::optional<bool> done;
    measured.loop = bench::runOnTheMainLoop(
        world.manual, world.timing,
        [&] {
            platform::spawn([&]() -> platform::Task<void> {
                auto preparing = pipeline.prepare(selections, detected, options, "Imported", target);
                ImportPreparation prepared = co_await preparing;
                if (!prepared.plan) {
                    done = false;
                    co_return;
                }
                std::optional<ImportOutcome> outcome;
                if (merge) {
                    auto merging = pipeline.mergeAndPersist(std::move(*prepared.plan), 1, false);
                    outcome = co_await merging;
                } else {
                    auto building = pipeline.buildAndPersist(std::move(*prepared.plan), false);
                    outcome = co_await building;
                }
                done = outcome.has_value();
            });
        },
        [&] { return done.has_value(); });
    measured.peak = bench::peakResidentMiB();
    graph->waitForSaveWorker();
    measured.ok = *done;
    std::tie(measured.liveTopics, measured.livePages) = liveCounts(*graph, 1);
    graph.reset();
    db.reset();
    measured.after = bench::residentMiB();
    return measured;
}

void print(const char* what, const Measured& m) {
    std::printf("%-40s %7.2f s, longest main-loop turn %6.1f ms (%.1f ms of processor; turn %zu of %zu); resident "
                "%.0f MiB before, peak %.0f MiB (+%.0f), %.0f MiB after; map 1: %zu live topics, %zu live pages%s\n",
                what, m.loop.millis / 1000.0, m.loop.longestTurn, m.loop.longestTurnCpu, m.loop.longestTurnIndex + 1,
                m.loop.turns, m.before, m.peak, m.peak - m.before, m.after, m.liveTopics, m.livePages,
                m.ok ? "" : " (FAILED)");
}

}  // namespace

int main(int argc, char** argv) {
    const int topics = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    bench::MainLoopBenchWorld world("ombrel-import-merge-bench");
    ::setenv("XDG_DATA_HOME", (world.folder / "data").c_str(), 1);
    const auto home = chromiumHome(world.folder / "home");
    std::printf("Importing %d bookmarks into a map of %d topics and %d pages\n", kFolders * kLinksPerFolder, topics,
                topics * 50);
    const Measured merged = importOnce(world, home, "merge", true, topics);
    const Measured floor = importOnce(world, home, "floor", false, topics);
    print("merged into the map (the import)", merged);
    print("made a new map of them (floor)", floor);
    const double added = merged.peak - merged.before;
    const bool met = merged.ok && merged.loop.millis / 1000.0 <= kGoalSeconds && added <= kGoalMiB &&
                     merged.loop.longestTurn <= kGoalTurnMillis;
    std::printf("goal: <= %.0f s, +%.0f MiB, no turn over %.0f ms; merged in %.2f s (%.1f x the floor), +%.0f MiB, "
                "longest turn %.1f ms: %s\n",
                kGoalSeconds, kGoalMiB, kGoalTurnMillis, merged.loop.millis / 1000.0,
                floor.loop.millis > 0 ? merged.loop.millis / floor.loop.millis : 0.0, added, merged.loop.longestTurn,
                met ? "met" : "NOT met");
    return merged.ok && floor.ok ? 0 : 1;
}
