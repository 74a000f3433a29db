#include "ViewModels/BrowserViewModel.h"

#include "Models/Branch.h"
#include "Platform/Log.h"

#include <unordered_set>

namespace ombrel {

using platform::logLine;

void BrowserViewModel::updateHistoryAfterMerge(const MindmapGraph::MergeResult& result) {
    auto combined = result.siteNodeIdMapping;
    for (const auto& [from, to] : result.duplicateMapping) combined[from] = to;
    if (combined.empty() || !mindmap_) return;

    const auto& current = currentSiteNode.get();
    if (current && result.targetBranchId) {
        const auto mapped = combined.find(current->id);
        const auto index = mindmap_->branchIndex(*result.targetBranchId);
        if (mapped != combined.end() && index) {
            const Uuid newId = mapped->second;
            const auto& nodes = mindmap_->branches()[*index].siteNodes;
            std::optional<SiteNode> merged;
            for (const auto& node : nodes)
                if (node.id == newId) {
                    merged = node;
                    break;
                }
            if (merged) {
                if (current->lastViewedPageId) {
                    if (const auto page = result.pageIdMapping.find(*current->lastViewedPageId);
                        page != result.pageIdMapping.end()) {
                        merged->lastViewedPageId = page->second;
                        mindmap_->editBranch(*index, [&](Branch& branch) {
                            for (auto& node : branch.siteNodes)
                                if (node.id == newId && !node.deletedAt) {
                                    node.lastViewedPageId = page->second;
                                    break;
                                }
                        });
                    }
                }
                logLine("🔀 Shifting focus to merged sitenode: " + current->id.toString() + " -> " + newId.toString());
                mindmap_->expandPathToSiteNode(newId);
                currentSiteNode = merged;
                recomputePageFlow();
                scrollToPageId = newId;
            }
        }
    }

    mindmap_->remapHistory({combined, result.pageIdMapping, "merge"});
    repointRegistryAfterRemap(combined);
    refreshActiveWebViewNavState();

    if (result.targetBranchId) {
        if (const auto index = mindmap_->branchIndex(*result.targetBranchId)) {
            mindmap_->editBranch(*index, [](Branch& branch) { branch.rebuildSummary(); });
            queueBranchForRefinement(*result.targetBranchId);
        }
    }
}

void BrowserViewModel::updateHistoryAfterMakeTopic(const MindmapGraph::MakeTopicResult& result) {
    if (result.siteNodeIdMapping.empty() && result.pageIdMapping.empty()) return;
    if (mindmap_) mindmap_->remapHistory({result.siteNodeIdMapping, result.pageIdMapping, "make topic"});
    repointRegistryAfterRemap(result.siteNodeIdMapping);
}

void BrowserViewModel::updateHistoryAfterAssistReorg(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                                                     const std::unordered_map<Uuid, Uuid>& pageMapping) {
    if (siteNodeMapping.empty() && pageMapping.empty()) return;
    if (mindmap_) mindmap_->remapHistory({siteNodeMapping, pageMapping, "Assist reorg"});
    repointRegistryAfterRemap(siteNodeMapping);
}

void BrowserViewModel::repointRegistryAfterRemap(const std::unordered_map<Uuid, Uuid>& siteNodeMapping) {
    std::unordered_set<Uuid> targets;
    for (const auto& [from, to] : siteNodeMapping) targets.insert(to);
    for (const auto& id : targets) {
        const auto node = findSiteNodeById(id);
        if (!node) continue;
        for (const auto& page : node->activePages()) {
            if (!page.boundWebViewId) continue;
            if (auto view = registry_->getWebView(*page.boundWebViewId)) registry_->setSourceSiteNode(*view, id);
        }
    }
}

}  // namespace ombrel
