#pragma once

// One proposal of an agent to reorganise the map, from its tool call to the agent's
// answer: tried on a snapshot of the map on show, checked against the topic its
// conversation is confined to, shown to the user on the preview card, and once approved
// tried again on the map as it is then and committed, if it is still the change the user
// reviewed. Every outcome is an answer for the agent ("approved", "rejected" or
// "invalid"), never an error. Called on the main thread; the snapshots are taken there
// and the commit is applied there, each in slices of the main loop's turns (the map's
// revision checked between two: a snapshot for review starts again, a commit is refused),
// the trying out and the diffs run on `organise`.

#include "Services/Organise/OrganiseApprovalCoordinator.h"
#include "Services/Organise/OrganiseProposal.h"
#include "Services/Organise/OrganiseScopeRegistry.h"
#include "Platform/SerialWorker.h"
#include "Platform/Task.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace ombrel {

class MindmapGraph;
struct OrganiseSnapshot;

class OrganiseFlow {
public:
    /// What a slice of the main thread's work is part of.
    enum class Slicing { snapshot, commit };

    struct Environment {
        /// The window's map; none while it could not be loaded.
        std::function<MindmapGraph*()> graph;
        /// Points the navigation history at the copies a commit made.
        std::function<void(const std::unordered_map<Uuid, Uuid>& siteNodes, const std::unordered_map<Uuid, Uuid>& pages)>
            remapHistory;
        /// Whether a commit collapses what it builds.
        std::function<bool()> packUpAfterReorganising;
        OrganiseApprovalCoordinator* coordinator = nullptr;
        OrganiseScopeRegistry* scopes = nullptr;
        /// How long one slice of a snapshot or a commit may run on the main thread before
        /// it lets the main loop turn (a unit of work runs whole).
        std::chrono::microseconds sliceBudget{4000};
        /// Runs after each slice but the last, before the main loop turns (where tests
        /// change the map, as any main-loop job could).
        std::function<void(Slicing)> betweenSlices;
    };

    explicit OrganiseFlow(Environment environment);
    /// A proposal still waiting for the user is withdrawn: its agent hears it was dismissed.
    ~OrganiseFlow();
    OrganiseFlow(const OrganiseFlow&) = delete;
    OrganiseFlow& operator=(const OrganiseFlow&) = delete;

    OrganiseApprovalCoordinator& coordinator() const { return *env_.coordinator; }
    OrganiseScopeRegistry& scopes() const { return *env_.scopes; }

    /// The tool call's arguments ("title", "rationale", "ops") read, then `propose`.
    /// `client` is the calling session's client; the application's own agent is known
    /// by the reserved client name alone, which no outside client can take.
    platform::Task<nlohmann::json> proposeFromArguments(nlohmann::json arguments, std::string client,
                                                        std::optional<Uuid> conversationId);
    platform::Task<nlohmann::json> propose(OrganiseProposal proposal, std::string client,
                                           std::optional<Uuid> conversationId);

private:
    struct TakenSnapshot {
        /// None when the map kept changing under it (or the flow went).
        std::shared_ptr<const OrganiseSnapshot> snapshot;
        /// The graph's revision it shows.
        std::uint64_t revision = 0;
    };
    /// The snapshot of the map on show, taken in slices; a change of the map between two
    /// slices starts it again when `restartOnChange` (a few times at most), else ends it.
    platform::Task<TakenSnapshot> snapshotInSlices(bool restartOnChange);
    std::chrono::steady_clock::time_point sliceDeadline() const;
    platform::Task<nlohmann::json> commit(OrganiseProposal proposal, OrganiseApprovalCoordinator::Pending reviewed,
                                          std::optional<Uuid> conversationId);

    Environment env_;
    /// Proposals of this flow waiting for the user.
    int awaiting_ = 0;
    /// A proposal being tried out on the worker: the next one is turned away as busy.
    bool analysing_ = false;
    /// Hands `value` to the worker, which frees it: what a try copied of a large map takes
    /// a long turn to free.
    template <typename T>
    void freeOnWorker(T value) {
        // Let go of here, on the main thread: the worker frees it.
        (void)platform::freedOffTheMainThread(std::move(value), std::weak_ptr(worker_));
    }

    /// Tries proposals out and diffs them off the main thread (a large map's take a while),
    /// and frees the snapshots and tries of the map there.
    std::shared_ptr<platform::SerialWorker> worker_ = std::make_shared<platform::SerialWorker>("organise");
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel
