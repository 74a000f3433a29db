#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Scheduler.h"
#include "Platform/Task.h"
#include "Platform/Uuid.h"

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

/// Refinement of topic names by the AI backend: topics flagged for it are worked off
/// one at a time, each looked up again by id after the backend answered; a topic
/// flagged while it is refined gets one more pass. The sweep at start-up (and after an
/// import was prepared) sends the current map's flagged topics, then those with content
/// whose name the AI never refined, through the queue one at a time; it gives way to
/// the preparation of an import. Main thread only.
class TopicRefiner {
public:
    /// `requeue` asks for a topic's refinement again (a failed call, 30 s later).
    TopicRefiner(TopicUpkeepHost& host, std::function<void(const Uuid&)> requeue);
    TopicRefiner(const TopicRefiner&) = delete;
    TopicRefiner& operator=(const TopicRefiner&) = delete;

    /// Flags the topic for a refinement of its name by the held backend; topics are
    /// refined one at a time, and a topic flagged while it is refined gets one more pass.
    void requestTopicRefinement(const Uuid& branchId);
    /// Refines, one after the other, the current map's topics waiting for a refinement
    /// and those with content whose name the AI never refined. Returns at once.
    void processQueuedRefinements();
    /// True while an import plan is prepared; a refinement sweep gives way to it.
    bool isPreparingImport = false;

    /// Topics waiting for their name's refinement, in order.
    const std::deque<Uuid>& topicsAwaitingRefinement() const { return refinementQueue_; }
    /// Whether the topic's refinement call is out.
    bool isRefining(const Uuid& branchId) const { return refiningNow_ == branchId; }

    static constexpr int kRefinementPassCap = 5;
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
    platform::Task<void> runRefinementSweep(std::vector<Uuid> ids);
    /// A topic's refinement ended (done, skipped or failed): the sweep waiting for it goes on.
    void noteRefinementEnded(const Uuid& branchId);

    TopicUpkeepHost& host_;
    std::function<void(const Uuid&)> requeue_;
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
