// A form submitted inside a filed page: once the loads it leads to have finished, the
// site node's content is carried up to its topic, a moment later and once per burst.

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

#include <algorithm>

namespace ombrel {

// Holds weak references, so noting a web view does not keep it alive. Expired entries are swept
// out first, and a web view already noted is not added twice, so formChainFinished has a single
// entry to remove.
void BrowserViewModel::noteFormSubmitted(const platform::WebView& webView) {
    std::erase_if(formChainWebViews_, [](const auto& noted) { return noted.expired(); });
    const bool known = std::any_of(formChainWebViews_.begin(), formChainWebViews_.end(),
                                   [&](const auto& noted) { return noted.lock().get() == &webView; });
    if (!known) formChainWebViews_.push_back(webView.weak_from_this());
}

// The mark is used up before the map and the source site node are looked up, so a chain that ends
// without either leaves no mark behind for a later load.
void BrowserViewModel::formChainFinished(const platform::WebView& webView) {
    const auto noted = std::find_if(formChainWebViews_.begin(), formChainWebViews_.end(),
                                    [&](const auto& entry) { return entry.lock().get() == &webView; });
    if (noted == formChainWebViews_.end()) return;
    formChainWebViews_.erase(noted);
    if (!mindmap_) return;
    const auto source = webViewRegistry().getSourceSiteNode(webView);
    if (!source) return;
    for (const auto& topic : mindmap_->branches())
        for (const auto& node : topic.siteNodes)
            if (node.id == *source && !node.deletedAt) {
                scheduleFormSubmitRefinement(node.id, topic.id);
                return;
            }
}

// Waiting is per topic: if site nodes A and B of one topic come in within the pause, A's task is
// cancelled and just B is propagated, while another topic's task runs on undisturbed.
void BrowserViewModel::scheduleFormSubmitRefinement(const Uuid& siteNodeId, const Uuid& branchId) {
    if (const auto waiting = pendingFormSubmitRefinementTasks_.find(branchId);
        waiting != pendingFormSubmitRefinementTasks_.end())
        waiting->second->cancel();
    auto source = std::make_shared<platform::CancellationSource>();
    pendingFormSubmitRefinementTasks_[branchId] = source;
    const auto alive = alive_.token();
    platform::spawn([this, alive, source, siteNodeId, branchId]() -> platform::Task<void> {
        auto sleeping = platform::sleepFor(kFormSubmitPropagationSeconds, source->token());
        try {
            co_await sleeping;
        } catch (const platform::CancelledError&) {
        }
        // Needed after a normal wake too, as the cancel may come once the sleep has run out. A
        // cancelled task that went on would erase its successor's entry, and that one could then
        // no longer be cancelled.
        if (source->isCancelled() || alive.expired()) co_return;
        pendingFormSubmitRefinementTasks_.erase(branchId);
        topicUpkeep().propagateSummaryFromSiteNode(siteNodeId, branchId, true, true);
    });
}

}  // namespace ombrel
