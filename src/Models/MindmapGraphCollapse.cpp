// Collapse state, reveal paths and the bulk visibility commands of the map on show.

#include "Models/MindmapGraph.h"
#include "Models/MindmapGraphSaveState.h"
#include "Models/MindmapGraphRestructuring.h"


#include <algorithm>

namespace ombrel {
using restructuring::findSiteNodeAt;
using restructuring::siteNodeIndex;
using restructuring::subtopicIndex;

namespace {


/// The first topic holding a site node with the id (deleted or not).
std::optional<std::size_t> topicHoldingSiteNode(const std::vector<Branch>& branches, const Uuid& siteNodeId) {
    // Passing false lets a deleted node match too, so a caller can still place a node that is no
    // longer live.
    const auto at = restructuring::findSiteNodeAt(branches, siteNodeId, false);
    if (!at) return std::nullopt;
    return at->branch;
}

/// What every collapse toggle ends with: the toggled record remembered (the canvas
/// animates it), the collapse state's version moved on, the change told and saved.
void collapseToggled(MindmapGraph& graph, const Uuid& id) {
    // The id is stored before the version moves, so code that reacts to the new version finds this
    // toggle's id already in place.
    graph.lastToggledCollapseId = id;
    graph.collapseStateVersion.set(graph.collapseStateVersion.get() + 1);
    graph.sendChangeNotice();
    graph.save();
}

/// Flips the collapsed flag of the record `id` among `records` of topic `inBranch`
/// (found there by `indexIn`), then ends the toggle; nothing happens when either is missing.
template <typename Record, typename IndexIn>
void toggleRecordCollapsed(MindmapGraph& graph, const Uuid& inBranch, const Uuid& id,
                           std::vector<Record> Branch::*records, IndexIn indexIn) {
    // Both lookups run before the edit, so a missing topic or record leaves the graph unedited,
    // untold and unsaved. The positions they give hold only because nothing is added or removed
    // before editBranch uses them.
    const auto b = graph.branchIndex(inBranch);
    if (!b) return;
    const auto at = indexIn(graph.branches()[*b], id);
    if (!at) return;
    graph.editBranch(*b, [&](Branch& branch) {
        // The member pointer picks the list, subtopics or siteNodes, so one body serves both
        // record types.
        auto& record = (branch.*records)[*at];
        record.isCollapsed = !record.isCollapsed;
    });
    collapseToggled(graph, id);
}

/// The outermost collapsed record on the chain of parents that starts at `first`:
/// `indexIn` finds each in `records`; an id in `visited`, or met again, ends the chain.
template <typename Record, typename IndexIn>
std::optional<Uuid> outermostCollapsed(const std::vector<Record>& records, std::optional<Uuid> first,
                                       std::unordered_set<Uuid> visited, IndexIn indexIn) {
    // These pointers reach into `records`, so the list must not change while the chain is in use.
    std::vector<const Record*> chain;
    for (std::optional<Uuid> current = first; current && visited.insert(*current).second;) {
        const auto at = indexIn(*current);
        if (!at) break;
        chain.push_back(&records[*at]);
        current = records[*at].parentId;
    }
    // The chain was gathered from the inside out, so it is read backwards. With A inside B inside
    // C, and both A and C collapsed, C is met first and returned.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if ((*it)->isCollapsed) return (*it)->id;
    return std::nullopt;
}

}  // namespace

// ---- Toggles -----------------------------------------------------------------------------------

void MindmapGraph::toggleCollapsed(const Uuid& branchId) {
    // The topic's flag sits on the Branch itself and not in one of its lists, so
    // toggleRecordCollapsed does not fit here; the toggle still ends the same way.
    const auto b = branchIndex(branchId);
    if (!b) return;
    editBranch(*b, [](Branch& branch) { branch.isCollapsed = !branch.isCollapsed; });
    collapseToggled(*this, branchId);
}

void MindmapGraph::toggleSubtopicCollapsed(const Uuid& subtopicId, const Uuid& inBranch) {
    toggleRecordCollapsed(*this, inBranch, subtopicId, &Branch::subtopics,
                          [](const Branch& branch, const Uuid& id) { return subtopicIndex(branch, id, false); });
}

void MindmapGraph::toggleSiteNodeCollapsed(const Uuid& siteNodeId, const Uuid& inBranch) {
    toggleRecordCollapsed(*this, inBranch, siteNodeId, &Branch::siteNodes,
                          [](const Branch& branch, const Uuid& id) { return siteNodeIndex(branch, id, true); });
}

// Gives one timestamp to the subtopic, its chain of parents, its whole subtree and the topic, and
// brings the topic out of hiding. Nothing happens if the topic or subtopic is not found.
void MindmapGraph::touchSubtopic(const Uuid& subtopicId, const Uuid& inBranch) {
    const auto b = branchIndex(inBranch);
    if (!b) return;
    if (!subtopicIndex(branches_[*b], subtopicId, false)) return;
    const Date now = Date::now();
    const Branch& branch = branches_[*b];

    // Ids are gathered first and stamped in a single edit. For C inside B inside A, touching B
    // collects B and A here, then C with the descendants; siblings of B keep their time.
    std::unordered_set<Uuid> stamped;
    for (std::optional<Uuid> current = subtopicId; current;) {
        const auto at = subtopicIndex(branch, *current, false);
        // The lookup is tested before the insert, so a parent id without a record never enters the
        // set. An id met twice ends the walk, which keeps a loop of parents from running forever.
        if (!at || !stamped.insert(*current).second) break;
        current = branch.subtopics[*at].parentId;
    }
    // Every descendant, deleted ones included.
    for (const auto& id : restructuring::subtopicTree(branch, subtopicId, false)) stamped.insert(id);
    editBranch(*b, [&](Branch& topic) {
        for (auto& subtopic : topic.subtopics)
            if (stamped.count(subtopic.id)) subtopic.lastInteractedAt = now;
        // showRecentBranches sorts by this time, so touching a subtopic also moves its topic
        // forward there.
        topic.lastInteractedAt = now;
        topic.isHidden = false;
    });
    sendChangeNotice();
    save();
}

// ---- Reveal ---------------------------------------------------------------------------------------

void MindmapGraph::expandPathToSiteNode(const Uuid& siteNodeId) {
    const auto at = findSiteNodeAt(branches_, siteNodeId, true);
    if (!at) return;
    const std::size_t b = at->branch;
    const std::size_t n = at->node;

    // What is closed on the way: the topic, the node's own subtopic, its parents.
    const Branch& branch = branches_[b];
    const SiteNode& node = branch.siteNodes[n];
    // The closed records are only noted at this stage, so that a path already open can be left
    // without an edit or a write.
    const bool openTopic = branch.isCollapsed;
    std::optional<std::size_t> subtopicToOpen;
    if (node.subtopicId)
        if (const auto s = subtopicIndex(branch, *node.subtopicId, false); s && branch.subtopics[*s].isCollapsed)
            subtopicToOpen = s;
    std::vector<std::size_t> parentsToOpen;
    // Starting with the node's own id stops a parent loop that leads back to it. The node's own
    // collapsed flag is not looked at: revealing it does not open what lies beneath it.
    std::unordered_set<Uuid> visited{node.id};
    for (std::optional<Uuid> current = node.parentId; current && visited.insert(*current).second;) {
        const auto p = siteNodeIndex(branch, *current, false);
        if (!p) break;
        if (branch.siteNodes[*p].isCollapsed) parentsToOpen.push_back(*p);
        current = branch.siteNodes[*p].parentId;
    }
    // With nothing to open, the topic's interaction time stays as it was too.
    if (!openTopic && !subtopicToOpen && parentsToOpen.empty()) return;

    std::unordered_set<Uuid> openedSubtopics;
    std::unordered_set<Uuid> openedSiteNodes;
    editBranch(b, [&](Branch& topic) {
        if (openTopic) topic.isCollapsed = false;
        if (subtopicToOpen) {
            Subtopic& subtopic = topic.subtopics[*subtopicToOpen];
            subtopic.isCollapsed = false;
            openedSubtopics.insert(subtopic.id);
        }
        for (const std::size_t p : parentsToOpen) {
            SiteNode& parent = topic.siteNodes[p];
            parent.isCollapsed = false;
            openedSiteNodes.insert(parent.id);
        }
        topic.lastInteractedAt = Date::now();
    });
    sendChangeNotice();
    // Only the rows just changed are written, in place of the save() that the toggles end with.
    // The topic is read after the edit, so its rows carry the opened flags.
    persistExpandState(branches_[b], openedSubtopics, openedSiteNodes);
}

void MindmapGraph::persistExpandState(const Branch& branch, const std::unordered_set<Uuid>& subtopicIds,
                                      const std::unordered_set<Uuid>& siteNodeIds) {
    writeRowsImmediately("⚠️ MindmapGraph: incremental expand persist failed: ", false, [&](ImmediateRowWriter& rows) {
        rows.branch(branch);  // the row's columns only, not the lists
        for (const auto& subtopic : branch.subtopics)
            if (subtopicIds.count(subtopic.id)) rows.subtopic(subtopic, branch.id);
        for (const auto& node : branch.siteNodes)
            if (siteNodeIds.count(node.id)) rows.siteNode(node, branch.id);
    });
}

// ---- Where a hidden node is drawn --------------------------------------------------------------

bool MindmapGraph::isInAncestorChain(const Uuid& candidateId, const SiteNode& siteNode) const {
    // A node counts as part of its own chain, even when no topic holds it.
    if (siteNode.id == candidateId) return true;
    const auto b = topicHoldingSiteNode(branches_, siteNode.id);
    if (!b) return false;
    const Branch& branch = branches_[*b];
    if (branch.id == candidateId) return true;

    std::unordered_set<Uuid> visited;
    for (std::optional<Uuid> current = siteNode.parentId; current;) {
        // A repeated parent ends only this walk, and the subtopics are still tried. In the walk
        // below nothing is left to try, so a repeat there answers false at once.
        if (!visited.insert(*current).second) break;
        // The id is compared before its record is looked up, so a candidate named as a parent
        // matches even if the topic has no such record.
        if (*current == candidateId) return true;
        const auto p = siteNodeIndex(branch, *current, false);
        if (!p) break;
        current = branch.siteNodes[*p].parentId;
    }
    visited.clear();
    for (std::optional<Uuid> current = siteNode.subtopicId; current;) {
        if (!visited.insert(*current).second) return false;
        if (*current == candidateId) return true;
        const auto s = subtopicIndex(branch, *current, false);
        if (!s) break;
        current = branch.subtopics[*s].parentId;
    }
    return false;
}

// Finds the record that stands in for a node tucked away under something collapsed. The topic is
// tested first, then the subtopics, then the parent nodes: with an open topic, a collapsed
// subtopic S and a collapsed parent P, the answer is S.
Uuid MindmapGraph::lowestVisibleAncestorId(const SiteNode& siteNode) const {
    const auto b = topicHoldingSiteNode(branches_, siteNode.id);
    if (!b) return siteNode.id;
    const Branch& branch = branches_[*b];
    if (branch.isCollapsed) return branch.id;

    if (const auto subtopic = outermostCollapsed(branch.subtopics, siteNode.subtopicId, {},
                                                 [&](const Uuid& id) { return subtopicIndex(branch, id, true); }))
        return *subtopic;
    // The node's own id counts as visited, so its own flag has no say: a collapsed node whose
    // surroundings are all open returns itself.
    if (const auto node = outermostCollapsed(branch.siteNodes, siteNode.parentId, {siteNode.id},
                                             [&](const Uuid& id) { return siteNodeIndex(branch, id, false); }))
        return *node;
    return siteNode.id;
}

// ---- Bulk visibility ------------------------------------------------------------------------------

void MindmapGraph::hideAllBranches() {
    const std::int64_t mapId = currentMapId.get();
    editBranches([&](std::vector<Branch>& list) {
        for (auto& branch : list)
            if (branch.mapId == mapId) branch.isHidden = true;
    });
    sendChangeNotice();
    save();
}

// If the given id is not a topic of the current map, every topic of that map ends up hidden.
void MindmapGraph::hideOtherBranches(const Uuid& exceptBranchId) {
    const std::int64_t mapId = currentMapId.get();
    editBranches([&](std::vector<Branch>& list) {
        for (auto& branch : list) {
            if (branch.mapId != mapId) continue;
            if (branch.id == exceptBranchId) {
                branch.isHidden = false;
                // The topic kept on show also counts as just used, which puts it ahead in
                // showRecentBranches.
                branch.lastInteractedAt = Date::now();
            } else {
                branch.isHidden = true;
            }
        }
    });
    sendChangeNotice();
    save();
}

// Brings back up to eight live topics, latest used first. It hides nothing, so topics already on
// show stay there as well.
void MindmapGraph::showRecentBranches() {
    constexpr int kShown = 8;
    const std::int64_t mapId = currentMapId.get();
    // Positions are sorted rather than the topics, so the order of the list itself is unchanged.
    // They still fit inside the edit because nothing is added or removed in between.
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < branches_.size(); ++i)
        if (branches_[i].mapId == mapId) positions.push_back(i);
    // The stable sort keeps topics with equal times in list order.
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
        return branches_[a].lastInteractedAt > branches_[b].lastInteractedAt;
    });
    int taken = 0;
    editBranches([&](std::vector<Branch>& list) {
        for (const std::size_t i : positions) {
            if (taken == kShown) break;
            // Deleted topics are passed over before counting. If the two latest of ten are
            // deleted, the other eight are all shown.
            if (list[i].deletedAt) continue;
            ++taken;
            list[i].isHidden = false;
        }
    });
    sendChangeNotice();
    save();
}

