// Closing pages and site nodes with the real parts below the closer (no browser view
// model): the web views and saved states that go, the rows soft-deleted at once, and
// what comes on screen after, over a real graph, ledger, history and database on the
// manual clock.

#include "ViewModels/Closing/SiteNodeCloser.h"

#include "Database/PageRepository.h"
#include "Services/PageStateCache.h"
#include "ViewModels/Closing/SiteNodeCloserHost.h"
#include "ViewModels/History/HistoryPartsFixture.h"
#include "ViewModels/WebViews/LiveWebViews.h"

using namespace ombrel;
using test::FakeWebView;

namespace {

/// What the closer reaches of the browser: the fixture's graph and pool and the page
/// trough, whose refreshes are counted.
class FakeCloserHost final : public SiteNodeCloserHost {
public:
    explicit FakeCloserHost(test::BrowserPartTest& world) : world_(world) {}

    MindmapGraph* graph() const override { return world_.graph; }
    WebViewRegistry& registry() const override { return *world_.registry; }
    void recomputePageFlow() override { ++pageFlowRecomputes; }

    int pageFlowRecomputes = 0;

private:
    test::BrowserPartTest& world_;
};

class SiteNodeCloserTest : public test::HistoryPartsTest {
protected:
    void SetUp() override {
        HistoryPartsTest::SetUp();
        // The live web views below the activation, over its real page loader.
        closer = std::make_unique<SiteNodeCloser>(
            host, SiteNodeCloserParts{*navigator, *activator, veil->liveWebViews}, currentSiteNode);
        closer->siteNodeClosed().connect([this](const Uuid& branchId, const std::optional<Uuid>& subtopicId) {
            subtopicPrunes.emplace_back(branchId, subtopicId);
        });
    }
    void TearDown() override {
        closer.reset();
        HistoryPartsTest::TearDown();
    }

    static Page page(const std::string& url, double visitedAt) {
        return Page(*Url::parse(url), "Page " + url, std::nullopt, Date::fromUnixSeconds(1.7e9),
                    Date::fromUnixSeconds(1.7e9 + visitedAt));
    }
    /// A topic with one site node holding the pages; `lastViewed` is its last viewed page.
    SiteNode addNode(std::vector<Page> pages, std::size_t lastViewed = 0) {
        SiteNode node(std::move(pages));
        node.lastViewedPageId = node.pages[lastViewed].id;
        graph->createNewBranch("Topic", node);
        persist();
        return *findSiteNodeById(node.id);
    }
    SiteNode addChild(const SiteNode& parent, const std::string& url,
                      const std::optional<Uuid>& subtopicId = std::nullopt) {
        SiteNode child({page(url, 0)});
        child.lastViewedPageId = child.pages.front().id;
        child.parentId = parent.id;
        child.subtopicId = subtopicId;
        graph->addSiteNodeToBranch(topicOf(parent.id), child);
        persist();
        return *findSiteNodeById(child.id);
    }
    bool pageRowDeleted(const Uuid& pageId) {
        persist();
        const auto row = db::PageRepository(db).findById(pageId);
        return row && row->deletedAt.has_value();
    }
    bool nodeRowDeleted(const Uuid& siteNodeId) {
        const auto row = storedNode(siteNodeId);
        return row && row->deletedAt.has_value();
    }
    std::optional<Uuid> currentId() const {
        const auto& node = currentSiteNode.get();
        return node ? std::optional<Uuid>(node->id) : std::nullopt;
    }
    /// A web view of the pool that serves the node on screen without being bound to a
    /// page of it or pooled for it.
    std::shared_ptr<FakeWebView> showUnbound(const SiteNode& node) {
        auto view = std::dynamic_pointer_cast<FakeWebView>(engine->makeWebView({}));
        registry->registerWebView(view);
        registry->setSourceSiteNode(*view, node.id);
        registry->setWebViewActive(*view, WebViewRegistry::DisplacedWebViewDisposition::keep);
        return view;
    }
    bool inPool(const platform::WebView& view) const { return registry->getWebViewId(view).has_value(); }
    /// A new subtopic of the topic holding the node (the node stays where it is).
    Subtopic addSubtopic(const SiteNode& inTopicOf, const std::string& name) {
        Subtopic subtopic(name);
        graph->editBranch(branchIndexOf(inTopicOf.id), [&](Branch& topic) { topic.subtopics.push_back(subtopic); });
        return subtopic;
    }
    /// Puts the node in the subtopic.
    void file(const SiteNode& node, const Subtopic& subtopic) {
        graph->editBranch(branchIndexOf(node.id), [&](Branch& topic) {
            for (auto& each : topic.siteNodes)
                if (each.id == node.id) each.subtopicId = subtopic.id;
        });
    }

