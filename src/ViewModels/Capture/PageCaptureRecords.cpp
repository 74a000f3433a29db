// What a loaded page tells about itself goes back into its record: the title and
// description read from the page (or reported for a page filed moments ago), the
// source of its hero image, and the page's text for its vector.

#include "ViewModels/Capture/PageCapture.h"

#include "Models/MindmapGraph.h"
#include "Models/SiteNodeLookups.h"
#include "Models/TopicLookups.h"
#include "Platform/JavaScriptResult.h"
#include "Platform/Log.h"
#include "Platform/PageTitle.h"
#include "Services/HeroImageRules.h"
#include "Services/Webviews/WebViewPages.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Capture/PageCaptureHost.h"
#include "ViewModels/MCP/AgentPageTitles.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ombrel {

using platform::logLine;

namespace {

/// The page script that reads the title, the meta description and the hero image
/// the page declares (made absolute against the page's address).
constexpr const char* kPageInfoScript =
    "(function(){\n"
    "    function meta(sel){ var m = document.querySelector(sel); return m ? (m.getAttribute('content') || '') : ''; }\n"
    "    var image = meta('meta[property=\"og:image\"]') || meta('meta[name=\"twitter:image\"]');\n"
    "    try { if (image) image = new URL(image, location.href).href; } catch (e) { image = ''; }\n"
    "    return JSON.stringify({title: (document.title || '').slice(0, 4096),"
    " description: meta('meta[name=\"description\"]').slice(0, 4096), image: image.slice(0, 4096)});\n"
    "})()";

}  // namespace

bool PageCapture::isStorableHeroImageURL(const Url& url) {
    // A public web address only: the row goes into image fetches and shared pages.
    return url.absoluteString().size() <= kMaxHeroImageURLLength && hero_image::isFetchableAddress(url);
}

void PageCapture::updateExistingPageInfo(const Url& url, const std::string& title,
                                         const std::optional<std::string>& description, const Uuid& siteNodeId,
                                         const Uuid& pageId) {
    (void)url;
    MindmapGraph* const graph = host_.mindmap();
    if (!graph) return;
    const auto location = site_node_lookups::findSiteNodeByIdIncludingDeleted(*graph, siteNodeId);
    if (!location) return;
    std::optional<std::string> newDescription;
    if (description && !description->empty()) newDescription = platform::PageDescription::bounded(*description);
    // A title an agent wrote is kept.
    const std::optional<std::string> boundedTitle =
        agent_page_titles::holds(pageId) ? std::nullopt : std::optional(platform::PageTitle::bounded(title));
    graph->editBranch(location->branchIndex, [&](Branch& branch) {
        branch.siteNodes[location->siteNodeIndex].updatePage(pageId, std::nullopt, boundedTitle, newDescription, true);
    });
    graph->save();
    if (const auto shown = host_.currentSiteNode(); shown && shown->id == siteNodeId)
        host_.setCurrentSiteNode(graph->branches()[location->branchIndex].siteNodes[location->siteNodeIndex]);
}

bool PageCapture::updatePendingPageInfo(const std::string& title, const std::optional<std::string>& description,
                                        const platform::WebViewPtr& webView) {
    if (title.empty()) {
        logLine("⚠️ Ignoring empty title update");
        return true;
    }
    auto& registry = host_.webViewRegistry();
    const auto pending = registry.getPendingNavigation(*webView);
    if (!pending) {
        logLine("⚠️ No pending page to update title for (webview has no pending info)");
        return true;
    }
    MindmapGraph* const graph = host_.mindmap();
    if (!graph) return true;
    const auto branchIndex = graph->branchIndex(pending->branchId);
    if (!branchIndex) return true;
    const auto& nodes = graph->branches()[*branchIndex].siteNodes;
    std::optional<std::size_t> nodeIndex;
    for (std::size_t i = 0; i < nodes.size() && !nodeIndex; ++i)
        if (nodes[i].id == pending->siteNodeId) nodeIndex = i;
    if (!nodeIndex) return true;
    if (!pending->pageId) {
        logLine("⚠️ Pending page info: no pageId available — skipping its title update");
    } else {
        // The web view may have gone on to another document since the page was filed
        // (a redirect, a link, a route of the page's own): what it reports now is that
        // document's, not the pending page's.
        const auto& pages = nodes[*nodeIndex].pages;
        const auto page =
            std::find_if(pages.begin(), pages.end(), [&](const Page& p) { return p.id == *pending->pageId; });
        if (page != pages.end() && !web_view_pages::showsPage(*webView, page->url)) {
            const auto shown = webView->url();
            logLine("📝 Pending page " + pending->pageId->toString().substr(0, 8) + " is no longer shown (now " +
                    (shown ? shown->redactedForLog() : std::string("nothing")) + ") — its title stays");
            (void)registry.consumePendingNavigation(*webView);
            return false;
        }
        const auto boundedDescription =
            description ? std::optional<std::string>(platform::PageDescription::bounded(*description)) : std::nullopt;
        // A title an agent wrote is kept.
        const std::string kept = page != pages.end() && agent_page_titles::holds(page->id)
                                     ? page->title
                                     : platform::PageTitle::bounded(title);
        graph->editBranch(*branchIndex, [&](Branch& branch) {
            branch.siteNodes[*nodeIndex].updatePageById(*pending->pageId, kept, boundedDescription);
        });
        queuePageEmbedding(*branchIndex, *nodeIndex, *pending->pageId);
    }
    if (registry.getActiveWebView() == webView)
        host_.setCurrentSiteNode(graph->branches()[*branchIndex].siteNodes[*nodeIndex]);
    graph->save();
    return true;
}

