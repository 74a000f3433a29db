// Naming subtopics with the AI backend, and the ways names are asked for: a summary
// change passing a subtopic, a backend appearing (every name the AI never refined, in
// every map) and the user's command (the topic on show and all its subtopics, whatever
// their state). Requests are queued and worked off one at a time; each runs the naming
// cascade: the subtopic's summary, else its pages' titles, else (placeholder names only)
// its most frequent website. Each subtopic is looked up again by id after the backend
// answered, since the user may have renamed, moved or closed it meanwhile.

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Models/TopicNameFormatter.h"
#include "Platform/Log.h"
#include "ViewModels/SubtopicNaming.h"
#include "ViewModels/SummaryPropagation.h"
#include "ViewModels/TopicNaming.h"

#include <algorithm>
#include <unordered_set>

namespace ombrel {

using platform::logDetailLine;
using platform::logLine;
using platform::Task;

namespace {

// Keeps a missing proposal missing, so that "the backend had no name" does not turn into text; a
// present one is cleaned by the formatter before it is judged usable.
std::optional<std::string> normalizedProposal(const std::optional<std::string>& proposal) {
    if (!proposal) return std::nullopt;
    return TopicNameFormatter::normalize(*proposal);
}

// Depth first: the titles of the subtopic's own live nodes come before those of its active
// children. If A holds a page "x" and its child B a page "y", the list is x, y. Empty titles and
// the loading placeholder are left out, while repeated titles stay in.
void collectTitles(const Uuid& subtopicId, const Branch& branch, std::unordered_set<Uuid>& visited,
                   std::vector<std::string>& titles) {
    if (!visited.insert(subtopicId).second) return;  // nested subtopics that loop end here
    for (const auto& node : branch.siteNodes) {
        if (!node.isLive() || node.subtopicId != subtopicId) continue;
        for (const auto& page : node.activePages())
            if (!page.title.empty() && page.title != topic_naming::kLoadingName) titles.push_back(page.title);
    }
    for (const auto& child : branch.subtopics)
        if (child.isActive() && child.parentId == subtopicId) collectTitles(child.id, branch, visited, titles);
}


// The pointer leads into the topic's own subtopic list, so it must not be kept across a change to
// that list or across a wait for the backend. Null means the id is not in this topic; closed
// subtopics are found too, so callers that care test isActive themselves.
const Subtopic* subtopicIn(const Branch& topic, const Uuid& subtopicId) {
    const auto it = std::find_if(topic.subtopics.begin(), topic.subtopics.end(),
                                 [&](const Subtopic& sub) { return sub.id == subtopicId; });
    return it == topic.subtopics.end() ? nullptr : &*it;
}

// Casting the const away is allowed here because the topic was passed in as mutable; the search
// itself stays in the const overload.
Subtopic* subtopicIn(Branch& topic, const Uuid& subtopicId) {
    return const_cast<Subtopic*>(subtopicIn(static_cast<const Branch&>(topic), subtopicId));
}

/// Live pages of the live site nodes filed directly in the subtopic.
std::int64_t livePageCount(const Branch& topic, const Uuid& subtopicId) {
    // Pages in nested subtopics are not counted, unlike the titles gathered for naming, which
    // include them. Two live nodes with 3 and 1 active pages give 4. The worker compares this
    // number with the one stored at the last refinement, so both must come from this function.
    std::int64_t count = 0;
    for (const auto& node : topic.siteNodes)
        if (node.isLive() && node.subtopicId == subtopicId) count += static_cast<std::int64_t>(node.activePages().size());
    return count;
}

}  // namespace

// Works in two passes, first planning and then queueing, and returns how many topics and subtopics
// it planned. A topic already refined that has two unrefined subtopics returns 2, although its own
// name is queued again as well, because each subtopic's propagation ends by queueing the topic.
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
        // A topic without a live site node is not planned for its own name, but its unrefined
        // active subtopics still are.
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
            // The plan holds ids, so the index is looked up afresh for each topic. The summary is
            // rebuilt before queueing, so that the refinement does not start from an old one.
            if (const auto b = mindmap_->branchIndex(planned.branchId))
                mindmap_->editBranch(*b, [](Branch& live) { live.rebuildSummary(); });
            queueBranchForRefinement(planned.branchId);
            ++queuedTopics;
        }
        for (const auto& id : planned.subtopics) {
            // Propagating rebuilds the summaries on the way up and then queues the subtopic. The
            // two flags ask for a naming request and force it for this subtopic.
            propagateSummaryFromSubtopic(id, planned.branchId, true, true);
            ++queuedSubtopics;
        }
    }
    if (queuedTopics + queuedSubtopics > 0)
        logLine("🔁 AI backend became available — queued " + std::to_string(queuedTopics) + " branch(es) and " +
                std::to_string(queuedSubtopics) + " subtopic(s) for refinement");
    return queuedTopics + queuedSubtopics;
}

