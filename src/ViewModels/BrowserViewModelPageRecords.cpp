// What a loaded page tells about itself goes back into its record: the title and
// description read from the page, and the source of its hero image.

#include "Platform/JavaScriptResult.h"
#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "Platform/PageTitle.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/ProbeDestination.h"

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

bool BrowserViewModel::isStorableHeroImageURL(const Url& url) {
    return url.isHttpOrHttps() && url.absoluteString().size() <= kMaxHeroImageURLLength && url.host() &&
           !url.host()->empty();
}

void BrowserViewModel::updateExistingPageInfo(const Url& url, const std::string& title,
                                              const std::optional<std::string>& description, const Uuid& siteNodeId,
                                              const Uuid& pageId) {
    (void)url;
    const auto location = findSiteNodeByIdIncludingDeleted(siteNodeId);
    if (!location || !mindmap_) return;
    std::optional<std::string> newDescription;
    if (description && !description->empty()) newDescription = description;
    mindmap_->editBranch(location->branchIndex, [&](Branch& branch) {
        branch.siteNodes[location->siteNodeIndex].updatePage(pageId, std::nullopt, title, newDescription, true);
    });
    mindmap_->save();
    if (currentSiteNode.get() && currentSiteNode.get()->id == siteNodeId)
        currentSiteNode.set(mindmap_->branches()[location->branchIndex].siteNodes[location->siteNodeIndex]);
}

void BrowserViewModel::persistHeroImageURL(const std::optional<Url>& heroURL, const Url& pageURL,
                                           const platform::WebView& webView) {
    if (!heroURL || !mindmap_) return;
    // Only a web address of sane length is kept: the row is read back into image
    // fetches and shown in shared pages.
    if (!isStorableHeroImageURL(*heroURL)) {
        logLine("⚠️ Ignoring hero image address that is not a web address of bounded length");
        return;
    }
    const auto webViewId = webViewRegistry().getWebViewId(webView);
    const std::string wanted = pageURL.normalizedWithoutFragment();
    const auto& branches = mindmap_->branches();
    for (std::size_t b = 0; b < branches.size(); ++b)
        for (std::size_t n = 0; n < branches[b].siteNodes.size(); ++n)
            for (std::size_t p = 0; p < branches[b].siteNodes[n].pages.size(); ++p) {
                const Page& page = branches[b].siteNodes[n].pages[p];
                const bool matches = webViewId ? page.boundWebViewId == webViewId
                                               : page.url.normalizedWithoutFragment() == wanted;
                if (!matches) continue;
                if (page.heroImageURL) return;
                const Uuid siteNodeId = branches[b].siteNodes[n].id;
                mindmap_->editBranch(b, [&](Branch& branch) { branch.siteNodes[n].pages[p].heroImageURL = *heroURL; });
                // The row is written at once, through the map's store, after whatever the
                // graph handed it before.
                const Page& stored = mindmap_->branches()[b].siteNodes[n].pages[p];
                mindmap_->persistPageImmediately(stored, siteNodeId);
                logLine("📸 Persisted heroImageURL " + heroURL->absoluteString() + " for page " +
                        stored.url.absoluteString());
                return;
            }
    logLine("📸 persistHeroImageURL: no page found for webview at " + pageURL.absoluteString());
}

platform::Task<void> BrowserViewModel::extractPageInfo(WebViewPtr webView, Url url, std::optional<Uuid> siteNodeId) {
    const auto alive = probeAlive_.token();
    auto reading = platform::awaitCallback<platform::JavaScriptResult>(
        [webView](std::function<void(platform::JavaScriptResult)> done) {
            webView->evaluateJavaScript(kPageInfoScript, std::move(done));
        });
    const platform::JavaScriptResult answer = co_await reading;
    if (alive.expired() || !answer.ok() || !answer.value.is_string()) co_return;
    // An answer that came from the document the web view went on to says nothing of this page.
    if (!showsPage(*webView, url)) {
        logLine("📝 Page info of " + url.redactedForLog() + " dropped: the web view has gone on to another page");
        co_return;
    }
    const auto info = nlohmann::json::parse(answer.value.get<std::string>(), nullptr, false);
    if (!info.is_object()) co_return;
    // What a page says of itself is bounded like every title it hands over.
    const std::string title = platform::PageTitle::bounded(info.value("title", std::string()));
    const std::string description = info.value("description", std::string());
    const std::string image = info.value("image", std::string());
    // The page the web view shows takes what it says about itself; a live-cursor
    // move within the site leaves the anchor page alone.
    if (siteNodeId)
        if (const auto page = boundActivePage(*siteNodeId, *webView); page && page->url.matchesForPageIdentity(url))
            updateExistingPageInfo(url, title, description, *siteNodeId, page->id);
    if (!image.empty()) persistHeroImageURL(Url::parse(image), url, *webView);
}

}  // namespace ombrel
