#include "ViewModels/Organise/OrganiseFlow.h"

#include "MCP/MCPSession.h"
#include "Models/MindmapGraph.h"
#include "Models/OrganiseCommitApply.h"
#include "Services/Organise/OrganiseCommit.h"
#include "Services/Organise/OrganiseEngine.h"
#include "Services/Organise/OrganiseSnapshot.h"

namespace ombrel {

namespace {

using json = nlohmann::json;

constexpr int kInvalidLimit = 4;
constexpr int kViolationLimit = 3;
const char* const kMapChanged = "map changed during review \xE2\x80\x94 re-read and re-propose";

json invalid(std::vector<std::string> errors) { return {{"status", "invalid"}, {"errors", std::move(errors)}}; }
json rejected(std::string note) { return {{"status", "rejected"}, {"note", std::move(note)}}; }

std::unordered_map<Uuid, std::string> namesOf(const OrganiseSnapshot& snapshot) {
    std::unordered_map<Uuid, std::string> names;
    for (const auto& [id, meta] : snapshot.branchMeta) names[id] = meta.name;
    return names;
}

// What trying a proposal out gives: the failure's messages, or the simulation and its diff.
struct Analysis {
    std::optional<OrganiseValidationErrors> errors;
    OrganiseSimulation simulation;
    OrganiseDiff diff;
};

Analysis analyse(const OrganiseProposal& proposal, const OrganiseSnapshot& snapshot) {
    Analysis analysis;
    auto simulated = organise_engine::simulate(proposal, snapshot);
    if (auto* errors = std::get_if<OrganiseValidationErrors>(&simulated)) {
        analysis.errors = std::move(*errors);
        return analysis;
    }
    analysis.simulation = std::get<OrganiseSimulation>(std::move(simulated));
    analysis.diff = OrganiseDiff::compute(analysis.simulation.before, analysis.simulation.after);
    return analysis;
}

OrganiseSnapshot snapshotOf(const MindmapGraph* graph) {
    if (!graph) return OrganiseSnapshot{};
    return OrganiseSnapshot::of(graph->branches(), graph->currentMapId.get());
}

}  // namespace

OrganiseFlow::OrganiseFlow(Environment environment) : env_(std::move(environment)) {
    if (!env_.coordinator) env_.coordinator = &OrganiseApprovalCoordinator::shared();
    if (!env_.scopes) env_.scopes = &OrganiseScopeRegistry::shared();
}

OrganiseFlow::~OrganiseFlow() {
    alive_.reset();
    if (awaiting_ > 0) env_.coordinator->resolve(OrganiseVerdict::cancelled);
}

platform::Task<json> OrganiseFlow::proposeFromArguments(json arguments, std::string client,
                                                       std::optional<Uuid> conversationId) {
    auto decoded = OrganiseProposal::decode(std::optional<json>(std::move(arguments)));
    if (auto* errors = std::get_if<OrganiseValidationErrors>(&decoded)) co_return invalid(std::move(errors->messages));
    auto answered = propose(std::get<OrganiseProposal>(std::move(decoded)), std::move(client), conversationId);
    co_return co_await answered;
}

platform::Task<json> OrganiseFlow::propose(OrganiseProposal proposal, std::string client,
                                          std::optional<Uuid> conversationId) {
    auto& coordinator = *env_.coordinator;
    auto& scopes = *env_.scopes;
    if (coordinator.pending() || analysing_) co_return invalid({"a proposal is already awaiting the user's review"});

    const std::weak_ptr<bool> alive = alive_;
    auto snapshot = std::make_shared<const OrganiseSnapshot>(snapshotOf(env_.graph ? env_.graph() : nullptr));
    analysing_ = true;
    auto tried = worker_.run<Analysis>([proposal, snapshot] { return analyse(proposal, *snapshot); });
    Analysis analysis = co_await tried;
    if (alive.expired()) co_return rejected("review dismissed (user interrupted)");
    analysing_ = false;
    if (analysis.errors) {
        if (scopes.recordInvalid(conversationId) >= kInvalidLimit) {
            co_return rejected(
                "4 invalid proposals in a row. STOP proposing. Tell the user briefly what failed (quote the op "
                "errors) and ask how to proceed.");
        }
        co_return invalid(std::move(analysis.errors->messages));
    }
    OrganiseDiff& diff = analysis.diff;

    if (const auto scoped = scopes.branchId(conversationId)) {
        const auto names = namesOf(*snapshot);
        auto violations = organise_commit::scopeViolations(diff, *scoped, names);
        if (!violations.empty()) {
            const auto named = names.find(*scoped);
            const std::string name = named == names.end() ? std::string("the requested topic") : named->second;
            if (scopes.recordViolation(conversationId) >= kViolationLimit) {
                co_return rejected("3 proposals in a row reached outside the scoped topic \"" + name +
                                   "\". STOP proposing. Tell the user briefly which changes kept falling outside the "
                                   "scope and ask how they'd like to proceed.");
            }
            std::vector<std::string> errors{"This Organise is scoped to the single topic \"" + name +
                                            "\", but the proposal also:"};
            for (auto& line : violations) errors.push_back(std::move(line));
            errors.push_back("Re-propose with ops that touch ONLY that topic (subtopics/renames within it).");
            co_return invalid(std::move(errors));
        }
    }

    OrganiseApprovalCoordinator::Pending pending;
    pending.client = client;
    pending.fromApplicationAgent = client == MCPSession::kApplicationAgentClient;
    pending.conversationId = conversationId;
    pending.proposal = proposal;
    pending.topicColorIndices = organise_commit::colorIndices(diff, snapshot->branchMeta);
    pending.diff = std::move(diff);
    pending.mapId = snapshot->mapId;
    const OrganiseApprovalCoordinator::Pending reviewed = pending;
    ++awaiting_;
    auto asked = coordinator.requestApproval(std::move(pending));
    const OrganiseVerdict verdict = co_await asked;
    if (alive.expired()) co_return rejected("review dismissed (user interrupted)");
    --awaiting_;
    switch (verdict) {
        case OrganiseVerdict::rejected:
            co_return rejected("user declined \xE2\x80\x94 ask what they'd like differently, then re-propose");
        case OrganiseVerdict::cancelled: co_return rejected("review dismissed (user interrupted)");
        case OrganiseVerdict::approved: break;
    }
    auto committed = commit(std::move(proposal), reviewed, conversationId);
    co_return co_await committed;
}

platform::Task<json> OrganiseFlow::commit(OrganiseProposal proposal, OrganiseApprovalCoordinator::Pending reviewed,
                                         std::optional<Uuid> conversationId) {
    MindmapGraph* graph = env_.graph ? env_.graph() : nullptr;
    if (!graph) co_return invalid({kMapChanged});
    // What is committed is what the user reviewed: the same operations on the map as it
    // is now must make the same change on the same map. The fresh try runs on the
    // worker; the map must not have moved on while it ran.
    const std::weak_ptr<bool> alive = alive_;
    auto fresh = std::make_shared<const OrganiseSnapshot>(snapshotOf(graph));
    const std::uint64_t revision = graph->revision();
    auto tried = worker_.run<Analysis>([proposal, fresh] { return analyse(proposal, *fresh); });
    Analysis analysis = co_await tried;
    if (alive.expired()) co_return rejected("review dismissed (user interrupted)");
    graph = env_.graph ? env_.graph() : nullptr;
    if (!graph || graph->revision() != revision) {
        co_return invalid({"the map changed during review, so the plan is no longer the one the user approved "
                           "\xE2\x80\x94 re-read and re-propose"});
    }
    if (analysis.errors) {
        std::vector<std::string> lines{kMapChanged};
        for (auto& line : analysis.errors->messages) lines.push_back(std::move(line));
        co_return invalid(std::move(lines));
    }
    const OrganiseDiff& diff = analysis.diff;
    if (fresh->mapId != reviewed.mapId || !(diff == reviewed.diff)) {
        co_return invalid({"the map changed during review, so the plan is no longer the one the user approved "
                           "\xE2\x80\x94 re-read and re-propose"});
    }
    if (const auto scoped = env_.scopes->branchId(conversationId)) {
        if (!organise_commit::scopeViolations(diff, *scoped, namesOf(*fresh)).empty()) {
            co_return invalid({"map changed during review and the plan now reaches outside the scoped topic "
                               "\xE2\x80\x94 re-read and re-propose"});
        }
    }
    const auto plan = organise_commit::from(analysis.simulation, diff, fresh->branchMeta);
    const bool packUp = env_.packUpAfterReorganising ? env_.packUpAfterReorganising() : true;
    auto applied = organise_commit_apply::apply(*graph, plan, fresh->mapId, packUp);
    if (auto* refusal = std::get_if<organise_commit_apply::Refusal>(&applied)) co_return invalid({refusal->reason});
    const auto& outcome = std::get<OrganiseCommitOutcome>(applied);
    if (env_.remapHistory && (!outcome.pageMapping.empty() || !outcome.siteNodeMapping.empty()))
        env_.remapHistory(outcome.siteNodeMapping, outcome.pageMapping);
    env_.scopes->resetInvalids(conversationId);
    json topicIds = json::object();
    for (const auto& [name, id] : outcome.topicIds) topicIds[name] = id.toString();
    co_return json{{"status", "approved"},
                   {"summary", diff.summary()},
                   {"topicIds", std::move(topicIds)},
                   {"note", "This commit REBUILT the affected topics \xE2\x80\x94 ids from the earlier digest are now "
                            "stale. If you need further ops, call get_map_digest again first."}};
}

}  // namespace ombrel
