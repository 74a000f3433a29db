/*
 * Flags a site node for startup through one of its pages: the last viewed, or the first active one
 * if that is missing or deleted.
 */
#include "ViewModels/BrowserViewModel.h"

namespace ombrel {

void BrowserViewModel::flagSiteNodeForStartup(const Uuid& siteNodeId, std::optional<long long> insertAtSlot) {
    const auto node = findSiteNodeById(siteNodeId);
    if (!node) return;
    std::optional<Page> page = node->lastViewedPage();
    if (!page || page->deletedAt) {
        const auto live = node->activePages();
        if (live.empty()) return;
        page = live.front();
    }
    flagPageForStartup(page->id, node->id, insertAtSlot);
}

}  // namespace ombrel