// Does nothing without a backend, a map, a site node on show or a topic that holds it. Both topic
// and subtopics are queued regardless of earlier refinements, which is what sets this apart from
// queueUnrefinedTopics.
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
    // The id, the name and the subtopic ids are copied out first, since the calls below edit the
    // graph and the reference to the topic should not be relied on after that.
    const Uuid branchId = topic.id;
    const std::string name = topic.name;
    std::vector<Uuid> subtopicIds;
    for (const auto& sub : topic.activeSubtopics()) subtopicIds.push_back(sub.id);
    queueBranchForRefinement(branchId);
    for (const auto& id : subtopicIds) propagateSummaryFromSubtopic(id, branchId, true, true);
    logLine("🔁 Re-analyzing the topic on show (" + std::to_string(subtopicIds.size()) + " subtopic(s))");
    logDetailLine("🔁 Re-analyzing topic '" + name + "' (" + std::to_string(subtopicIds.size()) + " subtopic(s))");
}

// Recomputes the summaries from the subtopic upwards, saves, and only then asks for names, so that
// the naming reads the new summaries. An unknown topic or subtopic ends the call before anything
// is edited.
void BrowserViewModel::propagateSummaryFromSubtopic(const Uuid& subtopicId, const Uuid& branchId,
                                                    bool triggerRefinement, bool forceRefinement) {
    if (!mindmap_) return;
    const auto b = mindmap_->branchIndex(branchId);
    if (!b || !subtopicIn(mindmap_->branches()[*b], subtopicId)) return;
    logLine(std::string("🔍 [Propagate] Propagating summary from Subtopic ") + subtopicId.toString() +
            (forceRefinement ? " (force refinement)" : ""));
    summary_propagation::Outcome outcome;
    mindmap_->editBranch(*b, [&](Branch& topic) {
        outcome = summary_propagation::fromSubtopic(topic, subtopicId);
        // When the walk upwards did not get as far as the topic, the topic's summary is rebuilt
        // here, so it is current in either case.
        if (!outcome.reachedTopic) topic.rebuildSummary();
    });
    mindmap_->save();
    finishPropagation(outcome, branchId, triggerRefinement, forceRefinement);
}

// The same walk upwards, starting at a site node. Its naming requests are never forced, so a
// refined subtopic is asked about again only once its live page count differs from the stored one.
void BrowserViewModel::propagateSummaryFromSiteNode(const Uuid& siteNodeId, const Uuid& branchId,
                                                    bool triggerRefinement, bool scheduleRefresh) {
    if (!mindmap_) return;
    const auto b = mindmap_->branchIndex(branchId);
    if (!b) return;
    const auto& nodes = mindmap_->branches()[*b].siteNodes;
    const auto node = std::find_if(nodes.begin(), nodes.end(), [&](const SiteNode& n) { return n.id == siteNodeId; });
    if (node == nodes.end()) return;
    // The node with its children, its ancestors, its subtopics and the topic, in turn.
    summary_propagation::Outcome outcome;
    mindmap_->editBranch(*b, [&](Branch& topic) {
        logDetailLine("🔍 [Propagate] Propagating summary from SiteNode '" + node->url().effectiveHost() +
                      "' (branch: " + topic.name + ")");
        outcome = summary_propagation::fromSiteNode(topic, siteNodeId);
    });
    finishPropagation(outcome, branchId, triggerRefinement, false);
    if (!scheduleRefresh) return;
    // Only a node still live asks for fresh suggestions: its topic's, and its subtopic's.
    const auto again = mindmap_->branchIndex(branchId);
    // Topic and node are both looked up a second time, because the edit and the queueing above may
    // have changed the lists the first iterator pointed into.
    if (!again) return;
    const auto& live = mindmap_->branches()[*again].siteNodes;
    const auto held = std::find_if(live.begin(), live.end(), [&](const SiteNode& n) { return n.id == siteNodeId; });
    if (held == live.end() || !held->isLive()) return;
    // The subtopic id is copied before the first refresh is scheduled, so the second call does not
    // depend on the node still being in place.
    const auto subtopicId = held->subtopicId;
    scheduleSuggestionRefresh(branchId, std::nullopt, false);
    if (subtopicId) scheduleSuggestionRefresh(branchId, subtopicId, false);
    scheduleChatSuggestionRefresh(branchId, false, kChatSuggestionDebounceSeconds);
}

