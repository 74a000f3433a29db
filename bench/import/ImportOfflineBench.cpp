// An import of 100,000 bookmarks with no network, as the wizard's Import runs it: a
// Chromium profile's bookmarks file (500 folders of 200 links on 20,000 sites) read on
// the import's thread, every link checked through the program's HTTP client, organised
// by the deterministic road and cleaned up, until the plan is ready for review. Timed
// whole and turn by turn of the main loop, with the resident memory before, at its peak
// and after; beside it, the floor measured in the same run: the same import with the
// link checks skipped (the sources screen's "Check each link" off).
//
// Offline means no name can be looked up: `make bench` runs this in a network namespace
// of its own (`unshare -rn`); run elsewhere, the program says what it found.
//
//   build/bench/import/ombrel_import_offline_bench [links]

#include "Models/ImportPlan.h"
#include "Services/Import/BrowserDetector.h"
#include "ViewModels/Import/BrowserImportPipeline.h"
#include "ViewModels/Import/ProgramImportSteps.h"

#include "ChromiumProfileFile.h"

#include "../MainLoopBenchWorld.h"
#include "../MainLoopRun.h"
#include "../ResidentMemory.h"

#include <netdb.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace ombrel;

namespace {

constexpr int kLinksPerFolder = 200;
constexpr int kLinksPerSite = 5;
constexpr double kGoalSeconds = 120.0;
constexpr double kGoalMiB = 300.0;

/// A Chromium profile under `home` whose bookmarks bar holds `links` bookmarks in folders
/// of 200, five to a site.
BrowserDetector::Home chromiumHome(const fs::path& home, int links) {
    std::vector<bench::BookmarkFolder> folders;
    for (int start = 0; start < links; start += kLinksPerFolder) {
        bench::BookmarkFolder folder{"Folder " + std::to_string(start / kLinksPerFolder), {}};
        for (int i = start; i < std::min(links, start + kLinksPerFolder); ++i) {
            const std::string host = "site" + std::to_string(i / kLinksPerSite) + ".example";
            folder.links.emplace_back("Article " + std::to_string(i) + " on " + host,
                                      "https://" + host + "/articles/" + std::to_string(i));
        }
        folders.push_back(std::move(folder));
    }
    return bench::chromiumProfileHome(home, folders);
}

bool namesResolve() {
    addrinfo* found = nullptr;
    const int failed = ::getaddrinfo("example.com", "443", nullptr, &found);
    if (found) ::freeaddrinfo(found);
    return failed == 0;
}

struct ImportRun {
    bench::MainLoopRun loop;
    double before = 0;
    double peak = 0;
    double after = 0;
    std::size_t topics = 0;
    std::size_t pages = 0;
};

ImportRun prepareOnce(bench::MainLoopBenchWorld& world, const BrowserDetector::Home& home, bool checkLinks) {
    ImportRun run;
    ProgramImportSteps steps(ProgramImportSteps::Environment{[] { return nullptr; }, nullptr});
    BrowserImportPipeline::Environment environment;
    environment.steps = &steps;
    BrowserImportPipeline pipeline(std::move(environment));
    steps.setProgress(&pipeline.progress());
    const auto detected = BrowserDetector::detect(home);
    std::map<BrowserSource, ImportSourceSelection> selections;
    for (const auto& browser : detected) selections[browser.source] = ImportSourceSelection{};
    ImportPreparationOptions options;
    options.useAI = false;
    options.checkLinks = checkLinks;
    run.before = bench::residentMiB();
    bench::resetPeakResident();
    std::optional<ImportPreparation> prepared;
    run.loop = bench::runOnTheMainLoop(
        world.manual, world.timing,
        [&] {
            platform::spawn([&]() -> platform::Task<void> {
                auto preparing = pipeline.prepare(selections, detected, options, "Imported", std::nullopt);
                prepared = co_await preparing;
            });
        },
        [&] { return prepared.has_value(); });
    run.peak = bench::peakResidentMiB();
    if (prepared->plan) {
        run.topics = prepared->plan->topics.size();
        for (const auto& topic : prepared->plan->topics) run.pages += import_plan::pageCount(topic);
    }
    prepared.reset();
    run.after = bench::residentMiB();
    return run;
}

void print(const char* what, const ImportRun& run) {
    std::printf("%-36s %8.1f s, longest main-loop turn %6.1f ms (%.1f ms of processor; %zu turns); resident "
                "%.0f MiB before, peak %.0f MiB (+%.0f), %.0f MiB after; plan of %zu topics, %zu pages\n",
                what, run.loop.millis / 1000.0, run.loop.longestTurn, run.loop.longestTurnCpu, run.loop.turns,
                run.before, run.peak, run.peak - run.before, run.after, run.topics, run.pages);
}

}  // namespace

int main(int argc, char** argv) {
    const int links = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    bench::MainLoopBenchWorld world("ombrel-import-offline-bench");
    // The sentence model and every other data file are looked for in the bench's folder.
    ::setenv("XDG_DATA_HOME", (world.folder / "data").c_str(), 1);
    const auto home = chromiumHome(world.folder / "home", links);
    std::printf("An import of %d bookmarks with no network (%s)\n", links,
                namesResolve() ? "names DO resolve here: this is not an offline run"
                               : "no name resolves: offline");
    // The import first, in a process that has done nothing else yet.
    const ImportRun checked = prepareOnce(world, home, true);
    const ImportRun floor = prepareOnce(world, home, false);
    print("links checked (the import)", checked);
    print("links not checked (floor)", floor);
    std::printf("goal: %.0f s and +%.0f MiB for 100,000 links; checked %.1f s (%.1f x the floor), +%.0f MiB: %s\n",
                kGoalSeconds, kGoalMiB, checked.loop.millis / 1000.0,
                floor.loop.millis > 0 ? checked.loop.millis / floor.loop.millis : 0.0, checked.peak - checked.before,
                checked.loop.millis / 1000.0 <= kGoalSeconds && checked.peak - checked.before <= kGoalMiB ? "met"
                                                                                                      : "NOT met");
    return 0;
}
