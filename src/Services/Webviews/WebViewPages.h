#pragma once

// Which page of the map a web view stands for: the lookups that need the web view itself
// or the registry beside the graph's (`site_node_lookups`).

#include "Models/Page.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <optional>

namespace ombrel {

class GraphContents;
class WebViewRegistry;

namespace platform {
class WebView;
}

namespace web_view_pages {

/// The page of the site node the web view is bound to, else its last viewed page, else its last live page.
std::optional<Page> boundActivePage(const GraphContents& graph, const WebViewRegistry& registry,
                                    const Uuid& siteNodeId, const platform::WebView& webView);
/// Whether the web view shows the page at `pageURL` now (the same page by its
/// identity). What a web view reports belongs to the page record only while it does.
bool showsPage(const platform::WebView& webView, const Url& pageURL);

}  // namespace web_view_pages
}  // namespace ombrel
