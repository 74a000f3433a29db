// Pruning site nodes: soft deletion of one node (its live children move up a level)
// or of its whole subtree.

#include "Models/MindmapGraph.h"
#include "Models/MindmapGraphRestructuring.h"


#include <algorithm>

namespace ombrel {
using restructuring::findSiteNodeAt;
using restructuring::siteNodeIndex;

void MindmapGraph::pruneSiteNode(const Uuid& siteNodeId, bool includeSubtree) {
    const Date pruneTime = Date::now();
    const auto at = findSiteNodeAt(branches_, siteNodeId, true);
    if (!at) return;
    const std::size_t b = at->branch;
    const std::size_t n = at->node;

    editBranch(b, [&](Branch& branch) {
        const SiteNode pruned = branch.siteNodes[n];
        if (!includeSubtree) {
            for (auto& node : branch.siteNodes) {
                if (node.deletedAt || node.parentId != pruned.id) continue;
                node.parentId = pruned.parentId;
                if (!node.subtopicId && pruned.subtopicId) node.subtopicId = pruned.subtopicId;
            }
            branch.siteNodes[n].softDelete();
        } else {
            const auto descendants = pruned.descendantIds(branch, true);
            for (auto& node : branch.siteNodes)
                if (node.id == pruned.id || descendants.count(node.id)) node.softDelete();
        }
        // A topic left without a live node closes with it; a closed topic keeps its date.
        const bool anyLive =
            std::any_of(branch.siteNodes.begin(), branch.siteNodes.end(), [](const SiteNode& s) { return !s.deletedAt; });
        if (!anyLive && !branch.deletedAt) branch.deletedAt = pruneTime;
    });
    sendChangeNotice();
    save();
}

}  // namespace ombrel
