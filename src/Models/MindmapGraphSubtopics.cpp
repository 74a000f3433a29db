// Subtopics: creation, empty-subtopic cleanup, removal, restore, and the subtree
// duplication that moves inside a topic rest on.

#include "Models/MindmapGraph.h"
#include "Models/MindmapGraphRestructuring.h"

#include "Platform/Log.h"

#include <algorithm>
#include <unordered_set>

namespace ombrel {

using platform::logDetailLine;
using platform::logLine;

// ---- Creation and cleanup --------------------------------------------------------------------

std::optional<Subtopic> MindmapGraph::makeSubtopic(const Uuid& siteNodeId, const Uuid& branchId,
                                                   const std::string& name) {
    // Works in place, unlike the moves: the site node and its descendants keep their ids and are
    // only refiled into the new subtopic. Both lookups return before anything is changed.
    const auto index = branchIndex(branchId);
    if (!index) {
        logLine("⚠️ makeSubtopic: Branch not found: " + branchId.toString());
        return std::nullopt;
    }
    auto& nodes = branches_[*index].siteNodes;
    const auto found =
        std::find_if(nodes.begin(), nodes.end(), [&](const SiteNode& n) { return n.id == siteNodeId && !n.deletedAt; });
    if (found == nodes.end()) {
        logLine("⚠️ makeSubtopic: SiteNode not found: " + siteNodeId.toString());
        return std::nullopt;
    }
    // A value copy, because the edit below overwrites subtopicId and parentId of the node while
    // the old values are still being used.
    const SiteNode original = *found;
    const auto position = static_cast<std::size_t>(found - nodes.begin());

    Subtopic subtopic;
    subtopic.id = Uuid::random();
    subtopic.name = name;
    // The new subtopic takes the node's former place: a node filed in S yields a subtopic inside
    // S, a node at the top level yields a top-level one.
    subtopic.parentId = original.subtopicId;
    subtopic.createdAt = original.timestamp;
    subtopic.isCollapsed = false;
    subtopic.lastInteractedAt = Date::now();

    std::size_t descendantCount = 0;
    editBranch(*index, [&](Branch& branch) {
        branch.subtopics.push_back(subtopic);
        // The position found earlier still holds, as only subtopics has grown since.
        SiteNode& node = branch.siteNodes[position];
        node.subtopicId = subtopic.id;
        // The node becomes a root within its subtopic, as its parent stays behind. Its descendants
        // keep their own parent links and so stay attached to it.
        if (original.parentId) node.parentId.reset();
        // Descendants have to be refiled one by one, since each site node stores its own
        // subtopicId and takes nothing over from its parent.
        const auto descendants = original.descendantIds(branch, false);
        descendantCount = descendants.size();
        for (const auto& id : descendants) {
            for (auto& candidate : branch.siteNodes) {
                if (candidate.id != id || candidate.deletedAt) continue;
                candidate.subtopicId = subtopic.id;
                break;
            }
        }
    });
    logDetailLine("📁 Created subtopic '" + name + "' containing siteNode '" + shortId(original.id) + "' and " +
            std::to_string(descendantCount) + " descendants");
    sendChangeNotice();
    save();
    return subtopic;
}

// Deletes a subtopic that has neither live site nodes nor live nested subtopics, then tries its
// parent, and so on upwards. With C alone in B and B alone in A, an empty C takes B and A with it;
// if A also holds a live node, the walk stops there. Callers send the change notice and save
// themselves.
void MindmapGraph::cleanupEmptySubtopic(const Uuid& subtopicId, std::size_t branchIndex) {
    if (branchIndex >= branches_.size()) return;
    std::optional<Uuid> current = subtopicId;
    std::unordered_set<Uuid> visited;
    // The visited set ends the walk if parent links ever form a loop.
    while (current && visited.insert(*current).second) {
        const Branch& branch = branches_[branchIndex];
        const auto found = std::find_if(branch.subtopics.begin(), branch.subtopics.end(),
                                        [&](const Subtopic& s) { return s.id == *current && !s.deletedAt; });
        // An unknown or already deleted subtopic ends the walk; its parent is not looked at.
        if (found == branch.subtopics.end()) return;
        const bool hasMember = std::any_of(branch.siteNodes.begin(), branch.siteNodes.end(), [&](const SiteNode& n) {
            return n.subtopicId == *current && !n.deletedAt;
        });
        const bool hasNested = std::any_of(branch.subtopics.begin(), branch.subtopics.end(),
                                           [&](const Subtopic& s) { return s.parentId == *current && !s.deletedAt; });
        if (hasMember || hasNested) return;
        // Position, parent and name are read out first, so that nothing below depends on an
        // iterator into a topic that is being edited.
        const auto position = static_cast<std::size_t>(found - branch.subtopics.begin());
        const std::optional<Uuid> parent = found->parentId;
        const std::string name = found->name;
        // Must happen before the next round: the parent can only be found empty once this child no
        // longer counts as live.
        editBranch(branchIndex, [&](Branch& b) { b.subtopics[position].deletedAt = Date::now(); });
        logDetailLine("🗑️ Auto-deleted empty subtopic '" + name + "'");
        current = parent;
    }
}

// ---- Subtree duplication ---------------------------------------------------------------------

SiteNode MindmapGraph::duplicateSiteNodeForMigration(const SiteNode& source,
                                                     const std::optional<Uuid>& newSubtopicId) const {
    // Only builds the copy: the caller has to store it, delete the source and, where wanted, set a
    // new parent. Starting from the full record carries over the fields that are not reset below.
    SiteNode copy = source;
    copy.id = Uuid::random();
    copy.timestamp = Date::now();
    copy.parentId.reset();
    copy.subtopicId = newSubtopicId;
    copy.deletedAt.reset();
    // The remembered page id belongs to the source; the copy's pages get fresh ids, so it would
    // point to nothing here.
    copy.lastViewedPageId.reset();
    // Read from the source, since the copy's own id and timestamp have already been replaced.
    copy.seedCharacter = source.effectiveSeed();
    // Rebuilt from live pages only, in source order. noteMigratedCopy and moveSubtopicToBranch
    // pair old and new pages by position and depend on that.
    copy.pages.clear();
    for (const auto& page : source.pages)
        if (!page.deletedAt) copy.pages.push_back(page.duplicated(Uuid::random(), false));
    return copy;
}

void MindmapGraph::migrateSiteNodeSubtree(const Uuid& rootSiteNodeId, std::size_t branchIndex,
                                          const std::optional<Uuid>& newParentId,
                                          const std::optional<Uuid>& newSubtopicId, const Date& now) {
    // Copies one node, deletes its original, then calls itself for each live child with the copy
    // as new parent. For N with children X and Y, the copy of N is stored first and the copies of
    // X and Y then point to it.
    if (branchIndex >= branches_.size()) return;
    // A parent inside the moved subtree would make a cycle of copies: refuse it.
    if (newParentId) {
        // In the recursive calls the new parent is a copy with a fresh id, so this check matters
        // for the first call only.
        if (*newParentId == rootSiteNodeId) return;
        const auto& nodes = branches_[branchIndex].siteNodes;
        const auto root =
            std::find_if(nodes.begin(), nodes.end(), [&](const SiteNode& n) { return n.id == rootSiteNodeId; });
        if (root != nodes.end() && root->descendantIds(branches_[branchIndex], false).count(*newParentId)) return;
    }
    const auto& nodes = branches_[branchIndex].siteNodes;
    const auto root = std::find_if(nodes.begin(), nodes.end(),
                                   [&](const SiteNode& n) { return n.id == rootSiteNodeId && !n.deletedAt; });
    if (root == nodes.end()) return;
    // Source and child ids are taken by value, because the append below can move the node vector's
    // elements and leave root dangling.
    const SiteNode source = *root;
    std::vector<Uuid> children;
    for (const auto& node : nodes)
        if (node.parentId == rootSiteNodeId && !node.deletedAt) children.push_back(node.id);

    SiteNode copy = duplicateSiteNodeForMigration(source, newSubtopicId);
    copy.parentId = newParentId;
    // Kept aside because copy is moved from before the children need the id.
    const Uuid copyId = copy.id;
    editBranch(branchIndex, [&](Branch& branch) {
        for (auto& node : branch.siteNodes) {
            if (node.id != rootSiteNodeId) continue;
            node.softDelete();
            break;
        }
        branch.siteNodes.push_back(std::move(copy));
    });
    for (const auto& child : children) migrateSiteNodeSubtree(child, branchIndex, copyId, newSubtopicId, now);
}

void MindmapGraph::migrateSubtopicSubtree(const Subtopic& source, std::size_t branchIndex,
                                          const std::optional<Uuid>& newParentSubtopicId, const Date& now) {
    // For callers that have no use for the id pairs: they are collected as usual and dropped on
    // return.
    SubtopicMoveResult copies;
    migrateSubtopicSubtreeRecording(source, branchIndex, newParentSubtopicId, now, copies);
}

void MindmapGraph::migrateSubtopicSubtreeRecording(const Subtopic& source, std::size_t branchIndex,
                                                   const std::optional<Uuid>& newParentSubtopicId, const Date& now,
                                                   SubtopicMoveResult& copies) {
    if (branchIndex >= branches_.size()) return;
    // A subtopic cannot be moved into itself: its copy would hang under the original, which is
    // deleted further down.
    if (newParentSubtopicId && *newParentSubtopicId == source.id) return;

    Subtopic copy;
    copy.id = Uuid::random();
    copy.name = source.name;
    copy.parentId = newParentSubtopicId;
    copy.createdAt = Date::now();
    copy.isCollapsed = source.isCollapsed;
    copy.lastInteractedAt = Date::now();
    copy.contentSummary = source.contentSummary;
    copy.nameLastRefined = source.nameLastRefined;
    copy.pageCountAtLastRefinement = source.pageCountAtLastRefinement;
    const Uuid copyId = copy.id;
    // Recorded per level, so after the recursion the map covers the whole subtree, with each old
    // id leading to its new one.
    copies.subtopicIdRemap[source.id] = copyId;

    std::vector<Subtopic> nested;
    std::vector<SiteNode> members;
    // One edit adds the copy, collects the direct live contents by value and deletes the original.
    // The contents still name the old id at this point, which is how they are found; the steps
    // after the edit then copy them over.
    editBranch(branchIndex, [&](Branch& branch) {
        branch.subtopics.push_back(std::move(copy));
        for (const auto& subtopic : branch.subtopics)
            if (subtopic.parentId == source.id && !subtopic.deletedAt && subtopic.id != copyId)
                nested.push_back(subtopic);
        for (const auto& node : branch.siteNodes)
            if (node.subtopicId == source.id && !node.deletedAt) members.push_back(node);
        for (auto& subtopic : branch.subtopics) {
            if (subtopic.id != source.id) continue;
            // Sets the date without looking for an earlier one, so callers must pass live
            // subtopics; the callers here filter for that.
            subtopic.deletedAt = now;
            break;
        }
    });
    // Nested subtopics go first, each with its full subtree, then the nodes filed directly at this
    // level. For S holding T and node n, the order of copies is S, T, n.
    for (const auto& child : nested) migrateSubtopicSubtreeRecording(child, branchIndex, copyId, now, copies);
    for (const auto& member : members) {
        SiteNode duplicate = duplicateSiteNodeForMigration(member, copyId);
        // Has to come before the edit, which moves the duplicate away.
        noteMigratedCopy(member, duplicate, copies);
        editBranch(branchIndex, [&](Branch& branch) {
            for (auto& node : branch.siteNodes) {
                if (node.id != member.id) continue;
                node.softDelete();
                break;
            }
            branch.siteNodes.push_back(std::move(duplicate));
        });
    }
}

void MindmapGraph::noteMigratedCopy(const SiteNode& source, const SiteNode& copy, SubtopicMoveResult& copies) {
    copies.siteNodeIdRemap[source.id] = copy.id;
    // The copy holds the source's live pages, in order.
    const auto live = source.activePages();
    // Takes pages A live, B deleted, C live: the live list is A, C and the copy has two pages, so
    // A leads to the first and C to the second. B gets no entry. The second bound keeps the index
    // inside the copy.
    for (std::size_t i = 0; i < live.size() && i < copy.pages.size(); ++i)
        copies.pageIdRemap[live[i].id] = copy.pages[i].id;
}

// ---- Removal and restore ---------------------------------------------------------------------

namespace {

// Positions instead of pointers, so a lookup stays usable when records are appended to the
// vectors.
struct SubtopicLookup {
    std::size_t branch;
    std::size_t subtopic;
};


}  // namespace

// Matches by id alone and so finds deleted subtopics too, which restoreSubtopic needs. The
// operation name only serves the log line for a failed lookup.
static std::optional<SubtopicLookup> lookupSubtopic(const std::vector<Branch>& branches, const Uuid& subtopicId,
                                                    const Uuid& branchId, const char* operation) {
    std::optional<std::size_t> b;
    for (std::size_t i = 0; i < branches.size(); ++i) {
        if (branches[i].id != branchId) continue;
        b = i;
        break;
    }
    if (!b) {
        logLine(std::string("⚠️ ") + operation + ": Branch not found: " + branchId.toString());
        return std::nullopt;
    }
    const auto& subtopics = branches[*b].subtopics;
    for (std::size_t s = 0; s < subtopics.size(); ++s)
        if (subtopics[s].id == subtopicId) return SubtopicLookup{*b, s};
    logLine(std::string("⚠️ ") + operation + ": Subtopic not found: " + subtopicId.toString());
    return std::nullopt;
}

// Dissolves a subtopic: its live contents move up one level and only then lose their old records.
// With S inside P, holding node n and subtopic T, the copies of n and T end up in P; if S is top
// level, parentLevel is empty and they become top level as well.
void MindmapGraph::removeSubtopic(const Uuid& subtopicId, const Uuid& branchId) {
    const auto at = lookupSubtopic(branches_, subtopicId, branchId, "removeSubtopic");
    if (!at) return;
    const Subtopic subtopic = branches_[at->branch].subtopics[at->subtopic];
    const std::optional<Uuid> parentLevel = subtopic.parentId;
    const Date now = Date::now();

    std::vector<SiteNode> members;
    std::vector<Subtopic> nested;
    {
        // Collected by value before any edit, since the migration below appends to both vectors.
        const Branch& branch = branches_[at->branch];
        for (const auto& node : branch.siteNodes)
            if (node.subtopicId == subtopicId && !node.deletedAt) members.push_back(node);
        for (const auto& s : branch.subtopics)
            if (s.parentId == subtopicId && !s.deletedAt) nested.push_back(s);
    }
    // The contents were gathered beforehand, so deleting the subtopic first loses none of them.
    // The same instant is passed on to the nested subtopics.
    editBranch(at->branch, [&](Branch& branch) { branch.subtopics[at->subtopic].deletedAt = now; });
    for (const auto& child : nested) migrateSubtopicSubtree(child, at->branch, parentLevel, now);
    for (const auto& member : members) {
        // The copy is filed one level up; with an empty parentLevel it belongs to no subtopic.
        SiteNode copy = duplicateSiteNodeForMigration(member, parentLevel);
        editBranch(at->branch, [&](Branch& branch) {
            for (auto& node : branch.siteNodes) {
                if (node.id != member.id) continue;
                node.softDelete();
                break;
            }
            branch.siteNodes.push_back(std::move(copy));
        });
    }
    if (members.empty() && nested.empty()) {
        logDetailLine("📁 Removed empty subtopic '" + subtopic.name + "'");
    } else {
        logDetailLine("📁 Removed subtopic '" + subtopic.name + "' — migrated " + std::to_string(members.size()) +
                " active sitenodes + " + std::to_string(nested.size()) +
                " active nested subtopics to parent (deleted children left intact for history)");
    }
    // Sent and saved once, after all the separate edits above, so the intermediate states are not
    // announced from here.
    sendChangeNotice();
    save();
}

void MindmapGraph::removeSubtopicWithSubtree(const Uuid& subtopicId, const Uuid& branchId) {
    const auto at = lookupSubtopic(branches_, subtopicId, branchId, "removeSubtopicWithSubtree");
    if (!at) return;
    const Subtopic subtopic = branches_[at->branch].subtopics[at->subtopic];
    // Taken before the softDelete calls: restoreSubtopic treats a page as gone with its subtopic
    // when the page's date is not earlier than the subtopic's.
    const Date now = Date::now();
    // Unlike removeSubtopic, this copies nothing: the subtopic and all it holds are deleted where
    // they stand. The id set is fixed before the edit starts changing the records it was derived
    // from.
    const auto set = restructuring::subtopicTree(branches_[at->branch], subtopicId, true);
    std::size_t removedNodes = 0;
    editBranch(at->branch, [&](Branch& branch) {
        for (auto& node : branch.siteNodes) {
            // Nodes deleted earlier are passed over, so they keep their state and are not counted.
            if (!node.subtopicId || !set.count(*node.subtopicId) || node.deletedAt) continue;
            node.softDelete();
            ++removedNodes;
        }
        for (auto& s : branch.subtopics)
            if (set.count(s.id) && !s.deletedAt) s.deletedAt = now;
    });
    // Only now can the parent turn out empty, as the subtopic below it no longer counts as live.
    if (subtopic.parentId) cleanupEmptySubtopic(*subtopic.parentId, at->branch);
    logDetailLine("📁 Removed subtopic '" + subtopic.name + "' with subtree: " + std::to_string(set.size()) +
            " subtopics, " + std::to_string(removedNodes) + " pages deleted");
    sendChangeNotice();
    save();
}

void MindmapGraph::restoreSubtopic(const Uuid& subtopicId, const Uuid& branchId) {
    const auto at = lookupSubtopic(branches_, subtopicId, branchId, "restoreSubtopic");
    if (!at) return;
    // This reference, and the pointers collected below, lead into branches_; they hold only
    // because nothing is edited until the single editBranch near the end. The root is a value copy
    // since the log line needs it after that edit.
    const Branch& branch = branches_[at->branch];
    const Subtopic root = branch.subtopics[at->subtopic];

    // Nothing is brought back in place: clearing deletion dates would show the records
    // at instants when they were gone. What comes back is copied under fresh ids, as of
    // now, and only what does not live on already: a page whose address is live in a
    // live topic of the map (the copy a dissolve, a move or a merge made of it, or a
    // later visit) stays where it is.
    std::unordered_set<std::string> liveAddresses;
    // Closed topics and those of other maps are left out, so a page that is live only there does
    // not stop a restore.
    for (const auto& topic : branches_) {
        if (topic.deletedAt || topic.mapId != branch.mapId) continue;
        for (const auto& node : topic.siteNodes) {
            if (node.deletedAt) continue;
            for (const auto& page : node.pages)
                if (!page.deletedAt) liveAddresses.insert(page.url.pageIdentityKey());
        }
    }

    // Passes false, where removal passes true, because the deleted subtopics are the ones wanted
    // here.
    const auto tree = restructuring::subtopicTree(branch, subtopicId, false);
    std::unordered_map<Uuid, const Subtopic*> deletedInTree;
    for (const auto& s : branch.subtopics)
        if (tree.count(s.id) && s.deletedAt) deletedInTree.emplace(s.id, &s);

    // Site nodes filed in a deleted subtopic of the tree, with the pages that went away
    // with that subtopic (not those closed on their own before it).
    std::vector<SiteNode> sources;
    std::unordered_set<Uuid> holding;  // deleted subtopics that get content back
    for (const auto& node : branch.siteNodes) {
        // A deleted node in a subtopic that is still live is not brought back: it was removed on
        // its own.
        if (!node.deletedAt || !node.subtopicId) continue;
        const auto subtopic = deletedInTree.find(*node.subtopicId);
        if (subtopic == deletedInTree.end()) continue;
        const Date since = *subtopic->second->deletedAt;
        SiteNode source = node;
        bool any = false;
        for (auto& page : source.pages) {
            // For a subtopic deleted at 10:00, a page closed at 9:00 stays closed, while one dated
            // 10:00 or later counts as having gone with it.
            const bool wentWithIt = !page.deletedAt || *page.deletedAt >= since;
            // The insert both tests and claims the address: if two deleted nodes hold the same
            // page, the first one gets it and the second goes without. The date test comes first,
            // so a page closed earlier claims nothing.
            if (wentWithIt && liveAddresses.insert(page.url.pageIdentityKey()).second) {
                page.deletedAt.reset();
                any = true;
            } else if (!page.deletedAt) {
                page.deletedAt = since;  // left out of the copy
            }
        }
        // A node with no page to bring back is skipped, and its subtopic is not marked as holding
        // content on its account.
        if (!any) continue;
        holding.insert(*node.subtopicId);
        sources.push_back(std::move(source));
    }

    // The deleted subtopics on the way from the restored one to content that comes back.
    std::unordered_map<Uuid, const Subtopic*> byId;
    for (const auto& s : branch.subtopics) byId.emplace(s.id, &s);
    std::unordered_set<Uuid> copied;
    // A deleted root comes back even when nothing in it does; a live root is left in place and
    // only its deleted contents are copied.
    if (root.deletedAt) copied.insert(root.id);
    for (const Uuid& id : holding) {
        std::optional<Uuid> current = id;
        // Climbs from each subtopic with content towards the root. With R, A inside R and B inside
        // A all deleted, and a page in B, all three are copied, while an empty sibling of B is
        // not. The step limit ends the climb if parent links form a loop.
        for (std::size_t steps = 0; current && steps <= branch.subtopics.size(); ++steps) {
            const auto found = byId.find(*current);
            // Stops at a live ancestor, which needs no copy and can take the restored subtopic as
            // it is.
            if (found == byId.end() || !found->second->deletedAt || !tree.count(*current)) break;
            copied.insert(*current);
            if (*current == root.id) break;
            current = found->second->parentId;
        }
    }
    std::vector<Subtopic> subtopicSources;
    // Filled in topic order, not in set order, so siblings keep their sequence.
    for (const auto& s : branch.subtopics)
        if (copied.count(s.id)) subtopicSources.push_back(s);

    // The loops below match copies to sources by index, so both results must keep the length and
    // order of what is passed in.
    CopiedContent copies = copyBranchContent(sources, subtopicSources, std::nullopt);
    const Date now = Date::now();
    for (std::size_t i = 0; i < copies.subtopics.size(); ++i) {
        Subtopic& copy = copies.subtopics[i];
        const Subtopic& source = subtopicSources[i];
        copy.createdAt = now;
        copy.lastInteractedAt = now;
        // For a live R with a deleted child A that comes back, A's parent has no copy, so A is
        // filed in R itself. Only the root needs the search for a live ancestor, because the
        // parent above it may be deleted too; for the others the climb ended at a live one.
        if (copy.parentId || !source.parentId) continue;
        // Its parent was not copied: a live parent keeps it, else the nearest live one.
        copy.parentId = source.id == root.id ? branch.resolveLiveSubtopicId(source.parentId) : source.parentId;
    }
    for (std::size_t i = 0; i < copies.siteNodes.size(); ++i) {
        // A node of a live subtopic stays filed in it.
        if (!copies.siteNodes[i].subtopicId && sources[i].subtopicId && !copied.count(*sources[i].subtopicId))
            copies.siteNodes[i].subtopicId = sources[i].subtopicId;
    }

    // The root is named separately in the log, so its copy is not counted among the child
    // subtopics.
    const std::size_t restoredSubtopics = copies.subtopics.size() - (root.deletedAt ? 1 : 0);
    const std::size_t restoredNodes = copies.siteNodes.size();
    // The only change to the graph: copies are appended and the deleted originals stay as they
    // are. The references and pointers into the topic must not be used after this.
    editBranch(at->branch, [&](Branch& topic) {
        for (auto& copy : copies.subtopics) topic.subtopics.push_back(std::move(copy));
        for (auto& copy : copies.siteNodes) topic.siteNodes.push_back(std::move(copy));
        topic.lastInteractedAt = now;
    });
    logDetailLine("♻️ Restored subtopic '" + root.name + "' with " + std::to_string(restoredSubtopics) + " child subtopics, " +
            std::to_string(restoredNodes) + " pages");
    sendChangeNotice();
    save();
}

}  // namespace ombrel
