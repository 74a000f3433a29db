/*
 * Turns form submissions into one delayed call of the propagate callback per topic. A submission
 * notes its web view; once that view's loads finish, the note is used up, the site node and its
 * branch are looked up, and a wait keyed by branch id begins. A newer wait cancels the one before
 * it, so each checks after sleeping that it still counts.
 */
#include "ViewModels/Upkeep/FormSubmitPropagation.h"

#include "Models/GraphContents.h"
#include "Models/TopicLookups.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Upkeep/TopicUpkeepHost.h"

#include <algorithm>

namespace ombrel {

FormSubmitPropagation::FormSubmitPropagation(TopicUpkeepHost& host, Propagate propagate)
    : host_(host), propagate_(std::move(propagate)) {}

void FormSubmitPropagation::noteFormSubmitted(const platform::WebView& webView) {
    std::erase_if(formChainWebViews_, [](const auto& noted) { return noted.expired(); });
    const bool known = std::any_of(formChainWebViews_.begin(), formChainWebViews_.end(),
                                   [&](const auto& noted) { return noted.lock().get() == &webView; });
    if (!known) formChainWebViews_.push_back(webView.weak_from_this());
}

void FormSubmitPropagation::formChainFinished(const platform::WebView& webView) {
    const auto noted = std::find_if(formChainWebViews_.begin(), formChainWebViews_.end(),
                                    [&](const auto& entry) { return entry.lock().get() == &webView; });
    if (noted == formChainWebViews_.end()) return;
    // Taken off before the lookups, so the note is spent even when no site node is found.
    formChainWebViews_.erase(noted);
    const auto* graph = contentsOf(host_.mindmap());
    if (!graph) return;
    const auto source = host_.webViewRegistry().getSourceSiteNode(webView);
    if (!source) return;
    if (const auto at = topic_lookups::findSiteNodeAt(graph->branches(), *source, true))
        schedulePropagation(*source, graph->branches()[at->branch].id);
}

void FormSubmitPropagation::schedulePropagation(const Uuid& siteNodeId, const Uuid& branchId) {
    if (const auto waiting = pending_.find(branchId); waiting != pending_.end()) waiting->second->cancel();
    auto source = std::make_shared<platform::CancellationSource>();
    pending_[branchId] = source;
    const auto alive = alive_.token();
    platform::spawn([this, alive, source, siteNodeId, branchId]() -> platform::Task<void> {
        auto sleeping = platform::sleepFor(kDelaySeconds, source->token());
        try {
            co_await sleeping;
        } catch (const platform::CancelledError&) {
        }
        // A cancelled wait must not reach the erase below: `pending_` may already hold its
        // successor under the same branch id.
        if (source->isCancelled() || alive.expired()) co_return;
        // Erased before the callback, so a wait that the callback schedules for this topic keeps
        // its entry.
        pending_.erase(branchId);
        propagate_(siteNodeId, branchId);
    });
}

}  // namespace ombrel
