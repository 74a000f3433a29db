/*
 * Keeps the number of live web views within the user's setting and saves the session state of
 * those being released. configureWebViewBound gives the registry its limit and two callbacks, one
 * naming the views bound to pinned pages and one that receives a view about to go. These callbacks
 * and the settings watch hold a bare this, so they must not run once the view model is gone;
 * unconfigureWebViewBound removes them.
 */
#include "ViewModels/BrowserViewModel.h"

#include "Models/Branch.h"
#include "Models/MindmapGraph.h"
#include "Models/SettingsManager.h"
#include "Platform/Log.h"
#include "Services/PageStateCache.h"
#include "Services/Webviews/WebViewRegistry.h"

#include <algorithm>

namespace ombrel {

using platform::logLine;

void BrowserViewModel::configureWebViewBound() {
    auto& settings = SettingsManager::shared();
    registry_->liveWebViewLimit = static_cast<std::size_t>(settings.maxLiveWebViews.get());
    liveWebViewLimitWatch_ = settings.maxLiveWebViews.changed().connect([this](std::int64_t limit) {
        // A setting of 0 or -3 is raised to 1 before the cast, which would turn -3 into a huge
        // unsigned number. The limit is set first so that the release below works with the new
        // value.
        registry_->liveWebViewLimit = static_cast<std::size_t>(std::max<std::int64_t>(limit, 1));
        registry_->releaseWebViewsOverLimit();
    });
    // The map is read at each call, so pins and bindings changed later count without an update
    // here. With no map the set is empty.
    registry_->livePinnedWebViewIds = [this] {
        std::unordered_set<Uuid> ids;
        if (!mindmap_) return ids;
        for (const auto& branch : mindmap_->branches()) {
            if (branch.deletedAt) continue;
            for (const auto& node : branch.siteNodes) {
                if (node.deletedAt) continue;
                for (const auto& page : node.pages)
                    if (page.boundWebViewId && page.isPinned() && !page.deletedAt) ids.insert(*page.boundWebViewId);
            }
        }
        return ids;
    };
    registry_->willReleaseWebView = [this](const Uuid& entryId, const platform::WebViewPtr& view) {
        keepStateOfReleasedWebView(entryId, view);
    };
}

void BrowserViewModel::unconfigureWebViewBound() {
    liveWebViewLimitWatch_.disconnect();
    if (!registry_) return;
    registry_->livePinnedWebViewIds = nullptr;
    registry_->willReleaseWebView = nullptr;
}

std::size_t BrowserViewModel::maxWarmWebViews() const {
    // Warm views count against the bound on live views: at least one place stays for
    // the page on screen.
    const std::size_t limit = registry_->liveWebViewLimit;
    // Returning here keeps limit - 1 from wrapping around, since the type is unsigned. A limit of
    // 4 gives 3 warm views, or kMaxWarmWebViews if that is lower.
    if (limit == 0) return kMaxWarmWebViews;
    return std::clamp<std::size_t>(limit - 1, 1, kMaxWarmWebViews);
}

void BrowserViewModel::keepStateOfReleasedWebView(const Uuid& entryId, const platform::WebViewPtr& view) {
    if (!mindmap_ || !view) return;
    const auto shown = view->url();
    // The page the view shows: the page of its site node at its address, else the
    // page bound to it while the view is still on that page.
    std::optional<Page> page;
    std::optional<Uuid> nodeId = registry_->getSiteNodeIdForWebView(*view);
    if (!nodeId) nodeId = registry_->getSourceSiteNode(*view);
    if (shown && nodeId) page = mindmap_->findPage(*shown, *nodeId);
    if (!page) {
        // A binding alone is not enough once the view has moved to another address. Only a view
        // that reports no address is matched by its binding alone.
        for (const auto& branch : mindmap_->branches()) {
            if (branch.deletedAt) continue;
            for (const auto& node : branch.siteNodes) {
                if (node.deletedAt) continue;
                for (const auto& candidate : node.pages)
                    if (!candidate.deletedAt && candidate.boundWebViewId == entryId &&
                        (!shown || candidate.url.matchesForPageIdentity(*shown)))
                        page = candidate;
            }
        }
    }
    if (!page) {
        logLine("📸 Released webview " + entryId.toString() + " kept nothing: no page of the map on show");
        return;
    }
    const auto state = view->sessionState();
    if (!state) return;
    PageStateCache::shared().save(page->id, state, nullptr);
    logLine("📸 Released webview " + entryId.toString() + ": kept the state of page " + shortId(page->id) + " (" +
            std::to_string(state->size()) + "B)");
}

}  // namespace ombrel