    /// Keeps a saved state for each page, as a web view left behind does.
    void keepStates(const SiteNode& node) {
        for (const auto& each : node.pages) pageStates().save(each.id, std::string("state"), nullptr);
    }
    bool hasSavedState(const Uuid& pageId) {
        pageStates().waitUntilIdle();
        return pageStates().load(pageId).interactionState.has_value();
    }
    std::vector<Uuid> forgottenOf(const SiteNode& node) {
        std::vector<Uuid> forgotten;
        for (const auto& each : node.pages)
            if (!hasSavedState(each.id)) forgotten.push_back(each.id);
        return forgotten;
    }

    PageStateCache& pageStates() { return veil->pageStates.cache; }

    FakeCloserHost host{*this};
    std::unique_ptr<SiteNodeCloser> closer;
    std::vector<std::pair<Uuid, std::optional<Uuid>>> subtopicPrunes;
};

}  // namespace

TEST_F(SiteNodeCloserTest, ClosingAPageTakesItsWebViewAndSavedStateAndMovesTheLastViewedPage) {
    struct Case {
        const char* name;
        std::vector<double> visitedAt;
        std::size_t lastViewed;
        std::size_t closed;
        std::size_t expectedLastViewed;
    };
    const std::vector<Case> cases = {
        {"another page: the last viewed page stays", {1, 3, 2}, 0, 2, 0},
        {"the last viewed page: the one visited most recently comes next", {3, 1, 2}, 0, 0, 2},
        {"two left visited at one moment: the one stored first", {5, 2, 2}, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Page> pages;
        for (std::size_t i = 0; i < c.visitedAt.size(); ++i)
            pages.push_back(page("https://a.test/" + std::to_string(i), c.visitedAt[i]));
        const SiteNode node = addNode(pages, c.lastViewed);
        const auto closedView = bindInBackground(node, c.closed);
        const auto keptView = bindInBackground(node, c.closed == 0 ? 1 : 0);
        keepStates(node);

        const auto updated = closer->removePageFromNode(node, node.pages[c.closed].id);
        ASSERT_TRUE(updated);
        EXPECT_EQ(updated->activePages().size(), c.visitedAt.size() - 1);
        EXPECT_FALSE(updated->findPage(node.pages[c.closed].url));
        EXPECT_EQ(updated->lastViewedPageId, node.pages[c.expectedLastViewed].id);
        EXPECT_EQ(*findSiteNodeById(node.id), *updated) << "the graph holds what is answered";
        EXPECT_FALSE(inPool(*closedView));
        EXPECT_TRUE(inPool(*keptView)) << "another page's web view stays";
        EXPECT_EQ(forgottenOf(node), std::vector<Uuid>{node.pages[c.closed].id}) << "its saved state goes";
        EXPECT_EQ(boundPageOf(node.id, *registry->getWebViewId(*keptView)), node.pages[c.closed == 0 ? 1 : 0].id);
        EXPECT_TRUE(pageRowDeleted(node.pages[c.closed].id)) << "written at once";
        EXPECT_EQ(storedNode(node.id)->lastViewedPageId, node.pages[c.expectedLastViewed].id);
    }
    EXPECT_FALSE(currentSiteNode.get()) << "none of them was on show";
    EXPECT_EQ(host.pageFlowRecomputes, 0);
}

TEST_F(SiteNodeCloserTest, ClosingAPageOfTheNodeOnShowRefreshesItAndAnUnknownPageChangesNothing) {
    const SiteNode node = addNode({page("https://b.test/1", 1), page("https://b.test/2", 2)});
    show(node);
    keepStates(node);
    const auto unchanged = closer->removePageFromNode(node, Uuid::random());
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(*unchanged, *findSiteNodeById(node.id));
    EXPECT_EQ(unchanged->activePages().size(), 2u);
    EXPECT_TRUE(forgottenOf(node).empty());
    EXPECT_EQ(host.pageFlowRecomputes, 0);

    const auto updated = closer->removePageFromNode(node, node.pages[1].id);
    ASSERT_TRUE(updated);
    ASSERT_TRUE(currentSiteNode.get());
    EXPECT_EQ(*currentSiteNode.get(), *updated);
    EXPECT_EQ(host.pageFlowRecomputes, 1);

    // A page closed already is no page to close; a node that is gone answers nothing.
    EXPECT_TRUE(closer->removePageFromNode(node, node.pages[1].id));
    EXPECT_EQ(forgottenOf(node), std::vector<Uuid>{node.pages[1].id});
    EXPECT_FALSE(closer->removePageFromNode(SiteNode({page("https://gone.test/", 1)}), node.pages[0].id));
}

TEST_F(SiteNodeCloserTest, ClosingTheLastPageClosesTheSiteNodeAndOpensItsParent) {
    const SiteNode parent = addNode({page("https://parent.test/", 1)});
    const SiteNode child = addChild(parent, "https://child.test/");
    show(child);
    EXPECT_FALSE(closer->removePageFromNode(child, child.pages[0].id));
    EXPECT_FALSE(findSiteNodeById(child.id));
    EXPECT_TRUE(nodeRowDeleted(child.id));
    EXPECT_EQ(opened(), std::vector<std::string>{"https://parent.test/"}) << "no step back to take: the parent opens";
    EXPECT_EQ(currentId(), parent.id);
    EXPECT_EQ(servedOnScreen(), parent.id);
}

TEST_F(SiteNodeCloserTest, ClosingASiteNodeTakesEveryWebViewThatShowsIt) {
    const SiteNode parent = addNode({page("https://top.test/", 1)});
    const SiteNode closed = addChild(parent, "https://closed.test/");
    const SiteNode grandchild = addChild(closed, "https://below.test/");
    const SiteNode other = addNode({page("https://other.test/", 1)});
    const auto bound = bindInBackground(closed, 0);
    const auto pooled = registry->getOrCreateWebView(closed.pages[0].url, closed.id).webView;
    const auto onScreen = showUnbound(closed);
    const auto below = bindInBackground(grandchild, 0);
    const auto elsewhere = bindInBackground(other, 0);

    EXPECT_FALSE(closer->closeSiteNode(closed, false, true)) << "not on show: nothing to navigate";
    EXPECT_FALSE(inPool(*bound));
    EXPECT_FALSE(inPool(*pooled));
    EXPECT_FALSE(inPool(*onScreen)) << "the web view on screen serving it goes too";
    EXPECT_TRUE(inPool(*below)) << "without the subtree its children keep theirs";
    EXPECT_TRUE(inPool(*elsewhere));
    EXPECT_FALSE(findSiteNodeById(closed.id));
    EXPECT_TRUE(nodeRowDeleted(closed.id));
    EXPECT_TRUE(findSiteNodeById(grandchild.id));

    // With its subtree every descendant goes, and its web views.
    closer->closeSiteNode(parent, true, false);
    EXPECT_FALSE(findSiteNodeById(parent.id));
    EXPECT_FALSE(findSiteNodeById(grandchild.id));
    EXPECT_TRUE(nodeRowDeleted(grandchild.id));
    EXPECT_FALSE(inPool(*below));
    EXPECT_TRUE(inPool(*elsewhere));
    EXPECT_TRUE(findSiteNodeById(other.id));
}

TEST_F(SiteNodeCloserTest, ClosingASiteNodeAsksForItsSubtopicToBePruned) {
    const SiteNode node = addNode({page("https://sub.test/", 1)});
    const SiteNode beside = addSiteNodeBeside(node, "https://beside.test/");
    const Subtopic subtopic = addSubtopic(node, "Sub");
    file(node, subtopic);
    const Uuid topicId = topicOf(node.id);
    closer->closeSiteNode(*findSiteNodeById(node.id), false, false);
    ASSERT_EQ(subtopicPrunes.size(), 1u);
    EXPECT_EQ(subtopicPrunes[0].first, topicId);
    EXPECT_EQ(subtopicPrunes[0].second, subtopic.id);

    // A node in no subtopic asks for the prune from the topic itself.
    closer->closeSiteNode(beside, false, false);
    ASSERT_EQ(subtopicPrunes.size(), 2u);
    EXPECT_EQ(subtopicPrunes[1].second, std::nullopt);
}

TEST_F(SiteNodeCloserTest, WhatComesOnScreenAfterTheNodeOnShowCloses) {
    // History to go back to: the step back is taken, and the caller opens nothing.
    const SiteNode before = addNode({page("https://before.test/", 1)});
    const SiteNode shown = addNode({page("https://shown.test/", 1)});
    visit(before);
    visit(shown);
    show(shown);
    EXPECT_FALSE(closer->closeSiteNode(shown, false, true));
    EXPECT_EQ(currentId(), before.id) << "the step back shows the node before";
    EXPECT_EQ(opened(), std::vector<std::string>{"https://before.test/"});

    // No step back, a parent: the parent comes back for the caller to open.
    const SiteNode parent = addNode({page("https://parent.test/", 1)});
    const SiteNode child = addChild(parent, "https://child.test/");
    closer->closeSiteNode(before, false, false);
    show(child);
    const auto answered = closer->closeSiteNode(child, false, true);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->id, parent.id);
    EXPECT_EQ(opened().size(), 1u) << "no step back is taken";
    EXPECT_EQ(currentId(), child.id) << "the caller moves the viewer";

    // Without navigating, the viewer is left alone.
    show(parent);
    EXPECT_FALSE(closer->closeSiteNode(parent, false, false));
    EXPECT_EQ(currentId(), parent.id);

    // Neither a step back nor a parent: nothing stays on show.
    const SiteNode alone = addNode({page("https://alone.test/", 1)});
    show(alone);
    const int recomputes = host.pageFlowRecomputes;
    EXPECT_FALSE(closer->closeSiteNode(alone, false, true));
    EXPECT_FALSE(currentSiteNode.get());
    EXPECT_EQ(host.pageFlowRecomputes, recomputes + 1);

    // The node on show is gone already: closing it again takes it off screen.
    currentSiteNode = alone;
    EXPECT_FALSE(closer->closeSiteNode(alone, false, false));
    EXPECT_EQ(currentId(), alone.id);
    EXPECT_FALSE(closer->closeSiteNode(alone, false, true));
    EXPECT_FALSE(currentSiteNode.get());
    EXPECT_EQ(opened().size(), 1u) << "nothing else opened";
}

