// After merges and reorganisations that copy records under new ids (a topic merged into
// another, a site node made a topic, a reorganisation, a refiled page): the viewer, the
// history and the pool's web views follow the copies.

#include "ViewModels/Drops/DropHandler.h"

#include "Models/Branch.h"
#include "Models/MindmapGraph.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Drops/DropHandlerHost.h"
#include "ViewModels/History/HistoryNavigator.h"
#include "ViewModels/History/NavigationHistory.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

#include <unordered_set>

namespace ombrel {

// Takes the viewer over first, while the published site node still carries its old id to look up
// in the mapping, then the history, the web views and finally the target topic's summary. The
// viewer moves only if the node on show was mapped and its new id is found in the target topic;
// the later steps run whether or not it moved.
void DropHandler::updateHistoryAfterMerge(const MindmapGraph::MergeResult& result) {
    auto combined = result.siteNodeIdMapping;
    // Duplicates are laid over the plain mapping, so they win on a shared key: with A→B in the
    // first and A→C in the second, A ends up at C.
    for (const auto& [from, to] : result.duplicateMapping) combined[from] = to;
    auto* graph = parts_.graph;
    // With no site node mapped the whole follow-up is skipped, the summary rebuild included.
    if (combined.empty() || !graph) return;

    const auto current = state_.currentSiteNode.get();
    if (current && result.targetBranchId) {
        const auto mapped = combined.find(current->id);
        const auto index = graph->branchIndex(*result.targetBranchId);
        if (mapped != combined.end() && index) {
            const Uuid newId = mapped->second;
            const auto& nodes = graph->branches()[*index].siteNodes;
            std::optional<SiteNode> merged;
            for (const auto& node : nodes)
                if (node.id == newId) {
                    // A copy, so the edit of the graph further down does not reach it.
                    merged = node;
                    break;
                }
            if (merged) {
                if (current->lastViewedPageId) {
                    // A last viewed page without an entry in the page mapping leaves the merged
                    // node's own last viewed page as it is.
                    if (const auto page = result.pageIdMapping.find(*current->lastViewedPageId);
                        page != result.pageIdMapping.end()) {
                        merged->lastViewedPageId = page->second;
                        // The same page id goes into the graph's record as well, so that the
                        // published copy and the map agree on the page last viewed.
                        graph->editBranch(*index, [&](Branch& branch) {
                            for (auto& node : branch.siteNodes)
                                if (node.id == newId && !node.deletedAt) {
                                    node.lastViewedPageId = page->second;
                                    break;
                                }
                        });
                    }
                }
                graph->expandPathToSiteNode(newId);
                state_.currentSiteNode = merged;
                host_.recomputePageFlow();
                state_.scrollToSiteNodeId = newId;
            }
        }
    }

    parts_.history.remap(combined, result.pageIdMapping);
    // Web views of the merged topic's pages go on as the copies' (none left on a closed page).
    rebindWebViewsToCopies(combined, result.pageIdMapping);
    // Comes after the rebinding because it finds web views through the ids bound to the target
    // nodes' pages.
    repointRegistryAfterRemap(combined);
    parts_.historyNavigator.refreshActiveWebViewNavState();

    // The index is looked up afresh from the topic's id, and a topic no longer found is left out.
    if (result.targetBranchId) {
        if (const auto index = graph->branchIndex(*result.targetBranchId)) {
            graph->editBranch(*index, [](Branch& branch) { branch.rebuildSummary(); });
            parts_.topicUpkeep.queueBranchForRefinement(*result.targetBranchId);
        }
    }
}

void DropHandler::updateHistoryAfterMakeTopic(const MindmapGraph::MakeTopicResult& result) {
    if (result.siteNodeIdMapping.empty() && result.pageIdMapping.empty()) return;
    // The card on screen may be among those copied: its page stays in the viewer as the
    // copy's, as after a card is moved to another topic.
    const ShownPlace shown = shownPlace();
    remapHistory(result.siteNodeIdMapping, result.pageIdMapping);
    rebindWebViewsToCopies(result.siteNodeIdMapping, result.pageIdMapping);
    // Without a resulting topic the viewer stays put, though the history and web views have
    // already been remapped.
    if (result.branch)
        followCopiedSiteNode(shown.node, shown.page, result.branch->id, result.siteNodeIdMapping,
                             result.pageIdMapping);
}

void DropHandler::remapHistory(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                               const std::unordered_map<Uuid, Uuid>& pageMapping) {
    // One filled mapping is enough to go on: with page entries alone the history is still
    // remapped, while the registry step finds no site nodes to visit.
    if (siteNodeMapping.empty() && pageMapping.empty()) return;
    parts_.history.remap(siteNodeMapping, pageMapping);
    repointRegistryAfterRemap(siteNodeMapping);
}

// Only the history and the web views' source nodes are touched here; the node on show is not
// changed.
void DropHandler::updateHistoryAfterAssistReorg(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                                                const std::unordered_map<Uuid, Uuid>& pageMapping) {
    remapHistory(siteNodeMapping, pageMapping);
}

void DropHandler::updateHistoryAfterRefiling(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                                             const std::unordered_map<Uuid, Uuid>& pageMapping) {
    remapHistory(siteNodeMapping, pageMapping);
}

// Works from the new ids alone: each target's active pages lead to their bound web views, which
// are then labelled with that target.
void DropHandler::repointRegistryAfterRemap(const std::unordered_map<Uuid, Uuid>& siteNodeMapping) {
    auto& registry = parts_.registry;
    // A set, since several nodes can fold into one: A→C and B→C visit C once.
    std::unordered_set<Uuid> targets;
    for (const auto& [from, to] : siteNodeMapping) targets.insert(to);
    for (const auto& id : targets) {
        const auto node = findSiteNodeById(id);
        // A target with no live node in a live topic has nothing to relabel.
        if (!node) continue;
        for (const auto& page : node->activePages()) {
            if (!page.boundWebViewId) continue;
            if (auto view = registry.getWebView(*page.boundWebViewId)) registry.setSourceSiteNode(*view, id);
        }
    }
}

}  // namespace ombrel
