// Order of topics, subtopics and site nodes: moves inside one list that change the
// records in place, and the immediate writes of the stored order.

#include "Models/MindmapGraph.h"
#include "Models/MindmapGraphRestructuring.h"
#include "Models/MindmapGraphSaveState.h"

#include "Platform/Log.h"

#include <algorithm>

namespace ombrel {

using platform::logLine;
using restructuring::siteNodeIndex;
using restructuring::subtopicIndex;

namespace {

/// The moved node and every site node of the topic below it (deleted ones included),
/// found by repeated passes over the list.
std::unordered_set<Uuid> movedSubtree(const Branch& branch, const Uuid& rootId) {
    // Passes repeat because a child may stand before its parent in the list. With [C under B, B
    // under A, A] and root A, the first pass adds B, the second adds C, and the third adds nothing
    // and ends the loop.
    std::unordered_set<Uuid> set{rootId};
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& node : branch.siteNodes) {
            // Skipping nodes already in the set also makes looped parent links harmless: each
            // growing pass adds at least one new id, so the passes run out.
            if (!node.parentId || !set.count(*node.parentId) || set.count(node.id)) continue;
            set.insert(node.id);
            grew = true;
        }
    }
    return set;
}

}  // namespace

// ---- Helpers ---------------------------------------------------------------------------------

// ---- Topics -------------------------------------------------------------------------------------

void MindmapGraph::moveBranch(const Uuid& branchId, const std::optional<Uuid>& beforeBranchId) {
    const auto index = branchIndex(branchId);
    if (!index || branches_[*index].deletedAt) return;
    if (beforeBranchId && *beforeBranchId == branchId) return;
    if (beforeBranchId) {
        const auto before = branchIndex(*beforeBranchId);
        // This check comes before the edit, so a refused move leaves the list and the stored order
        // untouched.
        if (!before || branches_[*before].deletedAt || branches_[*before].mapId != branches_[*index].mapId) {
            logLine("⚠️ moveBranch: Before branch not found in the same map: " + beforeBranchId->toString());
            return;
        }
    }
    // The position found above is still valid here, as nothing in between changes the list. The
    // target is searched for only after the erase, which shifts later topics down by one: moving A
    // before D in [A, B, C, D] leaves [B, C, D], finds D at 2 and gives [B, C, A, D]. The old
    // position 3 would put A behind D.
    editBranches([&](std::vector<Branch>& list) {
        Branch moved = std::move(list[*index]);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(*index));
        // Taken after the erase, which invalidates earlier iterators. Without a before topic it
        // stays at the end, so the topic goes last in the whole list.
        auto at = list.end();
        if (beforeBranchId)
            at = std::find_if(list.begin(), list.end(), [&](const Branch& b) { return b.id == *beforeBranchId; });
        list.insert(at, std::move(moved));
    });
    sendChangeNotice();

    // Read after the edit, and without a filter: the ids of deleted topics and of topics on other
    // maps are written in their places too.
    std::vector<Uuid> order;
    order.reserve(branches_.size());
    for (const auto& branch : branches_) order.push_back(branch.id);
    store_->storeBranchOrder(std::move(order));
    save();
}

// ---- Subtopics ------------------------------------------------------------------------------------

