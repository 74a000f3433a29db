/*
 * Carries references to site nodes and pages over to their new ids after the graph was
 * reorganised. Each route rewrites the navigation ledger first and then points the registry's web
 * views at the new nodes. A merge also moves the focus, rebinds web views and queues the target
 * topic for refinement. The graph must already hold the new nodes, since they are looked up there
 * by their new ids.
 */
#include "ViewModels/BrowserViewModel.h"

#include "Database/DatabaseManager.h"
#include "Models/Branch.h"
#include "Platform/Log.h"
#include "Services/Navigation/NavigationLedger.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

#include <unordered_set>

namespace ombrel {

using platform::logLine;

void BrowserViewModel::updateHistoryAfterMerge(const MindmapGraph::MergeResult& result) {
    auto combined = result.siteNodeIdMapping;
    // A duplicate's mapping overrides the plain one: with A to B in the first map and A to C in
    // the second, A ends up at C.
    for (const auto& [from, to] : result.duplicateMapping) combined[from] = to;
    if (combined.empty() || !mindmap_) return;

    const auto& current = currentSiteNode.get();
    if (current && result.targetBranchId) {
        const auto mapped = combined.find(current->id);
        const auto index = mindmap_->branchIndex(*result.targetBranchId);
        if (mapped != combined.end() && index) {
            const Uuid newId = mapped->second;
            const auto& nodes = mindmap_->branches()[*index].siteNodes;
            // A copy, because the topic may be edited below before this becomes the current node.
            std::optional<SiteNode> merged;
            for (const auto& node : nodes)
                if (node.id == newId) {
                    merged = node;
                    break;
                }
            if (merged) {
                // The last viewed page is carried over only if the merge gave it a new id;
                // otherwise the merged node keeps its own.
                if (current->lastViewedPageId) {
                    if (const auto page = result.pageIdMapping.find(*current->lastViewedPageId);
                        page != result.pageIdMapping.end()) {
                        merged->lastViewedPageId = page->second;
                        // The stored node gets the same page id as the copy taken before this
                        // edit; otherwise the two would differ and the next refresh of the current
                        // page would bring back the stored value.
                        mindmap_->editBranch(*index, [&](Branch& branch) {
                            for (auto& node : branch.siteNodes)
                                if (node.id == newId && !node.deletedAt) {
                                    node.lastViewedPageId = page->second;
                                    break;
                                }
                        });
                    }
                }
                // Logged before the assignment below, since current may refer to the very value
                // that it replaces.
                logLine("🔀 Shifting focus to merged sitenode: " + current->id.toString() + " -> " + newId.toString());
                mindmap_->expandPathToSiteNode(newId);
                currentSiteNode = merged;
                recomputePageFlow();
                // What is set here is a site node's id, despite the name.
                scrollToPageId = newId;
            }
        }
    }

    remapLedger(combined, result.pageIdMapping);
    logLine("⏪ Updated navigation history entries after merge (siteNode mappings: " + std::to_string(combined.size()) +
            ", page mappings: " + std::to_string(result.pageIdMapping.size()) + ")");
    // Web views of the merged topic's pages go on as the copies' (none left on a closed page).
    rebindWebViewsToCopies(combined, result.pageIdMapping);
    // Comes after the rebinding, because it finds the web views through the ids bound to the
    // target nodes' pages.
    repointRegistryAfterRemap(combined);
    refreshActiveWebViewNavState();

    if (result.targetBranchId) {
        // Looked up afresh, as this step also runs when the focus did not move.
        if (const auto index = mindmap_->branchIndex(*result.targetBranchId)) {
            mindmap_->editBranch(*index, [](Branch& branch) { branch.rebuildSummary(); });
            topicUpkeep().queueBranchForRefinement(*result.targetBranchId);
        }
    }
}

// Either mapping alone is enough to go on; the current site node is left as it is.
void BrowserViewModel::updateHistoryAfterMakeTopic(const MindmapGraph::MakeTopicResult& result) {
    if (result.siteNodeIdMapping.empty() && result.pageIdMapping.empty()) return;
    remapLedger(result.siteNodeIdMapping, result.pageIdMapping);
    logLine("⏪ Updated navigation history entries after make topic (siteNode mappings: " +
            std::to_string(result.siteNodeIdMapping.size()) +
            ", page mappings: " + std::to_string(result.pageIdMapping.size()) + ")");
    repointRegistryAfterRemap(result.siteNodeIdMapping);
}

// Shared by the reorganisation and refiling routes; the text in after goes only into the log.
void BrowserViewModel::remapLedgerAfter(const std::string& after, const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                                        const std::unordered_map<Uuid, Uuid>& pageMapping) {
    if (siteNodeMapping.empty() && pageMapping.empty()) return;
    remapLedger(siteNodeMapping, pageMapping);
    logLine("⏪ Updated navigation history after " + after + " (siteNodes: " + std::to_string(siteNodeMapping.size()) +
            ", pages: " + std::to_string(pageMapping.size()) + ")");
    repointRegistryAfterRemap(siteNodeMapping);
}

void BrowserViewModel::updateHistoryAfterAssistReorg(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                                                     const std::unordered_map<Uuid, Uuid>& pageMapping) {
    remapLedgerAfter("Assist reorg", siteNodeMapping, pageMapping);
}

void BrowserViewModel::updateHistoryAfterRefiling(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                                                  const std::unordered_map<Uuid, Uuid>& pageMapping) {
    remapLedgerAfter("refiling an analysed page", siteNodeMapping, pageMapping);
}

void BrowserViewModel::repointRegistryAfterRemap(const std::unordered_map<Uuid, Uuid>& siteNodeMapping) {
    // A set, since several old nodes can map to one: A to C and B to C visit C once.
    std::unordered_set<Uuid> targets;
    for (const auto& [from, to] : siteNodeMapping) targets.insert(to);
    for (const auto& id : targets) {
        const auto node = findSiteNodeById(id);
        if (!node) continue;
        for (const auto& page : node->activePages()) {
            if (!page.boundWebViewId) continue;
            // A bound id whose web view the registry no longer has is passed over.
            if (auto view = registry_->getWebView(*page.boundWebViewId)) registry_->setSourceSiteNode(*view, id);
        }
    }
}

}  // namespace ombrel