// Turns the result of a propagation into naming requests: first the subtopics passed, in the order
// the outcome lists them, then the topic. With triggerRefinement false only the summaries have
// changed and nothing is queued.
void BrowserViewModel::finishPropagation(const summary_propagation::Outcome& outcome, const Uuid& branchId,
                                         bool triggerRefinement, bool forceFirst) {
    if (!triggerRefinement) return;
    // Each subtopic passed is named again from what it now holds; a parent that names
    // itself anew has an older name than its own content.
    bool force = forceFirst;
    for (const auto& id : outcome.subtopics) {
        requestSubtopicRefinement(id, branchId, force);
        // The force applies to the first subtopic alone. For an outcome of A, then its parent P,
        // with forceFirst set, A is named whatever its state, while P is skipped if it was refined
        // and its page count is unchanged.
        force = false;
    }
    queueBranchForRefinement(branchId);
}

// Holds at most one waiting request per subtopic. A repeated one keeps its place in the queue and
// can only add force: a waiting forced request followed by an unforced one stays forced. A request
// taken off the queue is no longer found here, so asking again during its run adds a new entry.
void BrowserViewModel::requestSubtopicRefinement(const Uuid& subtopicId, const Uuid& branchId, bool force) {
    const auto queued = std::find_if(subtopicRefinementQueue_.begin(), subtopicRefinementQueue_.end(),
                                     [&](const SubtopicRefinement& r) { return r.subtopicId == subtopicId; });
    if (queued != subtopicRefinementQueue_.end())
        queued->force = queued->force || force;
    else
        subtopicRefinementQueue_.push_back({branchId, subtopicId, force});
    if (!subtopicRefinementRunning_) platform::spawn(runSubtopicRefinements());
}

// The single worker of the subtopic queue. It checks each request against the map as it is now,
// not as it was when queued, and waits for one naming to end before taking the next, so requests
// added meanwhile are picked up by the same loop.
Task<void> BrowserViewModel::runSubtopicRefinements() {
    // Taken before the first wait, while the view model certainly exists; it is the only thing
    // that may be consulted after a wait to learn whether the members can still be touched.
    const auto alive = namingAlive_.token();
    subtopicRefinementRunning_ = true;
    while (!subtopicRefinementQueue_.empty()) {
        // A copy, since pop_front destroys the element a reference would point to.
        const SubtopicRefinement request = subtopicRefinementQueue_.front();
        subtopicRefinementQueue_.pop_front();
        if (!claudeService || !mindmap_) continue;  // a later backend asks for it again
        const auto b = mindmap_->branchIndex(request.branchId);
        if (!b) continue;
        const Branch& topic = mindmap_->branches()[*b];
        const Subtopic* sub = subtopicIn(topic, request.subtopicId);
        // A topic or subtopic closed while its request waited is dropped here without a call to
        // the backend.
        if (!topic.isLive() || !sub || !sub->isActive()) continue;
        // Without the force flag a name stands until the subtopic holds other pages.
        if (!request.force && sub->nameLastRefined &&
            sub->pageCountAtLastRefinement == livePageCount(topic, request.subtopicId))
            continue;
        // The ids go over by value. The references to topic and subtopic above are not used past
        // the wait, during which the map may change.
        auto naming = nameSubtopicFromSignals(request.subtopicId, request.branchId, request.force);
        co_await naming;
        // Leaves without resetting the running flag, because the flag is a member of the view
        // model that is gone.
        if (alive.expired()) co_return;
    }
    subtopicRefinementRunning_ = false;
}