namespace {

/// Sets `isCollapsed` on the visible live topics of the map and their live subtopics.
void setVisibleCollapsed(std::vector<Branch>& list, std::int64_t mapId, bool collapsed, bool siteNodesToo) {
    for (auto& branch : list) {
        // Hidden topics keep their flags, so they come back later as they were left.
        if (branch.mapId != mapId || branch.deletedAt || branch.isHidden) continue;
        branch.isCollapsed = collapsed;
        for (auto& subtopic : branch.subtopics)
            if (!subtopic.deletedAt) subtopic.isCollapsed = collapsed;
        if (siteNodesToo)
            for (auto& node : branch.siteNodes)
                if (!node.deletedAt) node.isCollapsed = collapsed;
    }
}

/// Packs up (or unpacks) the visible topics of the map on show and their subtopics (site
/// nodes keep theirs), and announces the change.
void setEveryTopicCollapsed(MindmapGraph& graph, bool collapsed) {
    graph.editBranches(
        [&](std::vector<Branch>& list) { setVisibleCollapsed(list, graph.currentMapId.get(), collapsed, false); });
    // No single record was toggled here, so an id left from an earlier toggle is cleared.
    graph.lastToggledCollapseId.reset();
    graph.collapseStateVersion.set(graph.collapseStateVersion.get() + 1);
    graph.sendChangeNotice();
    graph.save();
}

}  // namespace

