#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Scheduler.h"
#include "Platform/Task.h"
#include "Platform/Uuid.h"
#include "ViewModels/Upkeep/UpkeepParts.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ombrel {

class MindmapGraph;
class TopicUpkeepHost;
struct Branch;

/// Refinement of topic names by the AI backend: topics flagged for it are worked off
/// one at a time, each looked up again by id after the backend answered; a topic
/// flagged while it is refined gets one more pass. The sweep (at start-up, when a
/// backend comes where there was none, after an import was prepared) takes only the
/// current map's topics with content whose name the AI never refined, and their
/// subtopics never named, one at a time: at most `kSweepRequestsPerHour` requests an
/// hour (the rest wait for the hour to move on), stopping after
/// `kSweepFailureLimit` failed requests in a row until the next sweep. It gives way to
/// the preparation of an import. Every refinement names at most `kMaxNeighbourNames`
/// of the other topics: those next to it in the map's order. Main thread only.
class TopicRefiner {
public:
    /// `requeue` asks for a topic's refinement again (a failed call, 30 s later);
    /// `nameSubtopic` asks for the naming of a subtopic of a topic (the sweep's).
    TopicRefiner(TopicUpkeepHost& host, UpkeepParts parts, std::function<void(const Uuid&)> requeue,
                 std::function<void(const Uuid& subtopicId, const Uuid& branchId)> nameSubtopic = {});
    TopicRefiner(const TopicRefiner&) = delete;
    TopicRefiner& operator=(const TopicRefiner&) = delete;

    /// Flags the topic for a refinement of its name by the held backend; topics are
    /// refined one at a time, and a topic flagged while it is refined gets one more pass.
    void requestTopicRefinement(const Uuid& branchId);
    /// Starts (or widens) the paced sweep of the current map's topics whose name the AI
    /// never refined, and of their subtopics never named. Returns at once.
    void processQueuedRefinements();
    /// Whether the sweep runs (waiting for its hour included).
    bool isSweeping() const { return sweepRunning_; }
    /// Requests the sweep made in the last hour.
    std::size_t sweepRequestsThisHour() const;
    /// True while an import plan is prepared; a refinement sweep gives way to it.
    bool isPreparingImport = false;

    /// Topics waiting for their name's refinement, in order.
    const std::deque<Uuid>& topicsAwaitingRefinement() const { return refinementQueue_; }
    /// Whether the topic's refinement call is out.
    bool isRefining(const Uuid& branchId) const { return refiningNow_ == branchId; }

    static constexpr int kRefinementPassCap = 5;
    /// The most requests the sweep sends in an hour.
    static constexpr std::size_t kSweepRequestsPerHour = 20;
    /// Failed requests in a row after which the sweep stops until the next one.
    static constexpr int kSweepFailureLimit = 3;
    /// The most names of other topics a refinement request carries.
    static constexpr std::size_t kMaxNeighbourNames = 24;
    /// The live topics of the topic's map next to it in the map's order, nearest first
    /// (alternately before and after), at most `kMaxNeighbourNames`.
    static std::vector<std::string> neighbourNames(const std::vector<Branch>& branches, std::size_t index);
    static constexpr int kRefinementRetryLimit = 3;
    static constexpr double kRefinementRetryDelay = 30.0;
    /// The longest refined topic name taken as it comes (a longer one must shorten a longer name by 10).
    static constexpr std::size_t kMaxRefinedNameCharacters = 40;
    /// Whether a refined name replaces `current`: not empty, at most 40 characters, or
    /// at least 10 shorter than a current name over 40.
    static bool acceptsRefinedName(const std::string& current, const std::string& proposed);

private:
    /// Sweeps waiting for a topic's refinement to end; told when the refiner goes.
    struct RefinementWaiters {
        std::vector<std::pair<Uuid, std::function<void(bool)>>> list;
        RefinementWaiters() = default;
        RefinementWaiters(const RefinementWaiters&) = delete;
        RefinementWaiters& operator=(const RefinementWaiters&) = delete;
        ~RefinementWaiters() {
            // A waiter resumes on the main loop; with none left it stays where it is.
            if (!platform::Scheduler::hasMain()) return;
            for (auto& waiter : list) waiter.second(false);
        }
    };
    MindmapGraph* mindmap() const;
    platform::Task<void> runTopicRefinements();
    /// One item of the sweep: a topic, or a subtopic of it.
    struct SweepItem {
        Uuid branchId;
        std::optional<Uuid> subtopicId;
        bool operator==(const SweepItem&) const = default;
    };
    platform::Task<void> runRefinementSweep();
    /// Waits until the sweep may send another request this hour; false when the refiner went.
    platform::Task<bool> waitForSweepBudget();
    /// A topic's refinement ended (done, skipped or failed): the sweep waiting for it goes on.
    void noteRefinementEnded(const Uuid& branchId, bool failed = false);

    TopicUpkeepHost& host_;
    UpkeepParts parts_;
    std::function<void(const Uuid&)> requeue_;
    std::function<void(const Uuid&, const Uuid&)> nameSubtopic_;
    std::deque<SweepItem> sweep_;
    bool sweepRunning_ = false;
    /// When the sweep's requests of the last hour were sent (the scheduler's clock).
    std::deque<double> sweepRequestTimes_;
    /// Whether the last refinement the sweep waited for failed.
    bool lastSweptFailed_ = false;
    RefinementWaiters refinementWaiters_;
    std::optional<Uuid> refiningNow_;
    std::deque<Uuid> refinementQueue_;
    bool refinementRunning_ = false;
    /// Consecutive failed refinement calls of each topic (none: 0).
    std::unordered_map<Uuid, int> refinementRetryCounts_;
    /// Passes of each topic's current refinement run (at most `kRefinementPassCap`).
    std::unordered_map<Uuid, int> refinementPasses_;
    /// Checked by the queue and the sweep after each wait: the refiner may be gone.
    platform::LifetimeGuard namingAlive_;
};

}  // namespace ombrel