void PageCapture::persistHeroImageURL(const std::optional<Url>& heroURL, const Url& pageURL,
                                      const platform::WebView& webView) {
    MindmapGraph* const graph = host_.mindmap();
    if (!heroURL || !graph) return;
    // Only a web address of sane length is kept: the row is read back into image
    // fetches and shown in shared pages.
    if (!isStorableHeroImageURL(*heroURL)) {
        logLine("⚠️ Ignoring hero image address that is not a web address of bounded length");
        return;
    }
    const auto webViewId = host_.webViewRegistry().getWebViewId(webView);
    const std::string wanted = pageURL.normalizedWithoutFragment();
    const auto& branches = graph->branches();
    for (std::size_t b = 0; b < branches.size(); ++b)
        for (std::size_t n = 0; n < branches[b].siteNodes.size(); ++n)
            for (std::size_t p = 0; p < branches[b].siteNodes[n].pages.size(); ++p) {
                const Page& page = branches[b].siteNodes[n].pages[p];
                const bool matches = webViewId ? page.boundWebViewId == webViewId
                                               : page.url.normalizedWithoutFragment() == wanted;
                if (!matches) continue;
                if (page.heroImageURL) return;
                const Uuid siteNodeId = branches[b].siteNodes[n].id;
                graph->editBranch(b, [&](Branch& branch) { branch.siteNodes[n].pages[p].heroImageURL = *heroURL; });
                // The row is written at once, through the map's store, after whatever the
                // graph handed it before.
                const Page& stored = graph->branches()[b].siteNodes[n].pages[p];
                graph->persistPageImmediately(stored, siteNodeId);
                return;
            }
    logLine("📸 persistHeroImageURL: no page found for webview at " + pageURL.absoluteString());
}

platform::Task<void> PageCapture::extractPageInfo(platform::WebViewPtr webView, Url url,
                                                  std::optional<Uuid> siteNodeId) {
    const auto alive = alive_.token();
    auto reading = platform::awaitCallback<platform::JavaScriptResult>(
        [webView](std::function<void(platform::JavaScriptResult)> done) {
            webView->evaluateJavaScript(kPageInfoScript, std::move(done));
        });
    const platform::JavaScriptResult answer = co_await reading;
    if (alive.expired() || !answer.ok() || !answer.value.is_string()) co_return;
    // An answer that came from the document the web view went on to says nothing of this page.
    if (!web_view_pages::showsPage(*webView, url)) {
        logLine("📝 Page info of " + url.redactedForLog() + " dropped: the web view has gone on to another page");
        co_return;
    }
    const auto info = nlohmann::json::parse(answer.value.get<std::string>(), nullptr, false);
    if (!info.is_object()) co_return;
    // What a page says of itself is bounded like every title it hands over.
    const std::string title = platform::PageTitle::bounded(info.value("title", std::string()));
    const std::string description = platform::PageDescription::bounded(info.value("description", std::string()));
    const std::string image = info.value("image", std::string());
    // The page the web view shows takes what it says about itself; a live-cursor
    // move within the site leaves the anchor page alone.
    if (MindmapGraph* const graph = host_.mindmap(); graph && siteNodeId) {
        const auto page = web_view_pages::boundActivePage(*graph, host_.webViewRegistry(), *siteNodeId, *webView);
        if (page && page->url.matchesForPageIdentity(url))
            updateExistingPageInfo(url, title, description, *siteNodeId, page->id);
    }
    if (!image.empty()) persistHeroImageURL(Url::parse(image), url, *webView);
}

void PageCapture::queuePageEmbedding(std::size_t branchIndex, std::size_t nodeIndex, const Uuid& pageId) {
    MindmapGraph* const graph = host_.mindmap();
    if (!graph || branchIndex >= graph->branches().size()) return;
    const auto& nodes = graph->branches()[branchIndex].siteNodes;
    if (nodeIndex >= nodes.size()) return;
    const auto& pages = nodes[nodeIndex].pages;
    const auto page = std::find_if(pages.begin(), pages.end(), [&](const Page& p) { return p.id == pageId; });
    if (page == pages.end()) return;
    host_.queuePageEmbedding(*page, nodes[nodeIndex]);
}

void PageCapture::pageTextChanged(const Uuid& siteNodeId, const Uuid& pageId) {
    MindmapGraph* const graph = host_.mindmap();
    if (!graph) return;
    if (const auto at = topic_lookups::findSiteNodeAt(graph->branches(), siteNodeId))
        queuePageEmbedding(at->branch, at->node, pageId);
}

void PageCapture::connectPageEmbeddingUpkeep() {
    MindmapGraph* const graph = host_.mindmap();
    if (!graph || pageEmbeddingSaves_.connected()) return;
    // A page filed moments ago has no row until the graph's next save: vectors waiting
    // for their rows are stored then, and pages filed with their title get theirs.
    pageEmbeddingSaves_ = graph->saved().connect([this, alive = alive_.token()] {
        if (!alive.expired()) host_.queueEmbeddingsAfterMapSave();
    });
}

}  // namespace ombrel