void MindmapGraph::reorderSubtopic(const Uuid& subtopicId, const Uuid& inBranch, const std::optional<Uuid>& toParentId,
                                   const std::optional<Uuid>& beforeSubtopicId) {
    const auto b = branchIndex(inBranch);
    if (!b || branches_[*b].deletedAt) return;
    if (!subtopicIndex(branches_[*b], subtopicId, true)) return;
    if (beforeSubtopicId && *beforeSubtopicId == subtopicId) return;
    if (toParentId && *toParentId == subtopicId) return;
    if (toParentId && !subtopicIndex(branches_[*b], *toParentId, true)) {
        logLine("⚠️ reorderSubtopic: Parent subtopic not found: " + toParentId->toString());
        return;
    }
    if (beforeSubtopicId && !subtopicIndex(branches_[*b], *beforeSubtopicId, true)) {
        logLine("⚠️ reorderSubtopic: Before subtopic not found: " + beforeSubtopicId->toString());
        return;
    }

    // A parent inside the moved subtopic's own tree, or a parent chain that loops, is
    // refused without a word.
    if (toParentId) {
        // The set starts with the moved subtopic, so a walk up from the new parent that reaches it
        // fails to insert. With B under A, moving A under B visits B, then meets A again and
        // returns.
        std::unordered_set<Uuid> visited{subtopicId};
        std::optional<Uuid> current = toParentId;
        while (current) {
            if (!visited.insert(*current).second) return;
            // Deleted subtopics are followed too, so a chain that passes through one is still
            // checked up to its top. A parent id without a record just ends the walk, and the move
            // goes on.
            const auto at = subtopicIndex(branches_[*b], *current, false);
            if (!at) break;
            current = branches_[*b].subtopics[*at].parentId;
        }
    }

    editBranch(*b, [&](Branch& branch) {
        auto& subtopics = branch.subtopics;
        // Dereferenced without a test because the live lookup at the top of the method already
        // succeeded. Only this one record changes place and parent; the subtopics below it keep
        // their positions and links.
        const auto at = *subtopicIndex(branch, subtopicId, true);
        Subtopic moved = std::move(subtopics[at]);
        moved.parentId = toParentId;
        subtopics.erase(subtopics.begin() + static_cast<std::ptrdiff_t>(at));
        auto where = subtopics.end();
        if (beforeSubtopicId)
            where = std::find_if(subtopics.begin(), subtopics.end(),
                                 [&](const Subtopic& s) { return s.id == *beforeSubtopicId; });
        subtopics.insert(where, std::move(moved));
    });

    // Deleted subtopics count as part of the tree, so site nodes still filed under them travel
    // with the block.
    const auto tree = restructuring::subtopicTree(branches_[*b], subtopicId, false);
    auto inTree = [](const std::unordered_set<Uuid>& set, const SiteNode& node) {
        return node.subtopicId && set.count(*node.subtopicId) > 0;
    };
    const bool anyFiled = std::any_of(branches_[*b].siteNodes.begin(), branches_[*b].siteNodes.end(),
                                      [&](const SiteNode& node) { return inTree(tree, node); });
    // With no site node in the tree, the order of site nodes can't change, and writing it is
    // skipped.
    if (!anyFiled) {
        sendChangeNotice();
        save();
        return;
    }

    editBranch(*b, [&](Branch& branch) {
        std::vector<SiteNode> block;
        std::vector<SiteNode> rest;
        // The split keeps the relative order within both lists, so the block goes back in with its
        // nodes in the order they had.
        for (auto& node : branch.siteNodes) (inTree(tree, node) ? block : rest).push_back(std::move(node));
        branch.siteNodes = std::move(rest);

        // Before the first site node filed under a later subtopic's tree, else at the end.
        std::size_t insertAt = branch.siteNodes.size();
        const std::size_t k = *subtopicIndex(branch, subtopicId, true);
        // With subtopics now [S2, S1, S3], S1 the moved one, and site nodes [a in S1, b in S2, c
        // in S3], the block is [a] and the rest [b, c]. S3's first node is c at 1, which gives [b,
        // a, c]. Were S3 empty, a would go to the end.
        for (std::size_t later = k + 1; later < branch.subtopics.size(); ++later) {
            const auto laterTree = restructuring::subtopicTree(branch, branch.subtopics[later].id, false);
            const auto first = std::find_if(branch.siteNodes.begin(), branch.siteNodes.end(),
                                            [&](const SiteNode& node) { return inTree(laterTree, node); });
            // A later subtopic that belongs to the moved tree ends up here as well, since its site
            // nodes are already in the block.
            if (first == branch.siteNodes.end()) continue;
            insertAt = static_cast<std::size_t>(first - branch.siteNodes.begin());
            break;
        }
        branch.siteNodes.insert(branch.siteNodes.begin() + static_cast<std::ptrdiff_t>(insertAt),
                                std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
    });
    // This reads the graph's current list, so it has to follow the edit that puts the block back.
    persistSiteNodeOrder(inBranch);
    sendChangeNotice();
    save();
}

// ---- Site nodes inside their topic ---------------------------------------------------------------

void MindmapGraph::reorderSiteNode(const Uuid& siteNodeId, const Uuid& inBranch,
                                   const std::optional<Uuid>& toSubtopicId, const std::optional<Uuid>& toParentId,
                                   const std::optional<Uuid>& beforeSiteNodeId) {
    const auto b = branchIndex(inBranch);
    if (!b || branches_[*b].deletedAt) return;
    const auto at = siteNodeIndex(branches_[*b], siteNodeId, true);
    if (!at) return;
    if (beforeSiteNodeId && *beforeSiteNodeId == siteNodeId) return;
    if (toParentId && *toParentId == siteNodeId) return;
    const Branch& branch = branches_[*b];
    if (toSubtopicId && !subtopicIndex(branch, *toSubtopicId, true)) {
        logLine("⚠️ reorderSiteNode: Target subtopic not found: " + toSubtopicId->toString());
        return;
    }
    if (toParentId && !siteNodeIndex(branch, *toParentId, true)) {
        logLine("⚠️ reorderSiteNode: Parent site node not found: " + toParentId->toString());
        return;
    }
    if (beforeSiteNodeId && !siteNodeIndex(branch, *beforeSiteNodeId, true)) {
        logLine("⚠️ reorderSiteNode: Before site node not found: " + beforeSiteNodeId->toString());
        return;
    }

    // Copied now because the edit below overwrites the field, and the cleanup after it needs the
    // old value.
    const std::optional<Uuid> leftSubtopic = branch.siteNodes[*at].subtopicId;
    const auto subtree = movedSubtree(branch, siteNodeId);
    // Hanging the node under its own descendant would close a loop that no parent chain from the
    // top level reaches. Links through deleted nodes count too, as the subtree includes them.
    if (toParentId && subtree.count(*toParentId)) {
        logLine("⚠️ reorderSiteNode: refused cycle (target parent " + toParentId->toString() +
                " is a descendant of moved " + siteNodeId.toString() + ")");
        return;
    }

    // The whole subtree takes the new subtopic, deleted nodes included, but only the moved node
    // changes its parent and its place in the list.
    editBranch(*b, [&](Branch& topic) {
        for (auto& node : topic.siteNodes)
            if (subtree.count(node.id)) node.subtopicId = toSubtopicId;
        const auto position = *siteNodeIndex(topic, siteNodeId, true);
        SiteNode moved = std::move(topic.siteNodes[position]);
        moved.parentId = toParentId;
        topic.siteNodes.erase(topic.siteNodes.begin() + static_cast<std::ptrdiff_t>(position));

        std::size_t insertAt = topic.siteNodes.size();
        // Looked up after the erase, so the position fits the shortened list: moving a before c in
        // [a, b, c, d] finds c at 1 in [b, c, d] and gives [b, a, c, d].
        const auto before = beforeSiteNodeId ? siteNodeIndex(topic, *beforeSiteNodeId, false) : std::nullopt;
        if (before) {
            insertAt = *before;
        } else {
            // Right after the last live node filed where the node goes.
            for (std::size_t i = topic.siteNodes.size(); i-- > 0;) {
                // The loop head tests the unsigned counter before lowering it, so it runs from the
                // last node down to 0 without wrapping.
                const SiteNode& node = topic.siteNodes[i];
                // The moved node's descendants already carry the new subtopic and count here.
                // Moving a with its child c to an empty S2 in [a, c, d], d being unfiled, gives
                // [c, a, d]. If no live node matches, the node goes to the end of the list.
                if (node.subtopicId != toSubtopicId || node.deletedAt) continue;
                insertAt = i + 1;
                break;
            }
        }
        topic.siteNodes.insert(topic.siteNodes.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(moved));
    });
    persistSiteNodeOrder(inBranch);
    // Leaving for no subtopic at all counts as leaving; a move within the same subtopic skips the
    // cleanup.
    if (leftSubtopic && leftSubtopic != toSubtopicId) cleanupEmptySubtopic(*leftSubtopic, *b);
    sendChangeNotice();
    save();
}

void MindmapGraph::moveSiteNodeToTop(const Uuid& siteNodeId, const Uuid& inBranch) {
    const auto b = branchIndex(inBranch);
    if (!b || branches_[*b].deletedAt) return;
    if (!siteNodeIndex(branches_[*b], siteNodeId, true)) {
        logLine("⚠️ moveSiteNodeToTop: SiteNode not found: " + siteNodeId.toString());
        return;
    }
    editBranch(*b, [&](Branch& branch) { moveToFront(branch.siteNodes, siteNodeId); });
    persistSiteNodeOrder(inBranch);
    sendChangeNotice();
    save();
}

void MindmapGraph::moveSiteNodeToEndOfTopLevel(const Uuid& siteNodeId, const Uuid& inBranch) {
    const auto b = branchIndex(inBranch);
    if (!b || branches_[*b].deletedAt) return;
    const auto at = siteNodeIndex(branches_[*b], siteNodeId, true);
    if (!at) return;
    const std::optional<Uuid> leftSubtopic = branches_[*b].siteNodes[*at].subtopicId;
    const auto subtree = movedSubtree(branches_[*b], siteNodeId);
    editBranch(*b, [&](Branch& branch) {
        // Descendants lose their subtopic but keep their parent links, so they stay below the
        // node. Only the node itself goes to the end: [a, c under a, d] becomes [c, d, a].
        for (auto& node : branch.siteNodes)
            if (subtree.count(node.id)) node.subtopicId.reset();
        const auto position = *siteNodeIndex(branch, siteNodeId, true);
        SiteNode moved = std::move(branch.siteNodes[position]);
        moved.parentId.reset();
        branch.siteNodes.erase(branch.siteNodes.begin() + static_cast<std::ptrdiff_t>(position));
        branch.siteNodes.push_back(std::move(moved));
    });
    persistSiteNodeOrder(inBranch);
    if (leftSubtopic) cleanupEmptySubtopic(*leftSubtopic, *b);
    sendChangeNotice();
    save();
}

// ---- Stored order -----------------------------------------------------------------------------------

void MindmapGraph::persistSiteNodeOrder(const Uuid& inBranch) {
    // Callers edit the list first and then call this, as it takes the order from the graph as it
    // stands.
    OMBREL_ASSERT_MAIN_THREAD();
    const auto b = branchIndex(inBranch);
    if (!b) return;
    const Branch& branch = branches_[*b];
    // The rows are written with the node's first page (its address); the other pages
    // are left out of the copy.
    std::vector<SiteNode> nodes;
    nodes.reserve(branch.siteNodes.size());
    for (const auto& node : branch.siteNodes) {
        // Trimming works on a copy, so the graph's own node keeps all its pages. Deleted nodes are
        // not filtered out and hold their place in the order.
        SiteNode row = node;
        if (row.pages.size() > 1) row.pages.resize(1);
        nodes.push_back(std::move(row));
    }
    store_->storeSiteNodeOrder(inBranch, std::move(nodes));
}

}  // namespace ombrel
