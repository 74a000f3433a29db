// The navigation rules answer the engine and hand the filing to the view model's
// follow-ups, wired to the real probe navigator: a click that leaves the site opens a
// probe web view that is filed as a child site node, a probe still running when the
// user clicks on within the site is filed first, a redirect out of an early-promoted
// probe removes the hop nobody kept. The follow-ups on their own are tested in
// FollowUps/NavigationFollowUpsTests.cpp.

#include "ProbeNavigationFixture.h"

#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/BrowserWebViewDelegate.h"
#include "Support/LinkClicks.h"
#include "Support/SiteNodeBuilders.h"
#include "ViewModels/FollowUps/NavigationFollowUps.h"

using namespace ombrel;
using test::ProbeNavigationTest;

namespace {

class FollowUps : public ProbeNavigationTest {
protected:
    void SetUp() override {
        ProbeNavigationTest::SetUp();
        viewModel->probes().install();
        BrowserWebViewDelegate::Environment environment;
        environment.registry = pool.get();
        delegate = std::make_shared<BrowserWebViewDelegate>(std::move(environment));
        viewModel->followUps().connect(*delegate);
        O = node("https://news.example.com/a");
        O.pages.push_back(Page(url("https://news.example.com/b"), "B"));
        topic = addTopic("Reading", {O});
        shown = makeView("https://news.example.com/a");
        bindShown(O, O.pages[0].id);
        viewModel->currentSiteNode.set(viewModel->findSiteNodeById(O.id));
        scheduler.runUntilIdle();
    }
    void TearDown() override {
        delegate.reset();
        ProbeNavigationTest::TearDown();
    }

    /// `shown` is the active web view of `siteNode`, bound to its page.
    void bindShown(const SiteNode& siteNode, const Uuid& pageId) {
        const auto id = pool->getWebViewId(*shown).value();
        graph().bindWebView(id, pageId, siteNode.id);
        pool->associateWebViewWithSiteNode(*shown, siteNode.id, shown->url().value());
        pool->setSourceSiteNode(*shown, siteNode.id);
        pool->setWebViewActive(*shown, WebViewRegistry::DisplacedWebViewDisposition::keep);
    }

    platform::NavigationPolicy click(const std::shared_ptr<test::FakeWebView>& view, const std::string& target) {
        return test::clickLink(*delegate, *view, url(target));
    }

    /// The engine loads `address` in `view` to its end; the page holds still.
    void engineLands(const std::shared_ptr<test::FakeWebView>& view, const std::string& address) {
        view->scriptResult = "12:400";
        view->setUrl(url(address));
        view->finishLoad(url(address));
        for (int i = 0; i < 20; ++i) {
            scheduler.runUntilIdle();
            scheduler.advance(0.25);
        }
        scheduler.runUntilIdle();
    }

    std::vector<SiteNode> liveNodes() { return test::liveSiteNodes(graph()); }

    std::shared_ptr<BrowserWebViewDelegate> delegate;
    SiteNode O;
    Uuid topic;
    std::shared_ptr<test::FakeWebView> shown;
};

}  // namespace

TEST_F(FollowUps, ACrossSiteClickOpensAProbeThatIsFiledAsAChildSiteNode) {
    const auto before = historyCount();
    EXPECT_EQ(click(shown, "https://other.org/x"), platform::NavigationPolicy::cancel);
    EXPECT_TRUE(shown->loadedUrls.empty()) << "the click does not load in place";
    scheduler.runUntilIdle();

    auto probe = std::dynamic_pointer_cast<test::FakeWebView>(viewModel->probeWebView.get());
    ASSERT_TRUE(probe);
    ASSERT_NE(probe, shown);
    EXPECT_EQ(probe->loadedUrls, std::vector<std::string>{"https://other.org/x"});
    EXPECT_EQ(pool->getSourceSiteNode(*probe), O.id);

    engineLands(probe, "https://other.org/x");
    const auto nodes = liveNodes();
    ASSERT_EQ(nodes.size(), 2u);
    const auto& child = nodes[1];
    EXPECT_EQ(child.url().absoluteString(), "https://other.org/x");
    EXPECT_EQ(child.parentId, O.id);
    EXPECT_EQ(viewModel->findBranchContaining(child.id)->id, topic);
    EXPECT_EQ(pool->getActiveWebView(), probe);
    EXPECT_FALSE(pool->hasActiveProbe(*probe));
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, child.id);
    EXPECT_EQ(historyCount(), before + 1);
}

