/*
 * Takes an agent's proposal from decoding to an answer in JSON. `propose` snapshots the map, has
 * the worker simulate and diff the proposal, checks the conversation's scope and waits for the
 * user's verdict; `commit` then repeats snapshot and simulation and applies the result only if the
 * diff equals the reviewed one. `analysing_` and the coordinator's pending proposal together keep
 * a second proposal out until the first is decided. The flow can be destroyed during a wait, so
 * each coroutine keeps a weak token and checks it after resuming, before it touches a member
 * again.
 */
#include "ViewModels/Organise/OrganiseFlow.h"

#include "MCP/MCPSession.h"
#include "Models/GraphContents.h"
#include "Models/OrganiseCommitApply.h"
#include "Services/Organise/OrganiseCommit.h"
#include "Services/Organise/OrganiseEngine.h"
#include "Services/Organise/OrganiseSnapshot.h"
#include "Platform/Scheduler.h"

#include <utility>
#include <coroutine>

namespace ombrel {

namespace {

using json = nlohmann::json;

// The answer changes when the count reaches the limit: invalid proposals one to three get their
// errors back, the fourth is told to stop. The messages in `propose` spell out 4 and 3, so they
// must change along with these constants.
constexpr int kInvalidLimit = 4;
constexpr int kViolationLimit = 3;
const char* const kMapChanged = "map changed during review \xE2\x80\x94 re-read and re-propose";
const char* const kChangedUnderReview =
    "the map changed during review, so the plan is no longer the one the user approved \xE2\x80\x94 re-read and "
    "re-propose";

// An invalid answer lists errors the agent can correct; a rejected one carries a note on how to go
// on.
json invalid(std::vector<std::string> errors) { return {{"status", "invalid"}, {"errors", std::move(errors)}}; }
json rejected(std::string note) { return {{"status", "rejected"}, {"note", std::move(note)}}; }

std::unordered_map<Uuid, std::string> namesOf(const OrganiseSnapshot& snapshot) {
    std::unordered_map<Uuid, std::string> names;
    for (const auto& [id, meta] : snapshot.branchMeta) names[id] = meta.name;
    return names;
}

// What trying a proposal out gives: the failure's messages, or the simulation and its diff.
struct Analysis {
    // Look here first: when set, the simulation and the diff are still empty.
    std::optional<OrganiseValidationErrors> errors;
    OrganiseSimulation simulation;
    OrganiseDiff diff;
};

// Runs on the worker for both the review and the commit, so it works from its arguments alone and
// reads neither the flow nor the live graph.
Analysis analyse(const OrganiseProposal& proposal, std::shared_ptr<const OrganiseSnapshot> snapshot) {
    Analysis analysis;
    auto simulated = organise_engine::simulate(proposal, std::move(snapshot));
    if (auto* errors = std::get_if<OrganiseValidationErrors>(&simulated)) {
        analysis.errors = std::move(*errors);
        return analysis;
    }
    analysis.simulation = std::get<OrganiseSimulation>(std::move(simulated));
    analysis.diff = OrganiseDiff::of(analysis.simulation);
    return analysis;
}

// Resumes the awaiting coroutine on the main loop's next turn, so that other jobs (and
// the user's edits) run between two slices of work.
struct NextOrganiseTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        platform::Scheduler::main().post([handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

/// A snapshot that saw the map change under it this many times gives up.
constexpr int kMaxSnapshotRestarts = 4;

}  // namespace

// Asked anew for each step. A deadline computed once before the loop would already have passed
// when the second slice starts.
std::chrono::steady_clock::time_point OrganiseFlow::sliceDeadline() const {
    return std::chrono::steady_clock::now() + env_.sliceBudget;
}

platform::Task<OrganiseFlow::TakenSnapshot> OrganiseFlow::snapshotInSlices(bool restartOnChange) {
    // Kept in the coroutine's own frame: after a wait the flow may be gone, and reading `alive_`
    // itself would then touch freed memory.
    const std::weak_ptr<bool> alive = alive_;
    const GraphContents* graph = contentsOf(env_.graph ? env_.graph() : nullptr);
    // No map gives an empty snapshot, not a null one, because callers read null as a map that
    // changed.
    if (!graph) co_return TakenSnapshot{std::make_shared<const OrganiseSnapshot>(), 0};
    const std::int64_t mapId = graph->currentMapId.get();
    std::uint64_t revision = graph->revision();
    OrganiseSnapshot::Builder builder(mapId);
    int restarts = 0;
    while (!builder.step(graph->branches(), sliceDeadline())) {
        if (env_.betweenSlices) env_.betweenSlices(Slicing::snapshot);
        co_await NextOrganiseTurn{};
        if (alive.expired()) co_return TakenSnapshot{nullptr, 0};
        const GraphContents* now = contentsOf(env_.graph ? env_.graph() : nullptr);
        // The pointers are compared first, so the revision is read through `graph` only while it
        // is still the current graph.
        if (now == graph && graph->revision() == revision && graph->currentMapId.get() == mapId) continue;
        // The map changed between two slices: a snapshot never mixes two states of it.
        if (!restartOnChange || !now || ++restarts > kMaxSnapshotRestarts)
            co_return TakenSnapshot{nullptr, revision};
        // Reached for the first four changes at most; the fifth makes `restarts` 5, which is over
        // the limit of 4, and ends the attempt.
        graph = now;
        revision = graph->revision();
        builder = OrganiseSnapshot::Builder(graph->currentMapId.get());
    }
    co_return TakenSnapshot{platform::freedOffTheMainThread(builder.take(), std::weak_ptr(worker_)), revision};
}

// After this neither pointer is null, which the accessors and the rest of the flow rely on when
// they dereference them unchecked.
OrganiseFlow::OrganiseFlow(Environment environment) : env_(std::move(environment)) {
    if (!env_.coordinator) env_.coordinator = &OrganiseApprovalCoordinator::shared();
    if (!env_.scopes) env_.scopes = &OrganiseScopeRegistry::shared();
}

OrganiseFlow::~OrganiseFlow() {
    // The token goes before the verdict is given, so that a coroutine resumed by it finds the flow
    // expired and leaves its members alone. The coordinator may be shared with other flows, hence
    // the cancel only when this one has a proposal waiting.
    alive_.reset();
    if (awaiting_ > 0) env_.coordinator->resolve(OrganiseVerdict::cancelled);
}

platform::Task<json> OrganiseFlow::proposeFromArguments(json arguments, std::string client,
                                                       std::optional<Uuid> conversationId) {
    // Arguments that cannot be decoded are answered here and do not count towards the limit of
    // invalid proposals.
    auto decoded = OrganiseProposal::decode(std::optional<json>(std::move(arguments)));
    if (auto* errors = std::get_if<OrganiseValidationErrors>(&decoded)) co_return invalid(std::move(errors->messages));
    auto answered = propose(std::get<OrganiseProposal>(std::move(decoded)), std::move(client), conversationId);
    co_return co_await answered;
}

platform::Task<json> OrganiseFlow::propose(OrganiseProposal proposal, std::string client,
                                          std::optional<Uuid> conversationId) {
    auto& coordinator = *env_.coordinator;
    auto& scopes = *env_.scopes;
    // The coordinator knows of a proposal only once approval is requested; `analysing_` covers the
    // time before that, while it is snapshotted and tried out.
    if (coordinator.pending() || analysing_) co_return invalid({"a proposal is already awaiting the user's review"});

    const std::weak_ptr<bool> alive = alive_;
    analysing_ = true;
    auto taking = snapshotInSlices(/*restartOnChange=*/true);
    TakenSnapshot taken = co_await taking;
    // `analysing_` is not reset on this path, as it belonged to the flow that is gone.
    if (alive.expired()) co_return rejected("review dismissed (user interrupted)");
    if (!taken.snapshot) {
        analysing_ = false;
        co_return invalid({kMapChanged});
    }
    // Leaves `taken` empty. A second reference there would keep the copy of the map alive through
    // the user's whole review, despite the handover to the worker below.
    auto snapshot = std::exchange(taken.snapshot, nullptr);
    auto tried = worker_->run<Analysis>([proposal, snapshot] { return analyse(proposal, snapshot); });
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
            // The scoped topic may be missing from the snapshot, so the message has a general
            // wording to fall back on.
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
    // Needs both the diff and the snapshot, so it comes before the one is moved away and the other
    // released.
    pending.topicColorIndices = organise_commit::colorIndices(diff, snapshot->branchMeta);
    pending.diff = std::move(diff);
    // `diff` refers into `analysis` and must not be used from here on.
    freeOnWorker(std::move(analysis));
    pending.mapId = snapshot->mapId;
    // The review's copy of the map is not needed again: freed on the worker, not with
    // this call once the commit is done.
    freeOnWorker(std::move(snapshot));
    // The coordinator takes `pending` itself; this copy is what `commit` compares the fresh diff
    // with.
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
    // is now must make the same change on the same map. The snapshot is taken in slices
    // and the fresh try runs on the worker; the map must not move on from the revision
    // the snapshot began at until the commit is applied.
    const std::weak_ptr<bool> alive = alive_;
    // No restart here: a change while this snapshot is taken refuses the commit. An edit made
    // earlier, during the review, can still pass if the fresh diff comes out equal.
    auto taking = snapshotInSlices(/*restartOnChange=*/false);
    TakenSnapshot taken = co_await taking;
    if (alive.expired()) co_return rejected("review dismissed (user interrupted)");
    if (!taken.snapshot) co_return invalid({kChangedUnderReview});
    auto fresh = std::exchange(taken.snapshot, nullptr);
    const std::uint64_t revision = taken.revision;
    // A graph that was replaced or is gone fails the pointer comparison, before any revision is
    // read.
    auto unchangedGraph = [&]() -> MindmapGraph* {
        MindmapGraph* now = env_.graph ? env_.graph() : nullptr;
        return now == graph && contentsOf(now)->revision() == revision ? now : nullptr;
    };
    auto tried = worker_->run<Analysis>([proposal, fresh] { return analyse(proposal, fresh); });
    Analysis analysis = co_await tried;
    if (alive.expired()) co_return rejected("review dismissed (user interrupted)");
    if (!unchangedGraph()) co_return invalid({kChangedUnderReview});
    if (analysis.errors) {
        std::vector<std::string> lines{kMapChanged};
        for (auto& line : analysis.errors->messages) lines.push_back(std::move(line));
        co_return invalid(std::move(lines));
    }
    const OrganiseDiff& diff = analysis.diff;
    if (fresh->mapId != reviewed.mapId || !(diff == reviewed.diff)) co_return invalid({kChangedUnderReview});
    // Checked again because both the scope and the map may have changed since the review.
    if (const auto scoped = env_.scopes->branchId(conversationId)) {
        if (!organise_commit::scopeViolations(diff, *scoped, namesOf(*fresh)).empty()) {
            co_return invalid({"map changed during review and the plan now reaches outside the scoped topic "
                               "\xE2\x80\x94 re-read and re-propose"});
        }
    }
    const bool packUp = env_.packUpAfterReorganising ? env_.packUpAfterReorganising() : true;
    organise_commit_apply::Applier applier(organise_commit::from(analysis.simulation, diff, fresh->branchMeta),
                                           fresh->mapId, packUp);
    // Applied in slices: the last one alone changes the graph, so no edit can come
    // between its parts; an edit before it refuses the commit with nothing changed.
    while (!applier.step(*graph, sliceDeadline())) {
        if (env_.betweenSlices) env_.betweenSlices(Slicing::commit);
        co_await NextOrganiseTurn{};
        if (alive.expired()) co_return rejected("review dismissed (user interrupted)");
        // Checked after each turn but not after the final step, which changes the graph itself.
        if (!unchangedGraph()) co_return invalid({kChangedUnderReview});
    }
    auto applied = applier.result();
    if (auto* refusal = std::get_if<organise_commit_apply::Refusal>(&applied)) co_return invalid({refusal->reason});
    const auto& outcome = std::get<OrganiseCommitOutcome>(applied);
    // Rebuilt topics have new ids; without the remap the history would still point at the old
    // ones.
    if (env_.remapHistory && (!outcome.pageMapping.empty() || !outcome.siteNodeMapping.empty()))
        env_.remapHistory(outcome.siteNodeMapping, outcome.pageMapping);
    env_.scopes->resetInvalids(conversationId);
    json topicIds = json::object();
    for (const auto& [name, id] : outcome.topicIds) topicIds[name] = id.toString();
    // Built before the values are handed over below, since `diff` refers into `analysis` and
    // `outcome` into `applied`.
    json answer{{"status", "approved"},
                {"summary", diff.summary()},
                {"topicIds", std::move(topicIds)},
                {"note", "This commit REBUILT the affected topics \xE2\x80\x94 ids from the earlier digest are now "
                         "stale. If you need further ops, call get_map_digest again first."}};
    freeOnWorker(std::move(analysis));
    freeOnWorker(std::move(applier));
    // The snapshot of the map too: a copy of a large map takes a while to free.
    freeOnWorker(std::move(fresh));
    freeOnWorker(std::move(applied));
    co_return answer;
}

}  // namespace ombrel
