// Naming subtopics with the AI backend. Requests are queued and worked off one at a
// time; each runs the naming cascade: the subtopic's summary, else its pages' titles,
// else (placeholder names only) its most frequent website. Each subtopic is looked up
// again by id after the backend answered, since the user may have renamed, moved or
// closed it meanwhile.

#include "ViewModels/Upkeep/SubtopicNamer.h"

#include "Models/MindmapGraph.h"
#include "Models/TopicNameFormatter.h"
#include "Platform/Log.h"
#include "Services/AI/AIBackend.h"
#include "ViewModels/Shared/SubtopicNaming.h"
#include "ViewModels/Shared/TopicNaming.h"
#include "ViewModels/AI/AIBackendSelector.h"
#include "ViewModels/Upkeep/TopicUpkeepHost.h"

#include <algorithm>
#include <unordered_set>

namespace ombrel {

using platform::logDetailLine;
using platform::Task;

namespace {

// No proposal stays no proposal; only an actual answer is normalized.
std::optional<std::string> normalizedProposal(const std::optional<std::string>& proposal) {
    if (!proposal) return std::nullopt;
    return TopicNameFormatter::normalize(*proposal);
}

// Walks depth first: the subtopic's own page titles come before those of its active children, and
// equal titles are kept.
void collectTitles(const Uuid& subtopicId, const Branch& branch, std::unordered_set<Uuid>& visited,
                   std::vector<std::string>& titles) {
    if (!visited.insert(subtopicId).second) return;  // nested subtopics that loop end here
    for (const auto& node : branch.siteNodes) {
        if (!node.isLive() || node.subtopicId != subtopicId) continue;
        for (const auto& page : node.activePages())
            if (!page.title.empty() && !isPendingName(page.title)) titles.push_back(page.title);
    }
    for (const auto& child : branch.subtopics)
        if (child.isActive() && child.parentId == subtopicId) collectTitles(child.id, branch, visited, titles);
}


// The pointer leads into the topic's own vector, so it holds only until that vector changes; null
// when the id is not there.
const Subtopic* subtopicIn(const Branch& topic, const Uuid& subtopicId) {
    const auto it = std::find_if(topic.subtopics.begin(), topic.subtopics.end(),
                                 [&](const Subtopic& sub) { return sub.id == subtopicId; });
    return it == topic.subtopics.end() ? nullptr : &*it;
}

// Casting the const away is sound here because the topic came in as non-const.
Subtopic* subtopicIn(Branch& topic, const Uuid& subtopicId) {
    return const_cast<Subtopic*>(subtopicIn(static_cast<const Branch&>(topic), subtopicId));
}

/// Live pages of the live site nodes filed directly in the subtopic.
std::int64_t livePageCount(const Branch& topic, const Uuid& subtopicId) {
    // Nested subtopics are left out, unlike in the title collection. This number is what a
    // refinement stamps and what the worker compares: stamped at 5 and still 5, the name stands;
    // at 6 an unforced request goes through.
    std::int64_t count = 0;
    for (const auto& node : topic.siteNodes)
        if (node.isLive() && node.subtopicId == subtopicId) count += static_cast<std::int64_t>(node.activePages().size());
    return count;
}

}  // namespace

SubtopicNamer::SubtopicNamer(TopicUpkeepHost& host, UpkeepParts parts) : host_(host), parts_(parts) {}

MindmapGraph* SubtopicNamer::mindmap() const { return host_.mindmap(); }

// Only waiting requests are merged, and a forced one is never weakened by a later unforced one.
// The request being worked on has already left the queue, so asking again for its subtopic
// meanwhile queues a second run.
void SubtopicNamer::requestSubtopicRefinement(const Uuid& subtopicId, const Uuid& branchId, bool force) {
    const auto queued = std::find_if(subtopicRefinementQueue_.begin(), subtopicRefinementQueue_.end(),
                                     [&](const SubtopicRefinement& r) { return r.subtopicId == subtopicId; });
    if (queued != subtopicRefinementQueue_.end())
        queued->force = queued->force || force;
    else
        subtopicRefinementQueue_.push_back({branchId, subtopicId, force});
    // A running worker finds the new entry when its loop comes round; starting another would break
    // the rule of one naming at a time.
    if (!subtopicRefinementRunning_) platform::spawn(runSubtopicRefinements());
}

// The single worker: it drains the queue, dropping requests whose topic or subtopic is gone or no
// longer live, and clears the running flag once nothing is left.
Task<void> SubtopicNamer::runSubtopicRefinements() {
    const auto alive = namingAlive_.token();
    subtopicRefinementRunning_ = true;
    while (!subtopicRefinementQueue_.empty()) {
        // Copied, because the pop destroys the queue's element while the ids are still needed
        // across the wait.
        const SubtopicRefinement request = subtopicRefinementQueue_.front();
        subtopicRefinementQueue_.pop_front();
        if (!parts_.ai.current() || !mindmap()) continue;  // a later backend asks for it again
        const auto b = mindmap()->branchIndex(request.branchId);
        if (!b) continue;
        // This reference and the pointer below serve only the checks before the wait; the naming
        // gets ids and looks the subtopic up for itself.
        const Branch& topic = mindmap()->branches()[*b];
        const Subtopic* sub = subtopicIn(topic, request.subtopicId);
        if (!topic.isLive() || !sub || !sub->isActive()) continue;
        // Without the force flag a name stands until the subtopic holds other pages.
        if (!request.force && sub->nameLastRefined &&
            sub->pageCountAtLastRefinement == livePageCount(topic, request.subtopicId))
            continue;
        auto naming = nameSubtopicFromSignals(request.subtopicId, request.branchId, request.force);
        co_await naming;
        // With the namer gone, neither the queue nor the running flag may be touched any more.
        if (alive.expired()) co_return;
    }
    subtopicRefinementRunning_ = false;
}

std::vector<std::string> SubtopicNamer::collectPageTitlesForSubtopic(const Uuid& subtopicId, const Branch& branch) {
    std::vector<std::string> titles;
    std::unordered_set<Uuid> visited;
    collectTitles(subtopicId, branch, visited, titles);
    return titles;
}

// The page count check is made by the queue's worker, so a direct call goes straight to the
// cascade. The ids are taken by value because they must last across the waits.
Task<void> SubtopicNamer::nameSubtopicFromSignals(Uuid subtopicId, Uuid branchId, bool) {
    const auto backend = parts_.ai.current();
    if (!backend || !mindmap()) co_return;
    const auto b = mindmap()->branchIndex(branchId);
    if (!b) co_return;
    // A copy, since the graph may change during the waits. The iterator found below points into
    // this copy and stays valid; titles and hosts are read from it too, while the result is
    // written to the live graph by id.
    const Branch topic = mindmap()->branches()[*b];  // the topic as it stands now, for the whole run
    const auto subtopic = std::find_if(topic.subtopics.begin(), topic.subtopics.end(),
                                       [&](const Subtopic& s) { return s.id == subtopicId; });
    if (subtopic == topic.subtopics.end() || !subtopic->isActive()) co_return;
    // Active subtopics under the same parent; their names go along with the summary request only.
    std::vector<std::string> siblings;
    for (const auto& other : topic.subtopics)
        if (other.isActive() && other.id != subtopicId && other.parentId == subtopic->parentId)
            siblings.push_back(other.name);
    const std::string current = subtopic->name;
    const bool placeholder = subtopic_naming::isPlaceholder(current);
    const auto alive = namingAlive_.token();

    if (!subtopic->contentSummary.empty()) {
        logDetailLine("🔄 Naming subtopic '" + current + "' from summary");
        // Two layers tell two outcomes apart: an empty outer one means the call threw, an empty
        // inner one that the backend answered without a name.
        std::optional<std::optional<std::string>> proposal;
        std::string failure;
        try {
            auto refining = backend->refineSubtopicName(current, subtopic->contentSummary, siblings);
            proposal = co_await refining;
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // Checked after success and failure alike, before a member is used again.
        if (alive.expired()) co_return;
        if (!proposal) {
            // The backend's error text may quote what it was sent: the detail log only.
            platform::logLine("⚠️ Subtopic summary-naming failed — trying titles");
            logDetailLine("⚠️ Subtopic summary-naming failure: " + failure);
        } else if (auto name = subtopic_naming::usable(normalizedProposal(*proposal), current)) {
            applySubtopicName(name, subtopicId, branchId, true, current);
            co_return;
        } else if (!placeholder) {
            // The backend answered with nothing usable, so the present name is kept but stamped as
            // refined; unforced requests then leave it alone until the page count changes. A
            // placeholder goes on to the titles instead.
            applySubtopicName(std::nullopt, subtopicId, branchId, true, current);
            co_return;
        }
    }

    const auto titles = collectPageTitlesForSubtopic(subtopicId, topic);
    if (!titles.empty()) {
        logDetailLine("🏷️ Naming subtopic '" + current + "' from " + std::to_string(titles.size()) + " page titles");
        std::optional<std::string> proposal;
        std::string failure;
        // The proposal has a single layer here, so this flag separates a failed call from an
        // answer without a name.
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

    // One entry for each live site node filed directly here, with repeats kept so that frequency
    // can count: three nodes, two of them on one host, give three entries with that host twice.
    // Local files share one entry name, and a URL without a host adds an empty string.
    std::vector<std::string> hosts;
    for (const auto& node : topic.siteNodes) {
        if (!node.isLive() || node.subtopicId != subtopicId) continue;
        const Url url = node.url();
        hosts.push_back(url.isFileUrl() ? std::string("filesystem") : url.host().value_or(""));
    }
    if (const auto fallback = subtopic_naming::domainFallback(hosts)) {
        logDetailLine("🪧 Subtopic '" + current + "' — AI naming unavailable, using domain fallback '" + *fallback + "'");
        // Passes no refined mark, so this stopgap name adds no stamp that would hold back a later
        // unforced request.
        applySubtopicName(fallback, subtopicId, branchId, false, current);
    }
}

// Works on the live graph, not on the copy the naming read. Stamping and renaming are separate: an
// empty name, or one that comes after the user renamed the subtopic, still leaves the stamp when
// `markRefined` is set.
void SubtopicNamer::applySubtopicName(const std::optional<std::string>& name, const Uuid& subtopicId,
                                         const Uuid& branchId, bool markRefined,
                                         const std::optional<std::string>& asked) {
    if (!mindmap()) return;
    const auto b = mindmap()->branchIndex(branchId);
    // The subtopic may have been closed or moved while the backend thought.
    if (!b || !subtopicIn(mindmap()->branches()[*b], subtopicId)) return;
    mindmap()->editBranch(*b, [&](Branch& topic) {
        // Not null: the same lookup succeeded just above, with no wait in between.
        Subtopic* subtopic = subtopicIn(topic, subtopicId);
        if (markRefined) {
            subtopic->nameLastRefined = Date::now();
            // Counted at the time of writing, so pages that arrived while the backend worked are
            // included.
            subtopic->pageCountAtLastRefinement = livePageCount(topic, subtopicId);
        }
        // Leaves only the edit; the save after it still runs and keeps the stamp.
        if (!name || name->empty()) return;
        if (asked && subtopic->name != *asked) return;  // a name the user gave meanwhile stays
        logDetailLine("✨ Subtopic named: '" + subtopic->name + "' -> '" + *name + "'" +
                      (markRefined ? "" : " (fallback, retry-eligible)"));
        subtopic->name = *name;
    });
    mindmap()->save();
}

void SubtopicNamer::pruneEmptySubtopics(const Uuid& branchId, const std::optional<Uuid>& from) {
    if (!mindmap()) return;
    const auto b = mindmap()->branchIndex(branchId);
    if (!b) return;
    // The chain is asked for once, before the first removal, while the branch index is looked up
    // anew in each round because removals edit the graph.
    for (const auto& id : mindmap()->branches()[*b].emptySubtopicChain(from)) {
        // Needed for the log only, and read before the removal takes the subtopic away; the
        // question mark stays when the id is not found.
        std::string name = "?";
        if (const auto now = mindmap()->branchIndex(branchId))
            for (const auto& subtopic : mindmap()->branches()[*now].subtopics)
                if (subtopic.id == id) name = subtopic.name;
        logDetailLine("🗑️ Pruning emptied subtopic '" + name + "' in branch " + branchId.toString());
        mindmap()->removeSubtopic(id, branchId);
    }
}

}  // namespace ombrel
