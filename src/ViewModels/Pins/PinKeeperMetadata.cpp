// A pin whose own web view has loaded it takes what the page says about itself: its
// title, its hero picture, and the site node's summary climbing to its topic.

#include "ViewModels/Pins/PinKeeper.h"

#include "Models/MindmapGraph.h"
#include "Models/SiteNodeLookups.h"
#include "Models/TopicLookups.h"
#include "Platform/JavaScriptResult.h"
#include "Platform/PageTitle.h"
#include "Services/ThumbnailService.h"
#include "ViewModels/Capture/PageCapture.h"
#include "ViewModels/MCP/AgentPageTitles.h"
#include "ViewModels/Shared/ProbeDestination.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

#include <nlohmann/json.hpp>

namespace ombrel {
using platform::Task;

Task<void> PinKeeper::capturePinnedPageMetadata(platform::WebViewPtr webView, Url url, Uuid siteNodeId, Uuid pageId) {
    if (!webView) co_return;
    const auto alive = alive_.token();
    // 1. The document's title; an empty or failed answer gives one made from the address.
    auto reading = platform::awaitCallback<platform::JavaScriptResult>(
        [webView](std::function<void(platform::JavaScriptResult)> done) {
            webView->evaluateJavaScript("document.title", std::move(done));
        });
    const platform::JavaScriptResult answer = co_await reading;
    if (alive.expired() || !host_.graph()) co_return;
    std::string title;
    if (answer.ok() && answer.value.is_string()) title = platform::PageTitle::bounded(answer.value.get<std::string>());
    if (title.empty()) title = probe::displayName(url);

    // 2. The title goes on the page, wherever its site node is now (looked up again
    // after the wait; a page closed meanwhile still takes it).
    auto& graph = *host_.graph();
    const auto at = topic_lookups::findPageAt(graph.branches(), siteNodeId, pageId);
    if (at) {
        // A title an agent wrote is kept.
        if (!agent_page_titles::holds(pageId))
            graph.editBranch(at->branch,
                             [&](Branch& branch) { branch.siteNodes[at->node].pages[at->page].title = title; });
        if (state_.currentSiteNode.get() && state_.currentSiteNode.get()->id == siteNodeId)
            if (const auto fresh = site_node_lookups::findSiteNodeById(graph, siteNodeId))
                state_.currentSiteNode = *fresh;
        host_.announceChange();
        graph.save();
    }

    // 3. The hero picture, unless one is cached for the address already.
    auto& thumbnails = ThumbnailService::shared();
    if (!thumbnails.getCachedHeroImage(url)) {
        auto generating = thumbnails.generateHeroImageFromWebView(url, webView, false);
        const auto hero = co_await generating;
        if (alive.expired()) co_return;
        if (hero) parts_.capture.persistHeroImageURL(hero->sourceURL, url, *webView);
    }
    auto* after = host_.graph();
    if (!after) co_return;

    // 4. The trough and the topic's summary follow.
    host_.recomputePageFlow();
    if (const auto branch = site_node_lookups::findBranchContaining(*after, siteNodeId))
        parts_.upkeep.propagateSummaryFromSiteNode(siteNodeId, branch->id, true);
}

}  // namespace ombrel
