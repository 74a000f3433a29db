/*
 * Relates a web view to a page of the map, either by finding the page it stands for or by testing
 * whether it shows a given address.
 */
#include "Services/Webviews/WebViewPages.h"

#include "Models/GraphContents.h"
#include "Models/SiteNodeLookups.h"
#include "Platform/WebView.h"
#include "Services/Webviews/WebViewRegistry.h"

namespace ombrel::web_view_pages {

std::optional<Page> boundActivePage(const GraphContents& graph, const WebViewRegistry& registry,
                                    const Uuid& siteNodeId, const platform::WebView& webView) {
    const auto node = site_node_lookups::findSiteNodeById(graph, siteNodeId);
    if (!node) return std::nullopt;
    // An unregistered view, or one bound to no live page of this node, falls through to the node's
    // own fallbacks.
    if (const auto webViewId = registry.getWebViewId(webView))
        if (auto bound = site_node_lookups::livePageBoundTo(*node, *webViewId)) return bound;
    if (auto lastViewed = node->lastViewedPage()) return lastViewed;
    const auto pages = node->activePages();
    if (pages.empty()) return std::nullopt;
    return pages.back();
}

bool showsPage(const platform::WebView& webView, const Url& pageURL) {
    const auto shown = webView.url();
    // A view without an address shows no page.
    return shown && shown->matchesForPageIdentity(pageURL);
}

}  // namespace ombrel::web_view_pages