// Starts each collection with an empty visited set, so an earlier call cannot hide a subtopic from
// a later one.
std::vector<std::string> BrowserViewModel::collectPageTitlesForSubtopic(const Uuid& subtopicId, const Branch& branch) {
    std::vector<std::string> titles;
    std::unordered_set<Uuid> visited;
    collectTitles(subtopicId, branch, visited, titles);
    return titles;
}

// Runs the naming cascade for one subtopic. The ids are taken by value because a coroutine can
// outlast its caller's arguments. Each step either writes its result through applySubtopicName and
// ends, or falls through to the next. A failed request always falls through; an answer without a
// usable name ends the run at the summary step if the subtopic already has a proper name.
Task<void> BrowserViewModel::nameSubtopicFromSignals(Uuid subtopicId, Uuid branchId, bool) {
    // Held locally so that the summary and the title request go to the same backend, even if
    // another is chosen between them.
    const auto backend = claudeService;
    if (!backend || !mindmap_) co_return;
    const auto b = mindmap_->branchIndex(branchId);
    if (!b) co_return;
    // The full copy matters: the iterator below points into it and is read again after the waits,
    // when the graph's own lists may have changed.
    const Branch topic = mindmap_->branches()[*b];  // the topic as it stands now, for the whole run
    const auto subtopic = std::find_if(topic.subtopics.begin(), topic.subtopics.end(),
                                       [&](const Subtopic& s) { return s.id == subtopicId; });
    if (subtopic == topic.subtopics.end() || !subtopic->isActive()) co_return;
    // Siblings are the other active subtopics with the same parent, or with no parent if this one
    // has none. They go to the backend along with the current name and the summary.
    std::vector<std::string> siblings;
    for (const auto& other : topic.subtopics)
        if (other.isActive() && other.id != subtopicId && other.parentId == subtopic->parentId)
            siblings.push_back(other.name);
    // Also serves as the name that was asked about: applySubtopicName writes only if the subtopic
    // still carries it.
    const std::string current = subtopic->name;
    const bool placeholder = subtopic_naming::isPlaceholder(current);
    const auto alive = namingAlive_.token();

    if (!subtopic->contentSummary.empty()) {
        logDetailLine("🔄 Naming subtopic '" + current + "' from summary");
        // Two layers tell two outcomes apart: the outer one is empty if the request threw, the
        // inner one if the backend answered without a name. A failure goes on to the titles; an
        // answer without a name does so only for a placeholder.
        std::optional<std::optional<std::string>> proposal;
        std::string failure;
        try {
            auto refining = backend->refineSubtopicName(current, subtopic->contentSummary, siblings);
            proposal = co_await refining;
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (alive.expired()) co_return;
        if (!proposal) {
            // The backend's error text may quote what it was sent: the detail log only.
            platform::logLine("⚠️ Subtopic summary-naming failed — trying titles");
            logDetailLine("⚠️ Subtopic summary-naming failure: " + failure);
        } else if (auto name = subtopic_naming::usable(normalizedProposal(*proposal), current)) {
            applySubtopicName(name, subtopicId, branchId, true, current);
            co_return;
        } else if (!placeholder) {
            // The backend has answered and the existing name stands. Passing no name records the
            // time and page count only, so an unforced request is skipped until the page count
            // changes.
            applySubtopicName(std::nullopt, subtopicId, branchId, true, current);
            co_return;
        }
    }

    // Reached when there is no summary, when the summary request failed, or when a placeholder got
    // no usable name from it. Titles come from the snapshot and include nested subtopics.
    const auto titles = collectPageTitlesForSubtopic(subtopicId, topic);
    if (!titles.empty()) {
        logDetailLine("🏷️ Naming subtopic '" + current + "' from " + std::to_string(titles.size()) + " page titles");
        std::optional<std::string> proposal;
        std::string failure;
        // Needed because an empty proposal alone could mean either a thrown error or an answer
        // without a name, which are logged differently.
        bool failed = false;
        try {
            auto generating = backend->generateSubtopicName(titles);
            proposal = co_await generating;
        } catch (const std::exception& error) {
            failed = true;
            failure = error.what();
        }
        if (alive.expired()) co_return;
        if (failed) {
            platform::logLine("⚠️ Subtopic title-naming failed — falling back to domain");
            logDetailLine("⚠️ Subtopic title-naming failure: " + failure);
        } else if (auto name = subtopic_naming::usable(normalizedProposal(proposal), current)) {
            applySubtopicName(name, subtopicId, branchId, true, current);
            co_return;
        }
    }
    // Only a placeholder name gives way to a website's name.
    if (!placeholder) co_return;

    // One entry per live node filed directly in the subtopic, repeats included, so that frequency
    // can be judged: two nodes on example.org and one local file give example.org, example.org,
    // filesystem. A node whose address has no host adds an empty entry.
    std::vector<std::string> hosts;
    for (const auto& node : topic.siteNodes) {
        if (!node.isLive() || node.subtopicId != subtopicId) continue;
        const Url url = node.url();
        hosts.push_back(url.isFileUrl() ? std::string("filesystem") : url.host().value_or(""));
    }
    if (const auto fallback = subtopic_naming::domainFallback(hosts)) {
        logDetailLine("🪧 Subtopic '" + current + "' — AI naming unavailable, using domain fallback '" + *fallback + "'");
        // Not marked as refined, so a subtopic never refined before stays in the set that
        // queueUnrefinedTopics collects and gets a proper name once a backend appears.
        applySubtopicName(fallback, subtopicId, branchId, false, current);
    }
}

// Records a refinement and writes a name, as two separate matters: the time and page count are
// stored if markRefined is set, even when no name follows. The name is written only if it is
// non-empty and the subtopic still has the name in asked; without asked that comparison is left
// out.
void BrowserViewModel::applySubtopicName(const std::optional<std::string>& name, const Uuid& subtopicId,
                                         const Uuid& branchId, bool markRefined,
                                         const std::optional<std::string>& asked) {
    if (!mindmap_) return;
    const auto b = mindmap_->branchIndex(branchId);
    // The subtopic may have been closed or moved while the backend thought.
    if (!b || !subtopicIn(mindmap_->branches()[*b], subtopicId)) return;
    mindmap_->editBranch(*b, [&](Branch& topic) {
        // Cannot be null: the check just above found the subtopic, and nothing in between removes
        // it.
        Subtopic* subtopic = subtopicIn(topic, subtopicId);
        if (markRefined) {
            subtopic->nameLastRefined = Date::now();
            // Stored together with the time, since the worker skips an unforced request only if
            // both the time is set and this count still matches.
            subtopic->pageCountAtLastRefinement = livePageCount(topic, subtopicId);
        }
        if (!name || name->empty()) return;
        if (asked && subtopic->name != *asked) return;  // a name the user gave meanwhile stays
        logDetailLine("✨ Subtopic named: '" + subtopic->name + "' -> '" + *name + "'" +
                      (markRefined ? "" : " (fallback, retry-eligible)"));
        subtopic->name = *name;
    });
    mindmap_->save();
}

// The graph decides which subtopics count as emptied, starting from the given one if there is one;
// this method removes them in the order it receives them.
void BrowserViewModel::pruneEmptySubtopics(const Uuid& branchId, const std::optional<Uuid>& from) {
    if (!mindmap_) return;
    const auto b = mindmap_->branchIndex(branchId);
    if (!b) return;
    for (const auto& id : mindmap_->branches()[*b].emptySubtopicChain(from)) {
        // Looked up for the log only, and before the removal, after which the name could no longer
        // be found. The index is fetched anew each round because the previous removal edited the
        // graph.
        std::string name = "?";
        if (const auto now = mindmap_->branchIndex(branchId))
            for (const auto& subtopic : mindmap_->branches()[*now].subtopics)
                if (subtopic.id == id) name = subtopic.name;
        logDetailLine("🗑️ Pruning emptied subtopic '" + name + "' in branch " + branchId.toString());
        mindmap_->removeSubtopic(id, branchId);
    }
}

}  // namespace ombrel
