#pragma once

#include "Models/MindmapGraph.h"
#include "Services/Embeddings/EmbeddingService.h"

#include <string>

namespace ombrel::test {

/// The text the page's vector would be made from as the map holds the page now; empty
/// when the map has no such page.
inline std::string pageVectorText(const MindmapGraph& graph, const Uuid& siteNodeId, const Uuid& pageId) {
    const auto node = graph.findSiteNode(siteNodeId);
    if (!node) return {};
    for (const auto& page : node->pages)
        if (page.id == pageId) return EmbeddingService::pageEmbeddingText(page, *node);
    return {};
}

}  // namespace ombrel::test
