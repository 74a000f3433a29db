#include "ViewModels/BrowserViewModel.h"

#include "Models/Branch.h"
#include "Platform/Log.h"
#include "Services/Navigation/NavigationStateStore.h"

#include <algorithm>

namespace ombrel {

using platform::logLine;

std::optional<Uuid> BrowserViewModel::loadPageInBackground(const Page& page, const SiteNode& node) {
    if (page.boundWebViewId) {
        if (auto bound = registry_->getWebView(*page.boundWebViewId))
            if (bound->url() && page.url.matchesForPageIdentity(*bound->url())) return std::nullopt;
    }
    // Pages warmed without the user asking are web pages only.
    if (!isLoadAllowed(page.url, LoadRequester::automation)) {
        logLine("⚠️ Not warming a " + page.url.scheme() + " page in the background");
        return std::nullopt;
    }
    // Warm views the user has since shown, or the pool has dropped, no longer count.
    auto active = registry_->getActiveWebView();
    std::erase_if(warmWebViewIds_, [&](const Uuid& id) {
        auto view = registry_->getWebView(id);
        return !view || view == active || !registry_->isBackgroundLoad(*view);
    });
    if (!registry_->hasCachedWebView(page.url, node.id) && warmWebViewIds_.size() >= maxWarmWebViews()) {
        logLine("⚠️ Prewarm skipped: " + std::to_string(maxWarmWebViews()) + " web views are already warm");
        return std::nullopt;
    }

    auto created = webViewForLoad(page.url, node.id);
    auto view = created.webView;
    if (!view || view == active) return std::nullopt;
    registry_->setSourceSiteNode(*view, node.id);
    registry_->markAsBackgroundLoad(*view);
    registry_->markAsWarmingPin(*view);
    const Uuid id = ensureRegistered(view);
    if (mindmap_) mindmap_->bindWebView(id, page.id, node.id);
    if (std::find(warmWebViewIds_.begin(), warmWebViewIds_.end(), id) == warmWebViewIds_.end())
        warmWebViewIds_.push_back(id);
    if (created.isNew) standardLoad(*view, page.url);
    // A warm view counts against the bound on live views like any other.
    registry_->releaseWebViewsOverLimit(id);
    return id;
}

void BrowserViewModel::enqueuePrewarm(const Uuid& pageId, const Uuid& siteNodeId, const Uuid& branchId) {
    // Posted work runs in order on the main loop, so prewarms run in request order.
    scheduler().post([weak = alive_.token(), this, pageId, siteNodeId, branchId] {
        if (weak.expired() || !mindmap_) return;
        for (const auto& branch : mindmap_->branches()) {
            if (branch.id != branchId || branch.deletedAt) continue;
            for (const auto& node : branch.siteNodes) {
                if (node.id != siteNodeId || node.deletedAt) continue;
                for (const auto& page : node.pages)
                    if (page.id == pageId && !page.deletedAt) {
                        loadPageInBackground(page, node);
                        return;
                    }
                return;
            }
            return;
        }
    });
}

}  // namespace ombrel
