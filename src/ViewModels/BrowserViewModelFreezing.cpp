// A web view that roamed to another page of its site node is kept, not thrown away, when
// it loses the screen: it becomes the live pin of the page it shows.

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "Services/Webviews/FreezeDecision.h"
#include "Services/Webviews/WebViewRegistry.h"

namespace ombrel {

using platform::logLine;

std::optional<BrowserViewModel::FrozenPin> BrowserViewModel::freezeWebViewAsLivePin(const WebViewPtr& webView,
                                                                                    const Uuid& siteNodeId) {
    if (!webView || !mindmap_) return std::nullopt;
    const auto liveURL = webView->url();
    if (!liveURL) return std::nullopt;
    const auto webViewId = webViewRegistry().getWebViewId(*webView);
    if (!webViewId) return std::nullopt;
    const auto branch = findBranchContaining(siteNodeId);
    const auto node = findSiteNodeById(siteNodeId);
    if (!branch || !node) return std::nullopt;

    const auto anchor = boundActivePage(siteNodeId, *webView);
    const auto candidates = node->activePages();
    std::vector<Url> candidateURLs;
    for (const auto& page : candidates) candidateURLs.push_back(page.url);
    const auto decision =
        FreezeDecision::decide(*liveURL, anchor ? std::optional<Url>(anchor->url) : std::nullopt, candidateURLs);
    std::optional<Uuid> target;
    bool created = false;
    switch (decision.kind) {
        case FreezeDecision::Kind::anchor: target = anchor->id; break;
        case FreezeDecision::Kind::candidate: target = candidates[decision.candidateIndex].id; break;
        case FreezeDecision::Kind::newPin:
            target = addPinnedPageToSiteNode(siteNodeId, branch->id, *liveURL, std::nullopt);
            created = target.has_value();
            break;
    }
    if (!target) return std::nullopt;

    bool pinnedNow = false;
    if (userUnpinnedPageIds.count(*target))
        logLine("\xF0\x9F\x93\x8C Freeze: NOT re-pinning " + target->toString() + " \xE2\x80\x94 user explicitly unpinned it");
    else
        pinnedNow = pinPageIfNeeded(*target, siteNodeId);
    // Bound to the page it shows, pinned or not: the binding leaves the anchor.
    mindmap_->bindWebView(*webViewId, *target, siteNodeId);
    objectWillChange_.emit();
    mindmap_->save();
    recomputePageFlow();
    return FrozenPin{*target, created || pinnedNow};
}

}  // namespace ombrel
