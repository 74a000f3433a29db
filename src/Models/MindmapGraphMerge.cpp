// Merging one topic into another.

#include "Models/MindmapGraph.h"
#include "Models/MindmapGraphRestructuring.h"

#include "Platform/Log.h"
#include "Platform/SiteIdentity.h"

#include <unordered_map>

namespace ombrel {

using platform::logDetailLine;
using platform::logLine;
using restructuring::mapped;

namespace {

std::string idText(const std::optional<Uuid>& id) { return id ? id->toString() : std::string("nil"); }

}  // namespace

// Site nodes whose domain the target already has are folded into the target's node; the others are
// copied under new ids. The steps depend on each other: folding and id assignment come first, then
// subtopics, then the node copies, which need both mappings to restore their links. The source is
// closed only once its content is in the target.
MindmapGraph::MergeResult MindmapGraph::mergeBranch(const Uuid& sourceId, const Uuid& targetId) {
    const auto sourceIndex = branchIndex(sourceId);
    const auto targetIndex = branchIndex(targetId);
    if (!sourceIndex || !targetIndex) {
        logLine("⚠️ Merge failed: source or target branch not found");
        return {};
    }
    if (sourceId == targetId) {
        logLine("⚠️ Merge failed: cannot merge branch into itself");
        return {};
    }
    // A closed topic is history: merging it would bring closed content back to life,
    // and merging into one would hide the source's content in a closed topic.
    if (branches_[*sourceIndex].deletedAt || branches_[*targetIndex].deletedAt) {
        logLine("⚠️ Merge failed: cannot merge a closed branch");
        return {};
    }

    // A full copy, because `copyList` and `copiedSources` keep pointers into it while the graph's
    // own topics are edited.
    const Branch source = branches_[*sourceIndex];
    logDetailLine("🔀 Merging branch '" + source.name + "' into '" + branches_[*targetIndex].name + "'");

    MergeResult result;
    std::unordered_map<Uuid, Uuid> subtopicMapping;
    std::vector<Uuid> subtopicCopyIds;
    // Source nodes without a match, each with its new id fixed in advance, so that a child can be
    // linked to a parent that is copied after it.
    std::vector<std::pair<const SiteNode*, Uuid>> copyList;
    int copied = 0;
    int domainsMerged = 0;
    int duplicatesSkipped = 0;
    std::vector<std::pair<Page, Uuid>> pinnedDuplicates;  // pages to write at once, with their site node

    // Domain table of the target's live site nodes (a later node wins a shared key).
    std::unordered_map<std::string, Uuid> domainTable;
    for (const auto& node : branches_[*targetIndex].siteNodes) {
        if (node.deletedAt) continue;
        const std::string key = SiteIdentity::domainKey(node.url());
        // Nodes without a domain key stay out of the table; otherwise they would all count as the
        // same domain.
        if (!key.empty()) domainTable[key] = node.id;
    }

    editBranch(*targetIndex, [&](Branch& target) {
        for (const auto& sourceNode : source.siteNodes) {
            if (sourceNode.deletedAt) continue;
            const std::string key = SiteIdentity::domainKey(sourceNode.url());
            SiteNode* into = nullptr;
            if (!key.empty()) {
                if (const auto found = domainTable.find(key); found != domainTable.end()) {
                    for (auto& node : target.siteNodes) {
                        if (node.id == found->second && !node.deletedAt) {
                            into = &node;
                            break;
                        }
                    }
                }
            }
            if (!into) {
                const Uuid newId = Uuid::random();
                result.siteNodeIdMapping[sourceNode.id] = newId;
                // Copying waits until the loop is over, so target.siteNodes does not grow while
                // `into` points into it. The domain table is not extended either: two source nodes
                // sharing a domain the target lacks become two separate copies.
                copyList.emplace_back(&sourceNode, newId);
                continue;
            }

            int added = 0;
            for (const auto& page : sourceNode.pages) {
                if (page.deletedAt) continue;
                Page* duplicate = nullptr;
                // Pages added earlier in this merge are searched too, so a page the source node
                // holds twice is added once and both old ids map to the same copy.
                for (auto& existing : into->pages) {
                    if (!existing.deletedAt && existing.url.matchesForPageIdentity(page.url)) {
                        duplicate = &existing;
                        break;
                    }
                }
                if (duplicate) {
                    result.pageIdMapping[page.id] = duplicate->id;
                    // The earlier pin date wins. A source pin from day 10 replaces a target pin
                    // from day 20 or a missing one, while an unpinned source page leaves the
                    // target's pin alone.
                    if (page.pinnedAt && (!duplicate->pinnedAt || *page.pinnedAt < *duplicate->pinnedAt)) {
                        duplicate->pinnedAt = page.pinnedAt;
                        // Kept by value with its node id, since the write happens only after the
                        // edit has ended.
                        pinnedDuplicates.emplace_back(*duplicate, into->id);
                    }
                    // A web view already bound to the target's page stays; the source's is taken
                    // over only where there was none.
                    if (!duplicate->boundWebViewId && page.boundWebViewId)
                        duplicate->boundWebViewId = page.boundWebViewId;
                    continue;
                }
                Page copy = page.duplicated(Uuid::random(), true);
                result.pageIdMapping[page.id] = copy.id;
                into->pages.push_back(std::move(copy));
                ++added;
            }
            // Recorded even if no page was added, because copied children of this node need it to
            // find their parent. `duplicateMapping` holds only folded nodes, while
            // `siteNodeIdMapping` also holds the copied ones.
            result.siteNodeIdMapping[sourceNode.id] = into->id;
            result.duplicateMapping[sourceNode.id] = into->id;
            // Also true for a source node that has no live pages at all.
            if (added == 0) {
                logLine("   Skipping duplicate SiteNode '" + shortId(sourceNode.id) + "' (all URLs exist in target)");
                ++duplicatesSkipped;
            } else {
                logLine("   Merged " + std::to_string(added) + " pages into existing SiteNode '" + shortId(into->id) +
                        "' (domain: " + key + ")");
                ++domainsMerged;
            }
        }

        // The copies follow the target's own subtopics in the order of `copiedSources`. With three
        // subtopics already there, the second copy (i = 1) is at index 4.
        const std::size_t firstSubtopicCopy = target.subtopics.size();
        std::vector<const Subtopic*> copiedSources;
        for (const auto& subtopic : source.subtopics) {
            if (subtopic.deletedAt) continue;
            Subtopic copy;
            copy.id = Uuid::random();
            copy.name = subtopic.name;
            copy.createdAt = subtopic.createdAt;
            copy.lastInteractedAt = Date::now();
            copy.isCollapsed = false;
            subtopicMapping[subtopic.id] = copy.id;
            subtopicCopyIds.push_back(copy.id);
            logDetailLine("   Copied subtopic '" + subtopic.name + "' to target branch (old: " + subtopic.id.toString() +
                    ", new: " + copy.id.toString() + ")");
            target.subtopics.push_back(std::move(copy));
            copiedSources.push_back(&subtopic);
        }
        // Parents are linked in a second pass because a child may stand before its parent in the
        // list. If the parent was closed and therefore not copied, the copy becomes a top-level
        // subtopic.
        for (std::size_t i = 0; i < copiedSources.size(); ++i) {
            const auto& parent = copiedSources[i]->parentId;
            if (!parent) continue;
            if (const auto found = subtopicMapping.find(*parent); found != subtopicMapping.end())
                target.subtopics[firstSubtopicCopy + i].parentId = found->second;
        }

        for (const auto& [sourceNode, newId] : copyList) {
            SiteNode copy = restructuring::siteNodeCarrying(*sourceNode, newId, Date::now());
            for (const auto& page : sourceNode->pages) {
                if (page.deletedAt) continue;
                Page duplicate = page.duplicated(Uuid::random(), true);
                result.pageIdMapping[page.id] = duplicate.id;
                copy.pages.push_back(std::move(duplicate));
            }
            copy.topic = target.name;
            copy.position = Point{0.0, 0.0};
            // The parent may have been copied or folded; the mapping then leads to the copy or to
            // the target's existing node.
            copy.parentId = mapped(result.siteNodeIdMapping, sourceNode->parentId);
            copy.subtopicId = mapped(subtopicMapping, sourceNode->subtopicId);
            // Has to follow the page loop above, which records the new ids of this node's pages.
            copy.lastViewedPageId = mapped(result.pageIdMapping, sourceNode->lastViewedPageId);
            copy.isCollapsed = false;
            logLine("   Copied SiteNode '" + shortId(sourceNode->id) + "' to target branch (old ID: " +
                    sourceNode->id.toString() + ", new ID: " + newId.toString() + ", parentId: " +
                    idText(copy.parentId) + ", subtopicId: " + idText(copy.subtopicId) + ")");
            target.siteNodes.push_back(std::move(copy));
            ++copied;
        }
    });

    // Runs after the edit, so the target already shows the new pin dates when they are written.
    for (const auto& [page, siteNodeId] : pinnedDuplicates) persistPageImmediately(page, siteNodeId);

    // A copied subtopic can end up without site nodes, for example when all of its nodes were
    // folded into nodes the target already had. The target's index is looked up anew for each one,
    // not kept across these edits.
    for (const auto& copyId : subtopicCopyIds)
        if (const auto at = branchIndex(targetId)) cleanupEmptySubtopic(copyId, *at);

    // Close the source: bindings move with the copies; content pruned before keeps
    // its own deletion date.
    if (const auto at = branchIndex(sourceId)) {
        editBranch(*at, [](Branch& branch) {
            for (auto& node : branch.siteNodes) node.clearWebViewBindings();
            branch.close(Date::now());
        });
    }
    if (const auto at = branchIndex(targetId)) {
        // A hidden target is shown again, so that the merged content does not land out of sight.
        editBranch(*at, [](Branch& branch) {
            branch.lastInteractedAt = Date::now();
            branch.isHidden = false;
        });
    }
    sendChangeNotice();
    save();
    logLine("✅ Merge complete: " + std::to_string(copied) + " SiteNodes copied, " + std::to_string(domainsMerged) +
            " domains merged, " + std::to_string(duplicatesSkipped) + " duplicates skipped, " +
            std::to_string(result.pageIdMapping.size()) + " page mappings");
    // Set only here, after every step has run; the early returns above hand back a default result.
    result.success = true;
    result.targetBranchId = targetId;
    return result;
}

}  // namespace ombrel
