// Building a new map of 10,000 imported links, as the wizard's Create Map does (the
// records built, added to the graph, written by the map's store, the map shown), timing
// the whole and every turn of the main loop on the way; beside it, the floor measured
// in the same run: the store writing the same records in one save, on a file of its own.

#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Database/MindmapStore.h"
#include "Models/MindmapGraph.h"
#include "Platform/DefaultsStore.h"
#include "Platform/ManualScheduler.h"
#include "Services/Import/ImportMapBuilder.h"
#include "ViewModels/Import/ImportMapWriter.h"

#include "../MainLoopBenchWorld.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace ombrel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTopics = 8;
constexpr int kSubtopicsPerTopic = 5;
constexpr int kSitesPerSubtopic = 10;
constexpr int kPagesPerSite = 25;  // 8 × 5 × 10 × 25 = 10,000 links
constexpr int kRuns = 3;

ImportPlan tenThousandLinks() {
    ImportPlan plan{"Imported", {}};
    int n = 0;
    for (int t = 0; t < kTopics; ++t) {
        PlanTopic topic{"Topic " + std::to_string(t), {}, {}, false, std::nullopt};
        for (int s = 0; s < kSubtopicsPerTopic; ++s) {
            PlanSubtopic sub{"Subtopic " + std::to_string(s), {}, {}, std::nullopt};
            for (int w = 0; w < kSitesPerSubtopic; ++w) {
                const std::string host = "site" + std::to_string(t) + "-" + std::to_string(s) + "-" +
                                         std::to_string(w) + ".example";
                PlanSiteNode node{host, {}, std::nullopt};
                for (int p = 0; p < kPagesPerSite; ++p, ++n)
                    node.pages.push_back({*Url::parse("https://" + host + "/page/" + std::to_string(p)),
                                          "Page " + std::to_string(n), std::string("About page ") + std::to_string(n),
                                          std::nullopt});
                sub.siteNodes.push_back(std::move(node));
            }
            topic.subtopics.push_back(std::move(sub));
        }
        plan.topics.push_back(std::move(topic));
    }
    return plan;
}


}  // namespace

int main() {
    bench::MainLoopBenchWorld world("ombrel-import-build-bench");
    platform::ManualScheduler& manual = world.manual;
    bench::TimingScheduler& timing = world.timing;
    const ImportPlan plan = tenThousandLinks();

    std::printf("Building a new map of %d links (%d runs, best)\n", kTopics * kSubtopicsPerTopic * kSitesPerSubtopic * kPagesPerSite, kRuns);
    double bestBuild = 1e9, worstTurn = 0, bestFloor = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        // The import.
        auto db = world.migratedDatabase("import-" + std::to_string(run) + ".db");
        MindmapGraph::Environment env;
        env.database = db.get();
        auto graph = std::make_unique<MindmapGraph>(env);
        ImportMapWriter writer(ImportMapWriter::Environment{graph.get(), [] { return Date::now(); }});
        (void)timing.takeStepMillis();
        bool done = false;
        const auto start = Clock::now();
        // Started from a turn of the main loop, as the wizard's button does, so that
        // the building up to the save is timed as a turn too.
        timing.post([&] {
            platform::spawn([&]() -> platform::Task<void> {
                auto building = writer.buildNewMap(plan, false);
                const auto outcome = co_await building;
                if (!outcome) std::fprintf(stderr, "the map was not built\n");
                done = true;
            });
        });
        while (!done) {
            manual.runUntilIdle();
            if (!done) manual.waitForPosted(60.0);
        }
        const double buildMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const auto steps = timing.takeStepMillis();
        const double turn = steps.empty() ? 0 : *std::max_element(steps.begin(), steps.end());
        bestBuild = std::min(bestBuild, buildMs);
        worstTurn = std::max(worstTurn, turn);
        graph.reset();

        // The floor: the same records written by the store in one save.
        auto floorDb = world.migratedDatabase("floor-" + std::to_string(run) + ".db");
        auto store = makeDefaultMindmapPersistence(floorDb.get());
        Map map;
        map.name = "Floor";
        map.dataStoreId = Uuid::random();
        const auto id = store->insertMap(map);
        auto branches = import_map_builder::build(plan, id.id.value_or(2)).branches;
        const auto floorStart = Clock::now();
        (void)store->saveNow(std::move(branches), Point{});
        const double floorMs = std::chrono::duration<double, std::milli>(Clock::now() - floorStart).count();
        bestFloor = std::min(bestFloor, floorMs);
        store.reset();
        std::printf("  run %d: built and shown in %.0f ms (longest main-loop turn %.1f ms, %zu turns); "
                    "floor %.0f ms\n",
                    run + 1, buildMs, turn, steps.size(), floorMs);
    }
    std::printf("new map of 10,000 links: %.0f ms (goal <= 2000 ms), longest main-loop turn %.1f ms (goal <= 50 ms)\n",
                bestBuild, worstTurn);
    std::printf("floor, the store's one save of the same records: %.0f ms\n", bestFloor);
    return 0;
}
