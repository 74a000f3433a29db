#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Task.h"
#include "Platform/Uuid.h"
#include "ViewModels/Upkeep/UpkeepParts.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

class MindmapGraph;
class TopicUpkeepHost;
struct Branch;

/// Naming subtopics with the AI backend. Requests are queued and worked off one at a
/// time; each runs the naming cascade: the subtopic's summary, else its pages' titles,
/// else (placeholder names only) its most frequent website. Each subtopic is looked up
/// again by id after the backend answered, since the user may have renamed, moved or
/// closed it meanwhile. Main thread only.
class SubtopicNamer {
public:
    SubtopicNamer(TopicUpkeepHost& host, UpkeepParts parts);
    SubtopicNamer(const SubtopicNamer&) = delete;
    SubtopicNamer& operator=(const SubtopicNamer&) = delete;

    /// Queues the subtopic's naming (one at a time, each by `nameSubtopicFromSignals`);
    /// a subtopic already queued is not queued twice. Without `force` a name the AI gave
    /// stands until the subtopic holds other pages.
    void requestSubtopicRefinement(const Uuid& subtopicId, const Uuid& branchId, bool force);
    /// Names the subtopic: from its summary by the AI backend, else from its pages'
    /// titles, else (a placeholder name only) after its most frequent website. The
    /// naming queue runs it for each request.
    platform::Task<void> nameSubtopicFromSignals(Uuid subtopicId, Uuid branchId, bool force);
    /// Renames (with a name, unless the subtopic is no longer named `asked`: a name the
    /// user gave meanwhile stays) and stamps the subtopic refined (`markRefined`) with
    /// its live page count, then saves.
    void applySubtopicName(const std::optional<std::string>& name, const Uuid& subtopicId, const Uuid& branchId,
                           bool markRefined, const std::optional<std::string>& asked = std::nullopt);
    /// Titles of the subtopic's live pages, then of its nested subtopics', in order.
    static std::vector<std::string> collectPageTitlesForSubtopic(const Uuid& subtopicId, const Branch& branch);
    /// Removes the subtopic a site node just left when nothing is left in it, and each
    /// ancestor emptied with it (each saved with the graph).
    void pruneEmptySubtopics(const Uuid& branchId, const std::optional<Uuid>& from);
    /// Subtopics waiting for the backend to name them or being named now.
    std::size_t subtopicsAwaitingRefinement() const {
        return subtopicRefinementQueue_.size() + (subtopicRefinementRunning_ ? 1 : 0);
    }

private:
    /// A subtopic waiting for its name's refinement; one request at a time.
    struct SubtopicRefinement {
        Uuid branchId;
        Uuid subtopicId;
        bool force = false;
    };
    MindmapGraph* mindmap() const;
    platform::Task<void> runSubtopicRefinements();

    TopicUpkeepHost& host_;
    UpkeepParts parts_;
    std::deque<SubtopicRefinement> subtopicRefinementQueue_;
    bool subtopicRefinementRunning_ = false;
    /// Checked by naming tasks after each wait: the namer may be gone.
    platform::LifetimeGuard namingAlive_;
};

}  // namespace ombrel
