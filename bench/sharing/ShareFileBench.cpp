// A share file of a map of 2,000 topics and 100,000 pages, written as "Save as File"
// writes it (the bundle built, zipped and written on the export worker) and read back
// as opening the file and importing it into a new map do (read on the import worker,
// the map built and saved), each timed whole and turn by turn of the main loop; beside
// them, the floor measured in the same run: the `zip` tool deflating the same entries.

#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Database/MindmapStore.h"
#include "Models/MindmapGraph.h"
#include "Platform/DefaultsStore.h"
#include "Platform/ManualScheduler.h"
#include "Platform/ZipArchive.h"
#include "Sharing/ImportCoordinator.h"
#include "Sharing/ShareBundleBuilder.h"
#include "Sharing/ShareBundleReader.h"
#include "Sharing/ShareBundleWriter.h"
#include "Sharing/ShareImporter.h"
#include "ViewModels/Sharing/SharingViewModel.h"

#include "../SyntheticTopics.h"
#include "../MainLoopBenchWorld.h"
#include "../MainLoopRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace fs = std::filesystem;
using namespace ombrel;
using Clock = std::chrono::steady_clock;

namespace {

// Each run writes, opens and imports anew. The summary keeps the fastest write, the fastest
// open-and-import pair and the fastest floor, but the longest main-loop turn of all the runs.
constexpr int kRuns = 3;

using Timed = bench::MainLoopRun;

Timed onTheMainLoop(platform::ManualScheduler& manual, bench::TimingScheduler& timing, const std::function<void()>& start,
                    const std::function<bool()>& done) {
    return bench::runOnTheMainLoop(manual, timing, start, done);
}

// Returns the milliseconds `zip` took, or -1 when either tool exits with an error. Unpacking
// happens before the clock starts, so only the deflating and the start of its shell are timed.
double zipFloorMillis(const fs::path& share, const fs::path& folder) {
    // The entries of the share, unpacked as they are, deflated again by `zip`.
    const auto unpacked = folder / "unpacked";
    fs::create_directories(unpacked);
    // Kept beside the unpacked folder, not in it: `zip -r .` would otherwise meet its own output
    // among the entries.
    const std::string archive = (folder / "floor.zip").string();
    if (std::system(("cd '" + unpacked.string() + "' && unzip -q -o '" + share.string() + "'").c_str()) != 0) return -1;
    // `zip` adds to an archive that already exists, so one left behind would change the work being
    // timed. Removing a file that is not there is no error.
    fs::remove(archive);
    const auto begun = Clock::now();
    if (std::system(("cd '" + unpacked.string() + "' && zip -q -r '" + archive + "' .").c_str()) != 0) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
}

// Wall time of `work` on the calling thread. Results leave through the variables the callable
// captures, so those have to be declared before the call.
double millisOf(const std::function<void()>& work) {
    const auto begun = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
}

/// The steps of writing and reading the share, each timed on its own (once, on this
/// thread), so a change shows where it counts.
void printPhases(const std::vector<Branch>& branches, const Map& map) {
    // No link gets an image and every address passes through unchanged, so the phases measure the
    // map's records and text alone.
    const auto noImage = [](const Url&) { return std::optional<std::pair<std::string, std::string>>(); };
    const auto keep = [](const Url& url) { return std::optional(url); };
    std::vector<Branch> copy;
    // Copied apart from the build, so that the cost of duplicating every topic shows as a figure
    // of its own.
    const double copied = millisOf([&] { copy = branches; });
    sharing::ShareBundle bundle;
    const double built = millisOf(
        [&] { bundle = sharing::ShareBundleBuilder::buildMap(map, copy, false, "bench", Date::now(), noImage, keep); });
    std::string text;
    // Encoding and digest are run again here on the finished payload. The printed line gives them
    // as parts of the build time, so they must not be added to it.
    const double encoded = millisOf([&] { text = bundle.mapPayload->shareText(); });
    const double digest = millisOf([&] { (void)sharing::payloadDigest(text); });
    std::string archive;
    const double zipped = millisOf([&] { archive = sharing::ShareBundleWriter::write(bundle); });
    std::string payload;
    // The archive is still a string in memory, so no disk time enters this or the later read
    // figures.
    const double unzipped = millisOf([&] { payload = platform::ZipArchive::open(archive)->extract("payload.json"); });
    nlohmann::json parsed;
    const double parsedMillis = millisOf([&] { parsed = nlohmann::json::parse(payload); });
    sharing::MapPayload decoded;
    const double decodedMillis = millisOf([&] { decoded = sharing::MapPayload::fromJson(parsed); });
    sharing::ShareBundle read;
    // The whole read, with unzipping, parsing and decoding done over again inside it; the three
    // figures before it explain this one and do not add to it.
    const double readMillis = millisOf([&] { read = sharing::ShareBundleReader::read(archive); });
    const double prepared = millisOf([&] { (void)sharing::ShareImporter::prepare(read); });
    std::printf("phases: copy of every topic %.0f ms; bundle built %.0f ms (of it: payload text %.0f ms, %.1f MB, "
                "digest %.0f); archive written %.0f ms; read whole %.0f ms (of it: unzipped %.0f, parsed %.0f, "
                "records %.0f); import prepared %.0f ms\n",
                copied, built, encoded, static_cast<double>(text.size()) / 1e6, digest, zipped, readMillis, unzipped, parsedMillis, decodedMillis,
                prepared);
}

}  // namespace

