// Naming subtopics with the AI backend, and the two ways names are asked for in bulk:
// when a backend appears (every name the AI never refined, in every map) and on the
// user's command (the topic on show and all its subtopics, whatever their state).
// Subtopics are named one at a time; each is looked up again by id after the backend
// answered, since the user may have renamed, moved or closed it meanwhile.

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

/// Parent chains longer than this are broken data; the walk up stops there.
constexpr int kMaxSubtopicDepth = 64;

const Subtopic* subtopicIn(const Branch& topic, const Uuid& subtopicId) {
    const auto it = std::find_if(topic.subtopics.begin(), topic.subtopics.end(),
                                 [&](const Subtopic& sub) { return sub.id == subtopicId; });
    return it == topic.subtopics.end() ? nullptr : &*it;
}

Subtopic* subtopicIn(Branch& topic, const Uuid& subtopicId) {
    return const_cast<Subtopic*>(subtopicIn(static_cast<const Branch&>(topic), subtopicId));
}

/// Live pages of the live site nodes filed directly in the subtopic.
std::int64_t livePageCount(const Branch& topic, const Uuid& subtopicId) {
    std::int64_t count = 0;
    for (const auto& node : topic.siteNodes)
        if (node.isLive() && node.subtopicId == subtopicId) count += static_cast<std::int64_t>(node.activePages().size());
    return count;
}

}  // namespace

int BrowserViewModel::queueUnrefinedTopics() {
    if (!claudeService || !mindmap_) return 0;
    // Decided on the list as it stands now (the queueing below edits the graph): the
    // ids only, so a large map is not copied.
    struct Planned {
        Uuid branchId;
        bool topic = false;
        std::vector<Uuid> subtopics;
    };
    std::vector<Planned> plan;
    for (const auto& topic : mindmap_->branches()) {
        if (!topic.isLive()) continue;
        const bool holdsLiveNode = std::any_of(topic.siteNodes.begin(), topic.siteNodes.end(),
                                               [](const SiteNode& node) { return node.isLive(); });
        Planned planned{topic.id, !topic.nameLastRefined && holdsLiveNode, {}};
        for (const auto& sub : topic.subtopics)
            if (sub.isActive() && !sub.nameLastRefined) planned.subtopics.push_back(sub.id);
        if (planned.topic || !planned.subtopics.empty()) plan.push_back(std::move(planned));
    }
    int queuedTopics = 0;
    int queuedSubtopics = 0;
    for (const auto& planned : plan) {
        if (planned.topic) {
            if (const auto b = mindmap_->branchIndex(planned.branchId))
                mindmap_->editBranch(*b, [](Branch& live) { live.rebuildSummary(); });
            queueBranchForRefinement(planned.branchId);
            ++queuedTopics;
        }
        for (const auto& id : planned.subtopics) {
            propagateSummaryFromSubtopic(id, planned.branchId, true, true);
            ++queuedSubtopics;
        }
    }
    if (queuedTopics + queuedSubtopics > 0)
        logLine("🔁 AI backend became available — queued " + std::to_string(queuedTopics) + " branch(es) and " +
                std::to_string(queuedSubtopics) + " subtopic(s) for refinement");
    return queuedTopics + queuedSubtopics;
}

void BrowserViewModel::reanalyzeCurrentTopicNaming() {
    if (!claudeService || !mindmap_) return;
    const auto shown = currentSiteNode.get();
    if (!shown) return;
    const auto holder = findBranchContaining(shown->id);
    if (!holder) return;
    const auto b = mindmap_->branchIndex(holder->id);
    if (!b) return;
    mindmap_->editBranch(*b, [](Branch& topic) { topic.rebuildSummary(); });
    const Branch& topic = mindmap_->branches()[*b];
    const Uuid branchId = topic.id;
    const std::string name = topic.name;
    std::vector<Uuid> subtopicIds;
    for (const auto& sub : topic.activeSubtopics()) subtopicIds.push_back(sub.id);
    queueBranchForRefinement(branchId);
    for (const auto& id : subtopicIds) propagateSummaryFromSubtopic(id, branchId, true, true);
    logLine("🔁 Re-analyzing the topic on show (" + std::to_string(subtopicIds.size()) + " subtopic(s))");
    logDetailLine("🔁 Re-analyzing topic '" + name + "' (" + std::to_string(subtopicIds.size()) + " subtopic(s))");
}

