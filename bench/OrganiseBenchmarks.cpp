// Organise on large maps: the outline an agent reads of a 100,000-page map beside one
// pass over the same records, a proposal of 500 moves tried on a 2,000-topic map and
// diffed, beside taking the snapshot it is tried on, and the longest turn of the main
// loop while the flow takes its snapshots and applies the commit on that map, beside the
// same work in one piece.

#include "SyntheticTopics.h"
#include "TimingScheduler.h"

#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Models/MindmapGraph.h"
#include "Models/OrganiseCommitApply.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/ManualScheduler.h"
#include "Services/Organise/OrganiseCommit.h"
#include "Services/Organise/OrganiseDiff.h"
#include "Services/Organise/OrganiseDigest.h"
#include "Services/Organise/OrganiseEngine.h"
#include "Services/Organise/OrganiseSnapshot.h"

#include "ViewModels/Organise/OrganiseFlow.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace ombrel {
namespace {

void BM_OrganiseDigest_100kPages(benchmark::State& state) {
    const auto branches = bench::syntheticHundredThousandPages();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto digest = organise_digest::build(branches, 1);
        bytes = digest.size();
        benchmark::DoNotOptimize(digest.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OrganiseDigest_100kPages)->Unit(benchmark::kMillisecond);

// The floor: one pass over the records the outline reads, each title and id touched.
void BM_OrganiseDigestFloor_OnePass_100kPages(benchmark::State& state) {
    const auto branches = bench::syntheticHundredThousandPages();
    for (auto _ : state) {
        std::size_t sum = 0;
        for (const auto& branch : branches) {
            sum += branch.name.size() + branch.id.bytes()[0];
            for (const auto& node : branch.siteNodes)
                for (const auto& page : node.pages) sum += page.title.size() + page.id.bytes()[0];
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_OrganiseDigestFloor_OnePass_100kPages)->Unit(benchmark::kMillisecond);

// 500 moves of site nodes and pages between the topics of a 2,000-topic map.
OrganiseProposal fiveHundredMoves(const std::vector<Branch>& branches) {
    OrganiseProposal proposal{"Tidy", "", {}};
    for (int i = 0; i < 250; ++i) {
        const auto& from = branches[static_cast<std::size_t>(i * 7)];
        const auto& to = branches[static_cast<std::size_t>(i * 7 + 3)];
        import_reorganizer::Move site;
        site.op = "moveSiteNode";
        site.siteNodeId = from.siteNodes[2].id.toString();
        site.toTopicId = to.id.toString();
        proposal.ops.push_back(site);
        import_reorganizer::Move page;
        page.op = "movePage";
        page.pageId = from.siteNodes[5].pages[1].id.toString();
        page.toTopicId = to.id.toString();
        proposal.ops.push_back(page);
    }
    return proposal;
}

void BM_OrganiseSimulateAndDiff_500Moves_2000Topics(benchmark::State& state) {
    const auto branches = bench::syntheticHundredThousandPages();
    const auto proposal = fiveHundredMoves(branches);
    const auto snapshot = std::make_shared<const OrganiseSnapshot>(OrganiseSnapshot::of(branches, 1));
    std::size_t moves = 0;
    for (auto _ : state) {
        const auto result = organise_engine::simulate(proposal, snapshot);
        const auto& simulation = std::get<OrganiseSimulation>(result);
        const auto diff = OrganiseDiff::of(simulation);
        moves = diff.moves.size();
        benchmark::DoNotOptimize(moves);
    }
    state.counters["move_rows"] = static_cast<double>(moves);
}
BENCHMARK(BM_OrganiseSimulateAndDiff_500Moves_2000Topics)->Unit(benchmark::kMillisecond);

// The floor: the snapshot the proposal is tried on, one copy of the map into a plan.
void BM_OrganiseSnapshotFloor_2000Topics(benchmark::State& state) {
    const auto branches = bench::syntheticHundredThousandPages();
    for (auto _ : state) {
        const auto snapshot = OrganiseSnapshot::of(branches, 1);
        benchmark::DoNotOptimize(snapshot.plan.topics.data());
    }
}
BENCHMARK(BM_OrganiseSnapshotFloor_2000Topics)->Unit(benchmark::kMillisecond);

// The flow on the 100,000-page map: the proposal's snapshot, and once approved the
// commit's snapshot and its application, each in slices of the main loop. Reports the
// longest turn of the main loop in each part beside the same work done in one piece
// (the snapshot taken whole; the slices of the application added up).
void BM_OrganiseFlowLongestMainLoopTurn_100kPages(benchmark::State& state) {
    namespace fs = std::filesystem;
    using Clock = std::chrono::steady_clock;
    auto millisSince = [](Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    platform::setLogQuietForTesting(true);
    const fs::path folder = fs::temp_directory_path() / ("ombrel-organise-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    platform::ManualScheduler manual;
    bench::TimingScheduler timing(manual);
    platform::Scheduler* previous = platform::Scheduler::hasMain() ? &platform::Scheduler::main() : nullptr;
    platform::Scheduler::setMain(&timing);
    platform::DefaultsStore defaults(folder / "defaults.json");
    platform::DefaultsStore::setStandardForTesting(&defaults);
    {
        db::DatabaseManager database(folder / "ombrel.db");
        database.open();
        db::DatabaseMigrations::run(database);
        auto branches = bench::syntheticHundredThousandPages();
        // The program places its topics on the wheel, from -pi to pi.
        for (auto& branch : branches) branch.angle = std::remainder(branch.angle, 2 * M_PI);
        const auto proposal = fiveHundredMoves(branches);

        double snapshotTurn = 0, commitSnapshotTurn = 0, applyTurn = 0, applyWhole = 0, snapshotWhole = 0;
        std::size_t applyTurns = 0;
        for (auto _ : state) {
            snapshotTurn = commitSnapshotTurn = applyTurn = applyWhole = 0;
            applyTurns = 0;
            state.PauseTiming();
            MindmapGraph::Environment env;
            env.database = &database;
            env.unpinnedTopicCap = [] { return std::int64_t{10}; };
            env.topicAgingEnabled = [] { return true; };
            env.dumpFile = folder / "dump.txt";
            auto graph = std::make_unique<MindmapGraph>(env);
            graph->setBranches(branches);
            graph->seedSaveCache(graph->branches());  // as a map read from the database is
            const auto wholeStart = Clock::now();
            benchmark::DoNotOptimize(OrganiseSnapshot::of(graph->branches(), 1).plan.topics.data());
            snapshotWhole = millisSince(wholeStart);
            OrganiseApprovalCoordinator coordinator;
            OrganiseScopeRegistry scopes;
            bool commitStarted = false, applying = false;
            OrganiseFlow flow(OrganiseFlow::Environment{[&] { return graph.get(); }, {}, [] { return false; },
                                                        &coordinator, &scopes, std::chrono::microseconds{4000},
                                                        [&](OrganiseFlow::Slicing slicing) {
                                                            if (!commitStarted || applying ||
                                                                slicing != OrganiseFlow::Slicing::commit)
                                                                return;
                                                            // The turns so far took the commit's snapshot.
                                                            for (double ms : timing.takeStepMillis())
                                                                commitSnapshotTurn = std::max(commitSnapshotTurn, ms);
                                                            applying = true;
                                                        }});
            state.ResumeTiming();

            // Turns the main loop until `done`, the longest turn (a slice) kept.
            auto turnUntil = [&](const std::function<bool()>& done, double& longest) {
                do {
                    manual.runUntilIdle();
                    for (double ms : timing.takeStepMillis()) longest = std::max(longest, ms);
                } while (!done() && manual.waitForPosted(60.0));
            };
            nlohmann::json answer;
            bool answered = false;
            timing.takeStepMillis();
            const auto start = Clock::now();
            platform::spawn([&]() -> platform::Task<void> {
                auto asked = flow.propose(proposal, "bench", std::nullopt);
                answer = co_await asked;
                answered = true;
            });
            snapshotTurn = millisSince(start);  // the first slice runs in the call
            turnUntil([&] { return answered || coordinator.pending().has_value(); }, snapshotTurn);
            if (!coordinator.pending()) {
                state.SkipWithError(("the proposal was not put to the user: " + answer.dump()).c_str());
                break;
            }
            commitStarted = true;
            const auto approved = Clock::now();
            coordinator.resolve(OrganiseVerdict::approved);
            commitSnapshotTurn = millisSince(approved);
            // The commit's snapshot slices, then its application's.
            do {
                manual.runUntilIdle();
                for (double ms : timing.takeStepMillis()) {
                    if (!applying) {
                        commitSnapshotTurn = std::max(commitSnapshotTurn, ms);
                        continue;
                    }
                    applyTurn = std::max(applyTurn, ms);
                    applyWhole += ms;
                    ++applyTurns;
                }
            } while (!answered && manual.waitForPosted(60.0));
            if (answer.value("status", "") != "approved") {
                state.SkipWithError(("the commit was refused: " + answer.dump()).c_str());
                break;
            }
            state.PauseTiming();
            graph.reset();
            manual.runUntilIdle();
            state.ResumeTiming();
        }
        state.counters["snapshot_longest_turn_ms"] = std::max(snapshotTurn, commitSnapshotTurn);
        state.counters["snapshot_whole_ms"] = snapshotWhole;
        state.counters["apply_longest_turn_ms"] = applyTurn;
        state.counters["apply_whole_ms"] = applyWhole;
        std::printf("Organise on the 100,000-page map: longest main-loop turn %.2f ms taking the review's snapshot, "
                    "%.2f ms the commit's (in one piece: %.1f ms), %.2f ms applying the commit over %zu turns (in "
                    "one piece: %.1f ms); limit 16 ms\n",
                    snapshotTurn, commitSnapshotTurn, snapshotWhole, applyTurn, applyTurns, applyWhole);
    }
    platform::DefaultsStore::setStandardForTesting(nullptr);
    platform::Scheduler::setMain(previous);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_OrganiseFlowLongestMainLoopTurn_100kPages)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace ombrel