int main() {
    bench::MainLoopBenchWorld world("ombrel-share-file-bench");
    const fs::path& folder = world.folder;
    platform::ManualScheduler& manual = world.manual;
    bench::TimingScheduler& timing = world.timing;
    platform::DefaultsStore& defaults = *world.defaults;

    const auto branches = bench::syntheticHundredThousandPages();
    Map map;
    map.id = 1;
    map.name = "Everything";
    std::printf("A share file of a map of %zu topics and 100,000 pages (%d runs, best)\n", branches.size(), kRuns);

    // Starting values no real run reaches, so the first run replaces them.
    Timed bestWrite{1e12}, bestOpen{1e12}, bestImport{1e12};
    double worstTurn = 0, bestFloor = 1e12;
    std::uintmax_t size = 0;
    for (int run = 0; run < kRuns; ++run) {
        const auto share = folder / ("map-" + std::to_string(run) + ".ombrelshare");
        SharingViewModel::Environment env;
        // The view model is handed a pointer, not a copy, so `branches` has to outlive it; it
        // does, being declared outside the loop.
        env.branches = [&branches] { return &branches; };
        env.imageLoader = [](const Url&) { return std::optional<std::pair<std::string, std::string>>(); };
        env.defaults = &defaults;
        auto sharing = std::make_unique<SharingViewModel>(env);
        sharing->begin(map);
        // Success and error both end the wait, so a failed write still reaches the check below,
        // which tells the two apart.
        const auto write = onTheMainLoop(
            manual, timing, [&] { platform::spawn(sharing->saveAsFile(share)); },
            [&] { return sharing->state.get().kind == SharingViewModel::ExportState::Kind::success ||
                         sharing->state.get().kind == SharingViewModel::ExportState::Kind::error; });
        if (sharing->state.get().kind != SharingViewModel::ExportState::Kind::success) {
            std::fprintf(stderr, "the share file was not written: %s\n", sharing->state.get().message.c_str());
            return 1;
        }
        sharing.reset();
        // Overwritten by each run; the summary shows the size of the last share written.
        size = fs::file_size(share);

        // Read back: opened (the import sheet's bundle), then imported as a new map.
        auto db = world.migratedDatabase("import-" + std::to_string(run) + ".db");
        // The graph works on a database made for this run, so the page count checked below is that
        // of this import alone.
        MindmapGraph::Environment graphEnv;
        graphEnv.database = db.get();
        auto graph = std::make_unique<MindmapGraph>(graphEnv);
        sharing::ImportCoordinator::Environment importEnv;
        importEnv.graph = [&graph] { return graph.get(); };
        // No image is reported as present and saving one does nothing, so image storage adds no
        // time to the import.
        importEnv.hasHeroImage = [](const Url&) { return false; };
        importEnv.saveHeroImage = [](const Url&, const std::string&) {};
        auto importer = std::make_unique<sharing::ImportCoordinator>(importEnv);
        bool opened = false;
        const auto open = onTheMainLoop(
            manual, timing,
            [&] {
                platform::spawn([&]() -> platform::Task<void> {
                    auto opening = importer->openBundle(share);
                    co_await opening;
                    // Says only that opening has ended, not that it worked; whether there is a
                    // bundle is checked after the loop.
                    opened = true;
                });
            },
            [&] { return opened; });
        // Held, as the import sheet holds it, until the import lets go of it.
        auto bundle = importer->pendingBundle.get();
        if (!bundle) {
            std::fprintf(stderr, "the share file was not read\n");
            return 1;
        }
        // Empty while the import runs, which is what the wait tests; once filled, its value tells
        // whether the import succeeded.
        std::optional<bool> imported;
        const auto import = onTheMainLoop(
            manual, timing,
            [&] {
                platform::spawn([&]() -> platform::Task<void> {
                    auto importing = importer->run(std::move(bundle), false, "");
                    imported = co_await importing;
                });
            },
            [&] { return imported.has_value(); });
        std::size_t pages = 0;
        for (const auto& b : graph->branches())
            for (const auto& n : b.siteNodes) pages += n.pages.size();
        // A partial import would give a flattering time, so anything but the full count ends the
        // bench with status 1 before this run's figures are printed.
        if (!*imported || pages != 100'000) {
            std::fprintf(stderr, "the share was not imported whole (%zu pages)\n", pages);
            return 1;
        }
        // Taken down in reverse order of use: the importer reaches the graph through its callback,
        // and the graph holds a raw pointer to the database.
        importer.reset();
        graph.reset();
        db.reset();

        const double floor = zipFloorMillis(share, folder / ("floor-" + std::to_string(run)));
        // The turn index counts from zero, hence the one added: index 4 of 12 turns prints as
        // "turn 5 of 12".
        std::printf("  run %d: written in %.0f ms (longest main-loop turn %.1f ms, %.1f ms of processor); opened in "
                    "%.0f ms (%.1f ms, %.1f), imported in %.0f ms (%.1f ms, %.1f; turn %zu of %zu); zip of the same "
                    "entries %.0f ms\n",
                    run + 1, write.millis, write.longestTurn, write.longestTurnCpu, open.millis, open.longestTurn,
                    open.longestTurnCpu, import.millis, import.longestTurn, import.longestTurnCpu,
                    import.longestTurnIndex + 1, import.turns, floor);
        if (write.millis < bestWrite.millis) bestWrite = write;
        // Open and import are kept as a pair from one run. With 900 + 2000 ms and then 800 + 2200
        // ms, the first pair stays (2900 against 3000), although the second run opened faster.
        if (open.millis + import.millis < bestOpen.millis + bestImport.millis) {
            bestOpen = open;
            bestImport = import;
        }
        worstTurn = std::max({worstTurn, write.longestTurn, open.longestTurn, import.longestTurn});
        // A negative floor means a tool failed, and would otherwise win as the smallest.
        if (floor >= 0) bestFloor = std::min(bestFloor, floor);
    }
    // The goals are only printed: missing one leaves the exit status at 0, unlike a failed write,
    // read or import.
    std::printf("share file of %.1f MB: written in %.0f ms (goal <= 3000 ms), read back in %.0f ms (opened %.0f, "
                "imported %.0f; goal <= 5000 ms), longest main-loop turn %.1f ms (goal <= 50 ms)\n",
                static_cast<double>(size) / 1e6, bestWrite.millis, bestOpen.millis + bestImport.millis, bestOpen.millis,
                bestImport.millis, worstTurn);
    std::printf("floor, zip deflating the same entries: %.0f ms\n", bestFloor);
    // Run after the summary and outside the timed loops, so these long steps on the main thread do
    // not count towards the longest turn.
    printPhases(branches, map);
    return 0;
}
