// Background loading: a page loads off-screen in a pooled web view bound to it, so that
// showing it later is an instant switch. Warm views count against the bound on live views.

#include "ViewModels/WebViews/LiveWebViews.h"

#include "Models/Branch.h"
#include "Models/MindmapGraph.h"
#include "Models/TopicLookups.h"
#include "Platform/Scheduler.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/WebViews/LiveWebViewsHost.h"

#include <algorithm>

namespace ombrel {

std::optional<Uuid> LiveWebViews::loadPageInBackground(const Page& page, const SiteNode& node) {
    auto& registry = host_.webViewRegistry();
    if (page.boundWebViewId) {
        if (auto bound = registry.getWebView(*page.boundWebViewId))
            if (bound->url() && page.url.matchesForPageIdentity(*bound->url())) return std::nullopt;
    }
    // Pages warmed without the user asking are web pages only.
    if (!PageLoader::isLoadAllowed(page.url, PageLoader::LoadRequester::automation)) return std::nullopt;
    // Warm views the user has since shown, or the pool has dropped, no longer count.
    auto active = registry.getActiveWebView();
    std::erase_if(warmWebViewIds_, [&](const Uuid& id) {
        auto view = registry.getWebView(id);
        return !view || view == active || !registry.isBackgroundLoad(*view);
    });
    if (!registry.hasCachedWebView(page.url, node.id) && warmWebViewIds_.size() >= maxWarmWebViews())
        return std::nullopt;

    auto created = loader_.webViewForLoad(page.url, node.id);
    auto view = created.webView;
    if (!view || view == active) return std::nullopt;
    registry.setSourceSiteNode(*view, node.id);
    registry.markAsBackgroundLoad(*view);
    registry.markAsWarmingPin(*view);
    const Uuid id = loader_.visits().ensureRegistered(view);
    if (auto* graph = host_.mindmap()) graph->bindWebView(id, page.id, node.id);
    if (std::find(warmWebViewIds_.begin(), warmWebViewIds_.end(), id) == warmWebViewIds_.end())
        warmWebViewIds_.push_back(id);
    if (created.isNew) loader_.standardLoad(*view, page.url);
    // A warm view counts against the bound on live views like any other.
    registry.releaseWebViewsOverLimit(id);
    return id;
}

void LiveWebViews::enqueuePrewarm(const Uuid& pageId, const Uuid& siteNodeId, const Uuid& branchId) {
    // Posted work runs in order on the main loop, so prewarms run in request order.
    platform::Scheduler::main().post([weak = alive_.token(), this, pageId, siteNodeId, branchId] {
        auto* graph = weak.expired() ? nullptr : host_.mindmap();
        if (!graph) return;
        const auto at = topic_lookups::findSiteNodeAt(graph->branches(), siteNodeId, true, [&](const Branch& topic) {
            return topic.id == branchId && topic.isLive();
        });
        if (!at) return;
        const SiteNode& node = topic_lookups::siteNodeAt(graph->branches(), *at);
        for (const auto& page : node.pages)
            if (page.id == pageId && page.isLive()) {
                loadPageInBackground(page, node);
                return;
            }
    });
}

}  // namespace ombrel
