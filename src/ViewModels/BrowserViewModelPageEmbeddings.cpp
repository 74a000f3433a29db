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
    auto& embeddings = EmbeddingService::shared();
    embeddings.queuePageEmbedding(*page, nodes[nodeIndex]);
    // A page filed moments ago has no row until the graph's next save; the vector
    // waits for it. The service outlives the graph, which owns the connection.
    if (!pageEmbeddingSaves_.connected())
        pageEmbeddingSaves_ = mindmap_->saved().connect([] { EmbeddingService::shared().queueWaitingEmbeddings(); });
}

}  // namespace ombrel