void MindmapGraph::packUpAllBranches() { setEveryTopicCollapsed(*this, true); }

// Flags are overwritten, not remembered: packing up and then unpacking leaves every affected topic
// and subtopic open, whatever the mix was before.
void MindmapGraph::unpackAllBranches() { setEveryTopicCollapsed(*this, false); }

// Collapses the visible topics of the current map with all their live contents, then reopens just
// the paths that lead to the targets.
void MindmapGraph::focusOnRoutes(const std::vector<Uuid>& toSiteNodeIds) {
    std::vector<Uuid> targets;
    std::unordered_set<Uuid> seen;
    for (const auto& id : toSiteNodeIds)
        if (seen.insert(id).second) targets.push_back(id);

    std::optional<Uuid> lastFound;
    editBranches([&](std::vector<Branch>& list) {
        // This must come before the loop, or it would close the paths opened for the targets.
        setVisibleCollapsed(list, currentMapId.get(), true, true);
        for (const auto& target : targets) {
            const auto b = topicHoldingSiteNode(list, target);
            if (!b) continue;
            Branch& branch = list[*b];
            // The index always has a value, because topicHoldingSiteNode found the target in this
            // topic by the same rule. The node is copied, so the flags set below do not touch it.
            const SiteNode node = branch.siteNodes[*siteNodeIndex(branch, target, false)];
            branch.isCollapsed = false;
            std::unordered_set<Uuid> visited;
            for (std::optional<Uuid> current = node.subtopicId; current && visited.insert(*current).second;) {
                const auto s = subtopicIndex(branch, *current, false);
                if (!s) break;
                branch.subtopics[*s].isCollapsed = false;
                current = branch.subtopics[*s].parentId;
            }
            visited.clear();
            // Only the parents are opened. For a target C under B under A, A and B open while C
            // stays collapsed, unless it is also a parent of another target.
            for (std::optional<Uuid> current = node.parentId; current && visited.insert(*current).second;) {
                const auto p = siteNodeIndex(branch, *current, false);
                if (!p) break;
                branch.siteNodes[*p].isCollapsed = false;
                current = branch.siteNodes[*p].parentId;
            }
            lastFound = target;
        }
    });
    // The last target found is remembered, or the first one asked for if none was found. With no
    // targets at all, the earlier id stays.
    if (lastFound)
        lastToggledCollapseId = lastFound;
    else if (!targets.empty())
        lastToggledCollapseId = targets.front();
    // The version moves even without a target, since everything visible was collapsed above.
    collapseStateVersion.set(collapseStateVersion.get() + 1);
    sendChangeNotice();
    save();
}

}  // namespace ombrel