TEST_F(FollowUps, AProbeStillRunningWhenTheUserClicksOnWithinTheSiteIsFiledFirst) {
    // The view shows a page it reached under a probe that has not settled yet.
    ProbeNavigationInfo info = probeFrom(O, topic, "news.example.com", "https://news.example.com/c");
    pool->startProbe(*shown, info);
    shown->setUrl(url("https://news.example.com/c"));
    const auto before = historyCount();

    EXPECT_EQ(click(shown, "https://news.example.com/d"), platform::NavigationPolicy::allow);
    // Within the site the web view moves on as the site node's live cursor: the page
    // on show is a visit of the node, recorded before the click goes on.
    EXPECT_EQ(historyCount(), before + 1) << "the page on show was filed at the click";
    ASSERT_TRUE(pool->getProbe(*shown));
    EXPECT_EQ(pool->getProbe(*shown)->initialClickURL.absoluteString(), "https://news.example.com/d");

    shown->load(url("https://news.example.com/d"));  // the engine follows the allowed click
    engineLands(shown, "https://news.example.com/d");
    EXPECT_FALSE(pool->hasActiveProbe(*shown));
    EXPECT_EQ(historyCount(), before + 2);
    EXPECT_EQ(liveNodes().size(), 1u) << "a link within the site stays in its site node";
    EXPECT_EQ(viewModel->findSiteNodeById(O.id)->activePages().size(), 2u) << "no page record for a live-cursor visit";
}

TEST_F(FollowUps, ARedirectOutOfAnEarlyPromotedProbeRemovesOnlyAHopNobodyKept) {
    const struct {
        const char* name;
        bool secondPage;
        bool child;
        bool removed;
    } cases[] = {
        {"a lone hop", false, false, true},
        {"a node with another page", true, false, false},
        {"a node with a child of its own", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SiteNode hop = node("https://hop.example.net/go", O.id);
        if (c.secondPage) hop.pages.push_back(Page(url("https://hop.example.net/kept"), "Kept"));
        std::vector<SiteNode> nodes{hop};
        if (c.child) nodes.push_back(node("https://child.example.org/", hop.id));
        const auto hopTopic = addTopic(std::string("Hops ") + c.name, nodes);
        auto hopView = makeView("https://hop.example.net/go");
        graph().bindWebView(*pool->getWebViewId(*hopView), hop.pages[0].id, hop.id);
        pool->setSourceSiteNode(*hopView, hop.id);

        auto cancelled = probeFrom(O, topic, "news.example.com", "https://hop.example.net/go");
        cancelled.earlyPromoted = true;
        cancelled.isNewSearch = false;
        viewModel->followUps().reprobeInterceptedRedirect(hopView, url("https://landing.example.org/"), cancelled);

        EXPECT_EQ(viewModel->findSiteNodeById(hop.id).has_value(), !c.removed);
        EXPECT_EQ(pool->getWebViewId(*hopView).has_value(), !c.removed) << "the hop's web view goes with it";
        auto probe = viewModel->probeWebView.get();
        ASSERT_TRUE(probe);
        EXPECT_NE(probe, hopView);
        const auto info = pool->getProbe(*probe).value();
        EXPECT_EQ(info.initialClickURL.absoluteString(), "https://landing.example.org/");
        EXPECT_EQ(info.originSiteNodeId, O.id);
        EXPECT_EQ(info.originBranchId, topic);
        EXPECT_EQ(info.clickedFromHost, "hop.example.net");
        EXPECT_TRUE(info.isAutoRedirect);
        EXPECT_FALSE(info.earlyPromoted);
        EXPECT_EQ(pool->getSourceSiteNode(*probe), O.id);
        graph().closeBranch(hopTopic);
        viewModel->probeWebView = nullptr;
    }
}

TEST_F(FollowUps, AMoveWithinTheSiteShowsTheLivePagesTitleNotTheSiteNodesPage) {
    EXPECT_EQ(click(shown, "https://news.example.com/d"), platform::NavigationPolicy::allow);
    shown->load(url("https://news.example.com/d"));
    shown->setTitle("Dispatches");
    engineLands(shown, "https://news.example.com/d");
    ASSERT_EQ(liveNodes().size(), 1u);
    const auto node = viewModel->findSiteNodeById(O.id);
    ASSERT_TRUE(node);
    for (const auto& page : node->pages) EXPECT_NE(page.title, "Dispatches") << "a live-cursor visit writes no page record";
    EXPECT_EQ(viewModel->activeLiveTitle.get(), std::optional<std::string>("Dispatches"));
    EXPECT_EQ(viewModel->activeLiveURL.get(), std::optional<Url>(url("https://news.example.com/d")));

    // A title of a web view that is not on show leaves the live title alone.
    auto other = makeView("https://other.example.org/");
    other->setTitle("Elsewhere");
    scheduler.runUntilIdle();
    EXPECT_EQ(viewModel->activeLiveTitle.get(), std::optional<std::string>("Dispatches"));

    // Leaving the site node forgets it.
    viewModel->currentSiteNode.set(std::nullopt);
    scheduler.runUntilIdle();
    EXPECT_FALSE(viewModel->activeLiveTitle.get());
}
