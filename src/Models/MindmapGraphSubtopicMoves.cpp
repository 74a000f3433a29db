// Subtopics across places: merging two sibling subtopics, moving a subtopic with its
// live subtree to another topic, and lifting one out into a new topic. What moves is
// copied under fresh ids and the records copied are marked deleted.

#include "Models/MindmapGraph.h"
#include "Models/MindmapGraphRestructuring.h"

#include "Platform/Log.h"

#include <algorithm>

namespace ombrel {

using platform::logDetailLine;
using platform::logLine;
using restructuring::IdMap;
using restructuring::mapped;
using restructuring::siteNodeIndex;
using restructuring::subtopicIndex;

namespace {

/// The copy of a moved subtopic, made now, without a parent yet.
Subtopic subtopicCopy(const Subtopic& source) {
    // Fields are taken over one by one, so parentId and deletedAt stay at their defaults. A field
    // added to Subtopic has to be added here and in migrateSubtopicSubtreeRecording, which builds
    // its copies the same way.
    Subtopic copy;
    copy.id = Uuid::random();
    copy.name = source.name;
    copy.isCollapsed = source.isCollapsed;
    copy.contentSummary = source.contentSummary;
    copy.nameLastRefined = source.nameLastRefined;
    copy.pageCountAtLastRefinement = source.pageCountAtLastRefinement;
    copy.createdAt = Date::now();
    copy.lastInteractedAt = Date::now();
    return copy;
}

/// What a subtree move carries: the live subtopics of the tree and the live site
/// nodes filed in them, in topic order, as they stood before the move.
struct SubtreeContent {
    // Ids only; the two vectors beside it hold records by value, so they still describe the old
    // state after both topics have been edited.
    std::unordered_set<Uuid> tree;
    std::vector<Subtopic> subtopics;
    std::vector<SiteNode> siteNodes;
};

// Walks the topic's own vectors rather than the id set, because an unordered_set has no usable
// order and the copies are later appended in the order gathered here.
SubtreeContent gatherSubtree(const Branch& branch, const Uuid& subtopicId) {
    SubtreeContent out;
    out.tree = restructuring::subtopicTree(branch, subtopicId, true);
    for (const auto& subtopic : branch.subtopics)
        if (!subtopic.deletedAt && out.tree.count(subtopic.id)) out.subtopics.push_back(subtopic);
    // A node without a subtopicId sits at the top level of the topic and belongs to no subtree;
    // the test also guards the dereference.
    for (const auto& node : branch.siteNodes)
        if (!node.deletedAt && node.subtopicId && out.tree.count(*node.subtopicId)) out.siteNodes.push_back(node);
    return out;
}

/// Marks the moved site nodes (and their live pages) and subtopics deleted; a record
/// already deleted keeps its date.
void markMovedDeleted(Branch& branch, const SubtreeContent& content, const Date& movedAt) {
    // Site nodes are matched by the ids that were gathered, not by the subtopic they are filed in,
    // so exactly the nodes that have been copied are deleted.
    std::unordered_set<Uuid> nodes;
    for (const auto& node : content.siteNodes) nodes.insert(node.id);
    for (auto& node : branch.siteNodes)
        if (nodes.count(node.id)) node.softDelete();
    for (auto& subtopic : branch.subtopics)
        if (content.tree.count(subtopic.id) && !subtopic.deletedAt) subtopic.deletedAt = movedAt;
}

}  // namespace

// ---- New topics ----------------------------------------------------------------------------------

Uuid MindmapGraph::appendEmptyBranch(const std::string& name) {
    // Hands out the id instead of a reference into branches_, which a later append could leave
    // dangling; callers look the index up again.
    return appendNewBranch({.name = name}).id;
}

// ---- Merging two subtopics ---------------------------------------------------------------------

std::optional<MindmapGraph::SubtopicMoveResult> MindmapGraph::mergeSubtopic(const Uuid& sourceId,
                                                                            const Uuid& intoTargetId,
                                                                            const Uuid& inBranch) {
    // Each refusal returns before the first edit, so a refused merge leaves the topic as it was.
    const restructuring::MoveRefusal refuse("mergeSubtopic");
    const auto b = branchIndex(inBranch);
    if (!b) return refuse("Branch not found: " + inBranch.toString());
    if (branches_[*b].deletedAt) return refuse("Branch is closed: " + inBranch.toString());
    const Branch& branch = branches_[*b];
    // Passing false also finds a deleted source, which lets the check below report it as deleted
    // instead of not found.
    const auto s = subtopicIndex(branch, sourceId, false);
    if (!s) return refuse("Source subtopic not found: " + sourceId.toString());
    // A deleted source keeps its date; merging it would move it.
    if (branch.subtopics[*s].deletedAt) return refuse("Source subtopic is deleted: " + sourceId.toString());
    if (sourceId == intoTargetId) return refuse("Cannot merge a subtopic into itself: " + sourceId.toString());
    const auto t = subtopicIndex(branch, intoTargetId, true);
    if (!t) return refuse("Target subtopic not found or deleted: " + intoTargetId.toString());
    // Two top-level subtopics pass, since both parents are empty. The rule also keeps out a target
    // nested inside the source, whose contents would otherwise be copied into a subtree that is
    // being taken apart.
    if (branch.subtopics[*s].parentId != branch.subtopics[*t].parentId)
        return refuse("Subtopics don't have the same parent");

    // One instant is shared by the source and the nested subtopics that are deleted with it. The
    // source is held by value because the edits below append to the vector it lives in.
    const Date mergedAt = Date::now();
    const Subtopic source = branch.subtopics[*s];
    std::vector<SiteNode> members;
    std::vector<Subtopic> children;
    // Only direct members and direct children are collected, and before any edit, so that no copy
    // can be mistaken for an original. Deeper levels are found by the recursion.
    for (const auto& node : branch.siteNodes)
        if (!node.deletedAt && node.subtopicId == sourceId) members.push_back(node);
    for (const auto& subtopic : branch.subtopics)
        if (!subtopic.deletedAt && subtopic.parentId == sourceId) children.push_back(subtopic);

    SubtopicMoveResult copies;
    // Each child goes with its whole subtree, and the recursion adds its id pairs to the same
    // result.
    for (const auto& child : children) migrateSubtopicSubtreeRecording(child, *b, intoTargetId, mergedAt, copies);
    for (const auto& member : members) {
        SiteNode copy = duplicateSiteNodeForMigration(member, intoTargetId);
        // The id pairs have to be noted here, because the copy is moved into the topic just below
        // and its pages are gone from this variable afterwards.
        noteMigratedCopy(member, copy, copies);
        editBranch(*b, [&](Branch& topic) {
            // The original is looked up by id and deleted before the append, so the index is not
            // held across a change of the vector.
            if (const auto at = siteNodeIndex(topic, member.id, false)) topic.siteNodes[*at].softDelete();
            topic.siteNodes.push_back(std::move(copy));
        });
    }
    // The source goes last, once its contents are under the target. It gets no entry in
    // subtopicIdRemap, as it has no copy: the target already existed and simply takes in its
    // contents.
    editBranch(*b, [&](Branch& topic) {
        if (const auto at = subtopicIndex(topic, sourceId, true)) topic.subtopics[*at].deletedAt = mergedAt;
    });
    logDetailLine("📁 Merged subtopic '" + source.name + "' into target — duplicated " + std::to_string(members.size()) +
            " active sitenodes + " + std::to_string(children.size()) +
            " nested subtopics under target, soft-deleted originals");
    sendChangeNotice();
    save();
    return copies;
}

// ---- Moving a subtopic to another topic -----------------------------------------------------------

std::optional<MindmapGraph::SubtopicMoveResult> MindmapGraph::moveSubtopicToBranch(
    const Uuid& subtopicId, const Uuid& fromBranch, const Uuid& toBranch, const std::optional<Uuid>& toParentSubtopicId,
    const std::optional<Uuid>& beforeSubtopicId) {
    // A move within one topic is turned down quietly, without the logged reason the other refusals
    // pass on.
    if (fromBranch == toBranch) return std::nullopt;
    const restructuring::MoveRefusal refuse("moveSubtopicToBranch");
    const auto from = branchIndex(fromBranch);
    if (!from) return refuse("Source branch not found: " + fromBranch.toString());
    const auto to = branchIndex(toBranch);
    if (!to) return refuse("Destination branch not found: " + toBranch.toString());
    if (branches_[*from].deletedAt) return refuse("Source branch is closed: " + fromBranch.toString());
    if (branches_[*to].deletedAt) return refuse("Destination branch is closed: " + toBranch.toString());
    const auto s = subtopicIndex(branches_[*from], subtopicId, true);
    if (!s) return refuse("Subtopic not found or deleted: " + subtopicId.toString());
    // Both optional anchors must be live in the destination topic, and are checked before anything
    // is written.
    if (toParentSubtopicId && !subtopicIndex(branches_[*to], *toParentSubtopicId, true))
        return refuse("Parent subtopic not found: " + toParentSubtopicId->toString());
    if (beforeSubtopicId && !subtopicIndex(branches_[*to], *beforeSubtopicId, true))
        return refuse("Before subtopic not found: " + beforeSubtopicId->toString());

    // Parent and contents are read before the edits, while the subtree is still live; the parent
    // is needed again for the cleanup at the end.
    const std::optional<Uuid> formerParent = branches_[*from].subtopics[*s].parentId;
    const Date movedAt = Date::now();
    const SubtreeContent content = gatherSubtree(branches_[*from], subtopicId);

    SubtopicMoveResult result;
    // Subtopics are handled in two passes: the first makes all copies and fills the id map, the
    // second links parents. One pass would fail when a child stands before its parent in topic
    // order: for [C, R] with C inside R, C is copied before R has a new id.
    editBranch(*to, [&](Branch& destination) {
        for (const auto& subtopic : content.subtopics) {
            Subtopic copy = subtopicCopy(subtopic);
            result.subtopicIdRemap[subtopic.id] = copy.id;
            // Only the root of the moved subtree is placed before the given subtopic; nested ones
            // are appended, since that place is meant among the root's new siblings.
            const auto before = subtopic.id == subtopicId && beforeSubtopicId
                                    ? subtopicIndex(destination, *beforeSubtopicId, true)
                                    : std::nullopt;
            if (before)
                destination.subtopics.insert(destination.subtopics.begin() + static_cast<std::ptrdiff_t>(*before),
                                             std::move(copy));
            else
                destination.subtopics.push_back(std::move(copy));
        }
        // Copies are found by their new id, not by a remembered position, because the insert above
        // shifts the entries behind it.
        for (const auto& subtopic : content.subtopics) {
            const auto at = subtopicIndex(destination, result.subtopicIdRemap.at(subtopic.id), false);
            if (!at) continue;
            destination.subtopics[*at].parentId =
                subtopic.id == subtopicId ? toParentSubtopicId : mapped(result.subtopicIdRemap, subtopic.parentId);
        }

        std::vector<std::pair<const SiteNode*, Uuid>> copied;
        // Site nodes come after the subtopics because each copy needs the new id of the subtopic
        // it is filed in.
        for (const auto& node : content.siteNodes) {
            SiteNode copy = duplicateSiteNodeForMigration(node, mapped(result.subtopicIdRemap, node.subtopicId));
            result.siteNodeIdRemap[node.id] = copy.id;
            // Pages are paired by position: the duplicate holds just the live pages, in source
            // order.
            const auto live = node.activePages();
            for (std::size_t i = 0; i < live.size() && i < copy.pages.size(); ++i)
                result.pageIdRemap[live[i].id] = copy.pages[i].id;
            destination.siteNodes.push_back(std::move(copy));
        }
        // duplicateSiteNodeForMigration clears parentId, so the links between moved nodes are
        // rebuilt here, once each of them has its new id.
        for (const auto& node : content.siteNodes) {
            const auto at = siteNodeIndex(destination, result.siteNodeIdRemap.at(node.id), false);
            if (at) destination.siteNodes[*at].parentId = mapped(result.siteNodeIdRemap, node.parentId);
        }
    });
    // The originals are deleted only after the destination holds the copies.
    editBranch(*from, [&](Branch& source) { markMovedDeleted(source, content, movedAt); });
    // Has to follow the deletion above: until then the moved subtopic counts as a live child and
    // would keep its former parent from being seen as empty.
    if (formerParent) cleanupEmptySubtopic(*formerParent, *from);
    editBranch(*to, [](Branch& destination) { destination.lastInteractedAt = Date::now(); });
    sendChangeNotice();
    save();
    logLine("🌳 Moved subtopic subtree (" + std::to_string(content.subtopics.size()) + " subtopics, " +
            std::to_string(content.siteNodes.size()) + " sitenodes) from branch " + fromBranch.toString() +
            " → branch " + toBranch.toString() + " (parent=" +
            (toParentSubtopicId ? toParentSubtopicId->toString() : std::string("root")) + ")");
    return result;
}

// ---- A subtopic becomes a topic ------------------------------------------------------------------------

std::optional<Branch> MindmapGraph::moveSubtopicToNewTopic(const Uuid& subtopicId, const Uuid& fromBranch) {
    const restructuring::MoveRefusal refuse("moveSubtopicToNewTopic");
    const auto from = branchIndex(fromBranch);
    if (!from) return refuse("Branch not found: " + fromBranch.toString());
    if (branches_[*from].deletedAt) return refuse("Branch is closed: " + fromBranch.toString());
    const auto s = subtopicIndex(branches_[*from], subtopicId, false);
    if (!s) return refuse("Subtopic not found: " + subtopicId.toString());
    // A deleted subtopic keeps its date; lifting it out would move it.
    if (branches_[*from].subtopics[*s].deletedAt) return refuse("Subtopic is deleted: " + subtopicId.toString());

    // Name and contents are taken by value before appendEmptyBranch, which adds to branches_ and
    // may relocate its elements. The index in from is used again later, so the new topic must not
    // be placed ahead of the existing ones.
    const std::string name = branches_[*from].subtopics[*s].name;
    const Date movedAt = Date::now();
    const SubtreeContent content = gatherSubtree(branches_[*from], subtopicId);
    std::vector<Subtopic> nested;
    // The lifted subtopic is left out because the new topic stands for it; it would otherwise show
    // up again inside itself.
    for (const auto& subtopic : content.subtopics)
        if (subtopic.id != subtopicId) nested.push_back(subtopic);

    const Uuid newId = appendEmptyBranch(name);
    const auto created = branchIndex(newId);
    if (!created) return refuse("Failed to find newly created branch");

    // The subtopic itself maps to no copy: the new topic takes its place.
    IdMap subtopicRemap;
    IdMap siteNodeRemap;
    editBranch(*created, [&](Branch& topic) {
        for (const auto& subtopic : nested) {
            Subtopic copy = subtopicCopy(subtopic);
            subtopicRemap[subtopic.id] = copy.id;
            topic.subtopics.push_back(std::move(copy));
        }
        // Direct children of the lifted subtopic become top level, deeper ones follow their
        // parent's copy. With A inside the lifted subtopic and B inside A, the copy of A gets no
        // parent and the copy of B gets the copy of A.
        for (const auto& subtopic : nested) {
            const auto at = subtopicIndex(topic, subtopicRemap.at(subtopic.id), false);
            if (!at) continue;
            topic.subtopics[*at].parentId =
                subtopic.parentId == subtopicId ? std::nullopt : mapped(subtopicRemap, subtopic.parentId);
        }
        for (const auto& node : content.siteNodes) {
            SiteNode copy = duplicateSiteNodeForMigration(node, mapped(subtopicRemap, node.subtopicId));
            siteNodeRemap[node.id] = copy.id;
            topic.siteNodes.push_back(std::move(copy));
        }
        // As with subtopics, parents are linked in a second pass, since a node may stand before
        // its parent in the topic.
        for (const auto& node : content.siteNodes) {
            const auto at = siteNodeIndex(topic, siteNodeRemap.at(node.id), false);
            if (at) topic.siteNodes[*at].parentId = mapped(siteNodeRemap, node.parentId);
        }
    });
    editBranch(*from, [&](Branch& source) { markMovedDeleted(source, content, movedAt); });
    logDetailLine("📁 Moved subtopic '" + name + "' to new branch '" + name + "' — duplicated " +
            std::to_string(content.siteNodes.size()) + " sitenodes + " + std::to_string(nested.size()) +
            " nested subtopics (fresh UUIDs), soft-deleted originals");
    sendChangeNotice();
    save();
    // Looks the topic up again and returns it by value, with the contents it received above.
    return branches_[*branchIndex(newId)];
}

}  // namespace ombrel
