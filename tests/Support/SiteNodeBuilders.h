#pragma once

// Site nodes and pages made and looked up in a real graph, and web views bound to them
// in a private pool, for the tests that drive the view model or its parts over it.

#include "Models/MindmapGraph.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Support/FakeWebView.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::test {

/// A new topic in the current map holding one site node with a page per address (each
/// titled "Page <address>", the first its last viewed page); the node's id.
inline Uuid addSiteNodeTopic(MindmapGraph& graph, const std::string& topic, const std::vector<std::string>& urls) {
    std::vector<Page> pages;
    for (const auto& text : urls) pages.emplace_back(*Url::parse(text), "Page " + text);
    SiteNode node(pages);
    node.lastViewedPageId = pages.front().id;
    graph.createNewBranch(topic, node);
    return node.id;
}

/// The index of the topic holding the site node (a failure of the test when none does).
inline std::size_t branchIndexOf(const MindmapGraph& graph, const Uuid& siteNodeId) {
    const auto& branches = graph.branches();
    for (std::size_t b = 0; b < branches.size(); ++b)
        for (const auto& node : branches[b].siteNodes)
            if (node.id == siteNodeId) return b;
    ADD_FAILURE() << "site node not found";
    return 0;
}

/// A second site node, of one page, in the topic that holds `siblingId`; the node's id.
inline Uuid addSiteNodeBeside(MindmapGraph& graph, const Uuid& siblingId, const std::string& url) {
    Page page(*Url::parse(url), "Page " + url);
    SiteNode node({page});
    node.lastViewedPageId = page.id;
    graph.addSiteNodeToBranch(graph.branches()[branchIndexOf(graph, siblingId)].id, node);
    return node.id;
}

/// The page with the id in any site node, closed ones included.
inline std::optional<Page> pageById(const MindmapGraph& graph, const Uuid& pageId) {
    for (const auto& branch : graph.branches())
        for (const auto& node : branch.siteNodes)
            for (const auto& page : node.pages)
                if (page.id == pageId) return page;
    return std::nullopt;
}

/// The live site nodes of every topic, in stored order.
inline std::vector<SiteNode> liveSiteNodes(const MindmapGraph& graph) {
    std::vector<SiteNode> nodes;
    for (const auto& branch : graph.branches())
        for (const auto& node : branch.siteNodes)
            if (node.isLive()) nodes.push_back(node);
    return nodes;
}

/// A web view of its own in the pool for page `index` of the node, bound to it and
/// showing `shown` (no address when none).
inline platform::WebViewPtr bindNewView(FakeWebViewPlatform& engine, WebViewRegistry& registry, MindmapGraph& graph,
                                        const SiteNode& node, std::size_t index,
                                        const std::optional<std::string>& shown) {
    auto view = engine.makeWebView({});
    const Uuid id = registry.registerWebView(view);
    graph.bindWebView(id, node.pages[index].id, node.id);
    if (shown) static_cast<FakeWebView*>(view.get())->finishLoad(*Url::parse(*shown));
    return view;
}

/// A web view of its own in the pool for page `index` of the node, bound to it, filed
/// under the node and showing the page, off screen (a pin's own web view); put in place
/// by the test, not by a part.
inline std::shared_ptr<FakeWebView> bindInBackground(FakeWebViewPlatform& engine, WebViewRegistry& registry,
                                                     MindmapGraph& graph, const SiteNode& node, std::size_t index) {
    auto view = std::dynamic_pointer_cast<FakeWebView>(engine.makeWebView({}));
    view->placedByTest = true;
    const Uuid id = registry.registerWebView(view);
    graph.bindWebView(id, node.pages[index].id, node.id);
    registry.setSourceSiteNode(*view, node.id);
    view->finishLoad(node.pages[index].url);
    return view;
}

/// The page of the site node bound to the web view (none: a nil id).
inline Uuid boundPageOf(const MindmapGraph& graph, const Uuid& siteNodeId, const Uuid& webViewId) {
    for (const auto& branch : graph.branches())
        for (const auto& node : branch.siteNodes)
            if (node.id == siteNodeId)
                for (const auto& page : node.pages)
                    if (page.boundWebViewId == webViewId) return page.id;
    return Uuid();
}

/// The web view the engine made that loads the pending pin of the page.
inline platform::WebViewPtr pendingPinView(const FakeWebViewPlatform& engine, const WebViewRegistry& registry,
                                           const Uuid& pageId) {
    platform::WebViewPtr found;
    for (const auto& made : engine.made)
        if (const auto view = made.lock(); view && registry.pendingPinPageId(*view) == pageId) found = view;
    return found;
}

}  // namespace ombrel::test
