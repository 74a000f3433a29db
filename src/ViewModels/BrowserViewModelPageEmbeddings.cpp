#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Services/Embeddings/EmbeddingService.h"

#include <algorithm>

namespace ombrel {

void BrowserViewModel::queuePageEmbedding(std::size_t branchIndex, std::size_t nodeIndex, const Uuid& pageId) {
    if (!mindmap_ || branchIndex >= mindmap_->branches().size()) return;
    const auto& nodes = mindmap_->branches()[branchIndex].siteNodes;
    if (nodeIndex >= nodes.size()) return;
    const auto& pages = nodes[nodeIndex].pages;
    const auto page = std::find_if(pages.begin(), pages.end(), [&](const Page& p) { return p.id == pageId; });
    if (page == pages.end()) return;
    EmbeddingService::shared().queuePageEmbedding(*page, nodes[nodeIndex]);
}

void BrowserViewModel::queuePageEmbedding(const Uuid& siteNodeId, const Uuid& pageId) {
    if (!mindmap_) return;
    const auto& branches = mindmap_->branches();
    for (std::size_t b = 0; b < branches.size(); ++b)
        for (std::size_t n = 0; n < branches[b].siteNodes.size(); ++n)
            if (branches[b].siteNodes[n].id == siteNodeId) return queuePageEmbedding(b, n, pageId);
}

void BrowserViewModel::connectPageEmbeddingUpkeep() {
    if (!mindmap_ || pageEmbeddingSaves_.connected()) return;
    // A page filed moments ago has no row until the graph's next save: vectors waiting
    // for their rows are stored then, and pages filed with their title get theirs. The
    // service outlives the graph, which owns the connection.
    pageEmbeddingSaves_ = mindmap_->saved().connect([] { EmbeddingService::shared().queueAfterMapSave(); });
}

}  // namespace ombrel
