// Refinement of topic names by the AI backend: topics flagged for it are worked off
// one at a time; each is looked up again by id after the backend answered.

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Models/TopicNameFormatter.h"
#include "Platform/Log.h"
#include "ViewModels/TopicNaming.h"

#include <algorithm>

namespace ombrel {

using platform::logDetailLine;
using platform::logLine;
using platform::Task;

namespace {

// Gives the position editBranch needs. It is called once before the request and once after it,
// because the position may shift while the backend works.
std::optional<std::size_t> refinementIndexOf(const std::vector<Branch>& branches, const Uuid& id) {
    for (std::size_t i = 0; i < branches.size(); ++i)
        if (branches[i].id == id) return i;
    return std::nullopt;
}

}  // namespace

// Marks the topic and puts it in the queue unless it already waits there. The mark and the queue
// entry are separate: the worker skips an entry whose mark has been cleared, and a mark set during
// a running request leads to another pass.
void BrowserViewModel::requestTopicRefinement(const Uuid& branchId) {
    if (!mindmap_) return;
    const auto b = refinementIndexOf(mindmap_->branches(), branchId);
    if (!b) return;
    mindmap_->editBranch(*b, [](Branch& topic) { topic.needsRefinement = true; });
    if (std::find(refinementQueue_.begin(), refinementQueue_.end(), branchId) == refinementQueue_.end())
        refinementQueue_.push_back(branchId);
    logLine("🔍 [TopicRefine] QUEUED for refinement: " + branchId.toString());
    if (!refinementRunning_) platform::spawn(runTopicRefinements());
}

// The single worker of the topic queue. For each topic it refreshes the summaries, clears the
// mark, asks the backend and applies the answer to the topic as it is then. Every entry taken off
// ends with noteRefinementEnded, except when the view model itself has gone.
Task<void> BrowserViewModel::runTopicRefinements() {
    const auto alive = namingAlive_.token();
    refinementRunning_ = true;
    while (!refinementQueue_.empty()) {
        const Uuid id = refinementQueue_.front();
        refinementQueue_.pop_front();
        const auto backend = claudeService;
        if (!backend || !mindmap_) {  // flags stay: a later backend takes them up
            noteRefinementEnded(id);
            continue;
        }
        const auto& branches = mindmap_->branches();
        const auto b = refinementIndexOf(branches, id);
        if (!b || !branches[*b].needsRefinement || !branches[*b].isLive()) {
            noteRefinementEnded(id);
            continue;
        }
        // Names the topic in work for the length of the request; it is cleared right after the
        // wait, whether or not an answer came.
        refiningNow_ = id;
        // The name is judged against what the topic holds now.
        mindmap_->editBranch(*b, [](Branch& topic) {
            for (auto& node : topic.siteNodes) node.rebuildSummary();
            topic.rebuildSummary();
        });
        // Copies, because the list may change during the wait and the old name is needed
        // afterwards to see whether the topic was renamed.
        const std::string current = branches[*b].name;
        const std::string summary = branches[*b].contentSummary;
        // Only live topics of the same map count as siblings.
        std::vector<std::string> siblings;
        for (const auto& other : branches)
            if (other.id != id && other.isLive() && other.mapId == branches[*b].mapId) siblings.push_back(other.name);
        // Cleared before the request, not after it, so that a mark found set afterwards must have
        // come from a new demand made during the wait.
        mindmap_->editBranch(*b, [](Branch& topic) { topic.needsRefinement = false; });

        std::optional<TopicRefinementResult> result;
        try {
            auto refining = backend->refineTopicName(current, summary, std::move(siblings));
            result = co_await refining;
        } catch (const std::exception& error) {
            logLine("❌ Topic refinement failed (" + backend->name() + "): " + error.what());
        }
        // Comes before every use of a member, the reset of refiningNow_ included.
        if (alive.expired()) co_return;
        refiningNow_.reset();
        // The topic may have been closed, moved or renamed meanwhile.
        const auto now = mindmap_ ? refinementIndexOf(mindmap_->branches(), id) : std::nullopt;
        // A thrown request or a vanished topic leaves name and refinement time untouched.
        if (!now || !result) {
            noteRefinementEnded(id);
            continue;
        }
        // A missing suggestion becomes an empty text, so the next line rejects it together with
        // names that normalise to nothing and with the loading placeholder.
        const auto suggested = result->suggestedName ? TopicNameFormatter::normalize(*result->suggestedName) : "";
        const bool usable = !suggested.empty() && suggested != topic_naming::kLoadingName;
        mindmap_->editBranch(*now, [&](Branch& topic) {
            // Stamped even if the suggestion is not used: the backend has looked at this topic, so
            // queueUnrefinedTopics no longer plans it.
            topic.nameLastRefined = Date::now();
            if (!usable || topic.name != current) return;  // a name the user gave meanwhile stays
            logDetailLine("🔄 Refined branch: '" + topic.name + "' -> '" + suggested + "'");
            topic.name = suggested;
            // Only nodes still carrying the old name follow. With "Travel" refined to "Japan
            // trip", a node labelled "Travel" changes and one labelled "Hotels" keeps its label.
            for (auto& node : topic.siteNodes)
                if (node.topic == current) node.topic = suggested;
        });
        mindmap_->save();
        // Flagged again while it was refined: one more pass.
        if (mindmap_->branches()[*now].needsRefinement &&
            std::find(refinementQueue_.begin(), refinementQueue_.end(), id) == refinementQueue_.end())
            refinementQueue_.push_back(id);
        noteRefinementEnded(id);
    }
    refinementRunning_ = false;
}

}  // namespace ombrel