TEST_F(SiteNodeCloserTest, ClosingSiblingsTakesTheirSubtreesAndKeepsTheNodeItsParentAndOtherSubtopics) {
    const SiteNode parent = addNode({page("https://root.test/", 1)});
    const SiteNode kept = addChild(parent, "https://kept.test/");
    const SiteNode sibling = addChild(parent, "https://sibling.test/");
    const SiteNode nephew = addChild(sibling, "https://nephew.test/");
    const SiteNode second = addChild(parent, "https://second.test/");
    const Subtopic subtopic = addSubtopic(parent, "Apart");
    const SiteNode apart = addChild(parent, "https://apart.test/", subtopic.id);
    const auto siblingView = bindInBackground(sibling, 0);
    show(second);

    closer->closeSiblingNodes(kept);
    EXPECT_TRUE(findSiteNodeById(parent.id));
    EXPECT_TRUE(findSiteNodeById(kept.id));
    EXPECT_TRUE(findSiteNodeById(apart.id)) << "a child in another subtopic is no sibling";
    for (const auto& gone : {sibling, nephew, second}) EXPECT_FALSE(findSiteNodeById(gone.id));
    EXPECT_FALSE(inPool(*siblingView));
    EXPECT_EQ(currentId(), second.id) << "closing siblings never navigates";

    // A node that is gone has no siblings to close.
    closer->closeSiblingNodes(sibling);
    EXPECT_TRUE(findSiteNodeById(kept.id));
}
