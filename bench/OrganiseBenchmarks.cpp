// Organise on large maps: the outline an agent reads of a 100,000-page map beside one
// pass over the same records, and a proposal of 500 moves tried on a 2,000-topic map and
// diffed, beside taking the snapshot it is tried on.

#include "SyntheticTopics.h"

#include "Services/Organise/OrganiseDiff.h"
#include "Services/Organise/OrganiseDigest.h"
#include "Services/Organise/OrganiseEngine.h"
#include "Services/Organise/OrganiseSnapshot.h"

#include <benchmark/benchmark.h>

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
    const auto snapshot = OrganiseSnapshot::of(branches, 1);
    std::size_t moves = 0;
    for (auto _ : state) {
        const auto result = organise_engine::simulate(proposal, snapshot);
        const auto& simulation = std::get<OrganiseSimulation>(result);
        const auto diff = OrganiseDiff::compute(simulation.before, simulation.after);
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

}  // namespace
}  // namespace ombrel