void BrowserViewModel::propagateSummaryFromSubtopic(const Uuid& subtopicId, const Uuid& branchId,
                                                    bool triggerRefinement, bool forceRefinement) {
    if (!mindmap_) return;
    std::optional<Uuid> current = subtopicId;
    bool force = forceRefinement;
    for (int depth = 0; current && depth < kMaxSubtopicDepth; ++depth) {
        const auto b = mindmap_->branchIndex(branchId);
        if (!b) return;
        const Subtopic* sub = subtopicIn(mindmap_->branches()[*b], *current);
        if (!sub) return;
        const std::optional<Uuid> parent = sub->parentId;
        logLine(std::string("🔍 [Propagate] Propagating summary from Subtopic ") + current->toString() +
                (force ? " (force refinement)" : ""));
        mindmap_->editBranch(*b, [&](Branch& topic) {
            for (auto& node : topic.siteNodes)
                if (node.isLive() && node.subtopicId == *current) node.rebuildSummary();
            topic.rebuildSubtopicSummary(*current);
        });
        if (triggerRefinement) requestSubtopicRefinement(*current, branchId, force);
        // A parent that names itself anew has an older name than its own content.
        const bool parentLive = parent && subtopicIn(mindmap_->branches()[*b], *parent);
        current = parentLive ? parent : std::nullopt;
        force = false;
    }
    if (const auto b = mindmap_->branchIndex(branchId)) {
        mindmap_->editBranch(*b, [](Branch& topic) { topic.rebuildSummary(); });
        mindmap_->save();
    }
    if (triggerRefinement) queueBranchForRefinement(branchId);
}

void BrowserViewModel::requestSubtopicRefinement(const Uuid& subtopicId, const Uuid& branchId, bool force) {
    const auto queued = std::find_if(subtopicRefinementQueue_.begin(), subtopicRefinementQueue_.end(),
                                     [&](const SubtopicRefinement& r) { return r.subtopicId == subtopicId; });
    if (queued != subtopicRefinementQueue_.end())
        queued->force = queued->force || force;
    else
        subtopicRefinementQueue_.push_back({branchId, subtopicId, force});
    if (!subtopicRefinementRunning_) platform::spawn(runSubtopicRefinements());
}

Task<void> BrowserViewModel::runSubtopicRefinements() {
    const auto alive = namingAlive_.token();
    subtopicRefinementRunning_ = true;
    while (!subtopicRefinementQueue_.empty()) {
        const SubtopicRefinement request = subtopicRefinementQueue_.front();
        subtopicRefinementQueue_.pop_front();
        const auto backend = claudeService;
        if (!backend || !mindmap_) continue;  // a later backend asks for it again
        const auto b = mindmap_->branchIndex(request.branchId);
        if (!b) continue;
        const Branch& topic = mindmap_->branches()[*b];
        const Subtopic* sub = subtopicIn(topic, request.subtopicId);
        if (!topic.isLive() || !sub || !sub->isActive()) continue;
        const std::int64_t pages = livePageCount(topic, request.subtopicId);
        // Without the force flag a name stands until the subtopic holds other pages.
        if (!request.force && sub->nameLastRefined && sub->pageCountAtLastRefinement == pages) continue;
        // With nothing to judge the name by, the backend is not asked and the name
        // counts as never refined (a later pass may find content).
        if (sub->contentSummary.empty()) continue;
        const std::string current = sub->name;
        const std::string summary = sub->contentSummary;
        std::vector<std::string> siblings;
        for (const auto& other : topic.subtopics)
            if (other.id != sub->id && other.isActive() && other.parentId == sub->parentId) siblings.push_back(other.name);

        std::optional<std::string> answer;
        bool answered = false;
        try {
            auto refining = backend->refineSubtopicName(current, summary, std::move(siblings));
            answer = co_await refining;
            answered = true;
        } catch (const std::exception& error) {
            logLine("❌ Subtopic refinement failed (" + backend->name() + "): " + error.what());
        }
        if (alive.expired()) co_return;
        if (!answered || !mindmap_) continue;
        // The subtopic may have been closed, moved or renamed while the backend thought.
        const auto now = mindmap_->branchIndex(request.branchId);
        if (!now || !subtopicIn(mindmap_->branches()[*now], request.subtopicId)) continue;
        const std::string suggested = answer ? TopicNameFormatter::normalize(*answer) : "";
        const bool usable = !suggested.empty() && suggested != topic_naming::kLoadingName;
        mindmap_->editBranch(*now, [&](Branch& live) {
            Subtopic* target = subtopicIn(live, request.subtopicId);
            target->nameLastRefined = Date::now();
            target->pageCountAtLastRefinement = livePageCount(live, request.subtopicId);
            if (!usable || target->name != current) return;  // a name the user gave meanwhile stays
            logDetailLine("🔄 Refined subtopic: '" + target->name + "' -> '" + suggested + "'");
            target->name = suggested;
        });
        mindmap_->save();
    }
    subtopicRefinementRunning_ = false;
}

}  // namespace ombrel
