// Folding one site node into another of the same topic, inside the graph: the merge
// itself is `site_node_merge::applySiteNodeMerge`; here the rows a later read needs
// are written at once, in one transaction.

#include "Models/MindmapGraph.h"
#include "Models/MindmapGraphSaveState.h"
#include "Models/MindmapGraphRestructuring.h"

#include "Models/SiteNodeMerge.h"

namespace ombrel {
using restructuring::siteNodeIndex;

std::optional<std::unordered_map<Uuid, Uuid>> MindmapGraph::mergeSiteNode(const Uuid& sourceId,
                                                                           const Uuid& intoTargetId,
                                                                           const Uuid& inBranch,
                                                                           bool pinStoredAnchor) {
    const auto b = branchIndex(inBranch);
    if (!b) return std::nullopt;
    // Checked before the edit, so a refused merge announces nothing.
    if (sourceId == intoTargetId || !siteNodeIndex(branches_[*b], sourceId, true) ||
        !siteNodeIndex(branches_[*b], intoTargetId, true))
        return std::nullopt;

    std::optional<site_node_merge::Plan> plan;
    editBranch(*b, [&](Branch& branch) {
        plan = site_node_merge::applySiteNodeMerge(branch, sourceId, intoTargetId, pinStoredAnchor);
    });
    if (!plan) return std::nullopt;

    // The copies, the twins that take a pin date, the target and the source's deletion
    // reach the database together or not at all.
    const Branch& branch = branches_[*b];
    const SiteNode& target = branch.siteNodes[*siteNodeIndex(branch, intoTargetId, true)];
    const SiteNode& source = branch.siteNodes[*siteNodeIndex(branch, sourceId, false)];
    std::unordered_set<Uuid> touched;
    for (const auto& copy : plan->copiedPages) touched.insert(copy.id);
    for (const auto& [pageId, date] : plan->twinPinDates) touched.insert(pageId);
    writeRowsImmediately("⚠️ MindmapGraph: site node merge persist failed: ", true, [&](ImmediateRowWriter& rows) {
        rows.siteNode(target, branch.id);
        for (const auto& page : target.pages)
            if (touched.count(page.id)) rows.page(page, target.id);
        rows.siteNode(source, branch.id);
        for (const auto& page : source.pages) rows.page(page, source.id);
    });

    sendChangeNotice();
    save();
    return plan->pageIdMapping;
}

}  // namespace ombrel
