#pragma once

#include "App/BrowserWindowModelFixture.h"

#include "Database/PageRepository.h"
#include "ViewModels/Loading/PageActivator.h"

#include <gtest/gtest.h>

namespace ombrel::test {

/// The root view's page actions, over a real view model, graph
/// and database, the fake web view engine and the manual clock.
class BrowserWindowModelPagesTest : public BrowserWindowModelTestBase {
protected:
    void SetUp() override {
        BrowserWindowModelTestBase::SetUp();
        makeRoot();
    }

    static Page page(const std::string& url, double visitedAt, std::optional<double> pinnedAt = std::nullopt) {
        Page p(*Url::parse(url), "Page " + url, std::nullopt, Date::fromUnixSeconds(1.7e9),
               Date::fromUnixSeconds(1.7e9 + visitedAt));
        if (pinnedAt) p.pinnedAt = Date::fromUnixSeconds(1.7e9 + *pinnedAt);
        return p;
    }
    /// A topic with one site node holding the pages; `current` is its last viewed page.
    SiteNode addNode(std::vector<Page> pages, std::optional<std::size_t> current = 0) {
        SiteNode node(std::move(pages));
        if (current) node.lastViewedPageId = node.pages[*current].id;
        graph().createNewBranch("Topic", node);
        persist();
        return *viewModel->findSiteNodeById(node.id);
    }
    SiteNode addChild(const SiteNode& parent, const std::string& url) {
        SiteNode child({page(url, 0)});
        child.lastViewedPageId = child.pages.front().id;
        child.parentId = parent.id;
        graph().addSiteNodeToBranch(graph().branches()[branchIndexOf(parent.id)].id, child);
        persist();
        return *viewModel->findSiteNodeById(child.id);
    }
    /// Opens the node's page in the viewer as a click would have.
    void open(const SiteNode& node, std::size_t index = 0) {
        viewModel->activation().activateExistingNode(node.pages[index].url, node, node.pages[index].id);
        settle();
    }
    /// The address the viewer's web view was last asked to load.
    std::string shownURL() {
        auto view = viewModel->webViewRegistry().getActiveWebView();
        auto* fake = dynamic_cast<FakeWebView*>(view.get());
        if (!fake || fake->loadedUrls.empty()) return view && view->url() ? view->url()->absoluteString() : "";
        return fake->loadedUrls.back();
    }
    std::optional<Uuid> currentId() {
        const auto& node = viewModel->currentSiteNode.get();
        return node ? std::optional<Uuid>(node->id) : std::nullopt;
    }
    /// Whether the stored row of the page is deleted (read back from the database file).
    bool pageRowDeleted(const Uuid& pageId) {
        persist();
        const auto row = db::PageRepository(*database).findById(pageId);
        return row && row->deletedAt.has_value();
    }
};

}  // namespace ombrel::test
