// The probe navigator on its own: a real graph on a temporary database, a private web
// view pool, fake web views and a small host that files pages straight into the graph
// and notes what it was asked. No view model.

#include "ViewModels/Probe/ProbeNavigator.h"

#include "Models/MindmapGraphFixture.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Support/FakeWebView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace ombrel;

namespace {

platform::Task<void> probeHostNothing() { co_return; }

/// Files visits and new site nodes straight into the graph, and notes the ledger
/// visits, the pins and the follow-up work it is asked for.
class FakeProbeHost final : public ProbeNavigatorHost {
public:
    FakeProbeHost(MindmapGraph& graph, WebViewRegistry& registry) : graph_(graph), registry_(registry) {}

    struct Visit {
        std::string url;
        Uuid siteNodeId;
        Uuid pageId;
    };
    std::vector<Visit> ledger;
    std::vector<Uuid> createdSiteNodes;
    std::vector<platform::WebViewPtr> resolvedPendingPins;
    int titleChanges = 0;
    int pageAnalyses = 0;
    int loadingRefreshes = 0;

    MindmapGraph* graph() const override { return &graph_; }
    WebViewRegistry& registry() const override { return registry_; }
    NavigationStateStore& navigationStates() const override { return states_; }
    void setupURLObservation(const platform::WebViewPtr&) override {}

    std::optional<AddPageResult> addVisitToPage(const Url& url, const Uuid& siteNodeId) override {
        const auto at = locate(siteNodeId);
        if (!at) return std::nullopt;
        if (const auto known = graph_.branches()[at->first].siteNodes[at->second].findPage(url))
            return AddPageResult{*known, false};
        const Page page(url, "Visited " + url.absoluteString());
        graph_.editBranch(at->first, [&](Branch& branch) { branch.siteNodes[at->second].pages.push_back(page); });
        return AddPageResult{page, true};
    }
    void bindWebViewToPage(const platform::WebViewPtr&, const Uuid&, const Uuid&) override {}
    Uuid registerInPool(const platform::WebViewPtr& webView) override {
        const auto id = registry_.getWebViewId(*webView);
        return id ? *id : registry_.registerWebView(webView);
    }
    ProbePageCreationResult createSiteNodeFromProbe(const ProbeNavigationInfo& probe, const Url& finalURL,
                                                    const platform::WebViewPtr& webView) override {
        if (probe.originBranchId)
            return createSiteNodeFromProbeInBranch(probe, finalURL, webView, *probe.originBranchId);
        Branch topic("New topic", 1, 0, 0.0);
        graph_.editBranches([&](std::vector<Branch>& list) { list.push_back(topic); });
        return createSiteNodeFromProbeInBranch(probe, finalURL, webView, topic.id);
    }
    ProbePageCreationResult createSiteNodeFromProbeInBranch(const ProbeNavigationInfo& probe, const Url& finalURL,
                                                            const platform::WebViewPtr&,
                                                            const Uuid& branchId) override {
        SiteNode node(std::vector<Page>{Page(finalURL, "New " + finalURL.absoluteString())});
        node.parentId = probe.originSiteNodeId;
        graph_.editBranch(graph_.branchIndex(branchId).value(),
                          [&](Branch& branch) { branch.siteNodes.push_back(node); });
        createdSiteNodes.push_back(node.id);
        return {node.id, branchId, node.pages.front().id};
    }
    void updateLastViewedPageForURL(const Url&, const Uuid&) override {}
    void pushToNavigationHistory(const Url& url, const Uuid& siteNodeId, const Uuid& pageId, bool) override {
        ledger.push_back({url.absoluteString(), siteNodeId, pageId});
    }
    void applyPendingPinResolution(const Uuid&, PendingPinOutcome, const platform::WebViewPtr&) override {}
    void resolvePendingPin(const platform::WebViewPtr& webView, PendingPinOutcome) override {
        resolvedPendingPins.push_back(webView);
    }
    void pinDisplacedVisiblePage(const Uuid&, const Url&) override {}
    void freezeOnSameDomainPromotion(const platform::WebViewPtr&, const Uuid&, const ProbeNavigationInfo&,
                                     const Url&) override {}
    void pinPage(const Uuid&, const Uuid&) override {}

    void refreshLoadingState() override { ++loadingRefreshes; }
    void handleTitleChange(const std::string&, const platform::WebViewPtr&) override { ++titleChanges; }
    platform::Task<void> triggerPageAnalysis(platform::WebViewPtr, Url, Uuid, Uuid) override {
        ++pageAnalyses;
        return probeHostNothing();
    }
    platform::Task<void> extractPageInfo(platform::WebViewPtr, Url, std::optional<Uuid>) override {
        return probeHostNothing();
    }
    void captureWebArchive(const platform::WebViewPtr&, const Url&) override {}
    void captureActiveLiveThumbnail(const platform::WebViewPtr&, double) override {}
    platform::Task<void> runLoadHeroTask(platform::WeakWebViewPtr, Url) override { return probeHostNothing(); }
    platform::Task<void> capturePinnedPageMetadata(platform::WebViewPtr, Url, Uuid, Uuid) override {
        return probeHostNothing();
    }
    bool isAwaitingResponse(const platform::WebView&) const override { return false; }
    platform::Task<void> pauseWhileOpen(double) override { return probeHostNothing(); }

private:
    std::optional<std::pair<std::size_t, std::size_t>> locate(const Uuid& siteNodeId) const {
        const auto& branches = graph_.branches();
        for (std::size_t b = 0; b < branches.size(); ++b)
            for (std::size_t n = 0; n < branches[b].siteNodes.size(); ++n)
                if (branches[b].siteNodes[n].id == siteNodeId) return std::make_pair(b, n);
        return std::nullopt;
    }

    MindmapGraph& graph_;
    WebViewRegistry& registry_;
    mutable NavigationStateStore states_;
};

/// A topic "Reading" with O (news.example.com) at the top and C (docs.other.org)
/// under it; O is on show and the probes start from it.
class ProbeNavigatorTest : public test::GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        // The manual clock is the wall clock too, so probe ages follow the scheduler.
        Date::setNowProviderForTesting(
            [this] { return Date::fromUnixSeconds(1'700'000'000.0 + scheduler.monotonicNow()); });
        graph = &makeGraph();
        O = siteNode("https://news.example.com/a");
        C = siteNode("https://docs.other.org/x", O.id);
        topic = addBranch(*graph, "Reading", {O, C});
        host = std::make_unique<FakeProbeHost>(*graph, *pool);
        navigator = std::make_unique<ProbeNavigator>(
            *host, ProbeViewState{currentSiteNode, probeWebView, newSearchProbeError, scrollToPageId,
                                  pendingPinPageIds, newSearchRestore, beginModalRestore});
        currentSiteNode.set(O);
    }

    void TearDown() override {
        navigator.reset();
        host.reset();
        pool.reset();
        GraphTest::TearDown();
    }

    static Url url(const std::string& text) { return *Url::parse(text); }

    static SiteNode siteNode(const std::string& address, std::optional<Uuid> parent = std::nullopt) {
        SiteNode n(std::vector<Page>{Page(url(address), "Title of " + address)});
        n.parentId = parent;
        return n;
    }

    /// A probe web view clicked from O towards `target`.
    std::shared_ptr<test::FakeWebView> probeFromO(const std::string& target) {
        auto view = std::make_shared<test::FakeWebView>();
        pool->registerWebView(view);
        ProbeNavigationInfo info;
        info.originSiteNodeId = O.id;
        info.originBranchId = topic;
        info.clickedFromHost = "news.example.com";
        info.initialClickURL = url(target);
        info.redirectChain = {url(target)};
        info.startTime = Date::now();
        pool->startProbe(*view, info);
        return view;
    }

    const Branch& reading() const { return byId(*graph, topic); }

    void tick(double seconds) {
        scheduler.runUntilIdle();
        scheduler.advance(seconds);
        scheduler.runUntilIdle();
    }

    std::unique_ptr<WebViewRegistry> pool = WebViewRegistry::createForTesting();
    MindmapGraph* graph = nullptr;
    SiteNode O, C;
    Uuid topic;

    Published<std::optional<SiteNode>> currentSiteNode;
    Published<platform::WebViewPtr> probeWebView;
    Published<std::optional<std::string>> newSearchProbeError;
    Published<std::optional<Uuid>> scrollToPageId;
    Published<std::set<Uuid>> pendingPinPageIds;
    std::optional<NewSearchRestore> newSearchRestore;
    std::optional<BeginModalRestore> beginModalRestore;

    std::unique_ptr<FakeProbeHost> host;
    std::unique_ptr<ProbeNavigator> navigator;
};

}  // namespace

TEST_F(ProbeNavigatorTest, AProbeThatSettlesOnANewSiteBecomesANewSiteNode) {
    auto view = probeFromO("https://fresh.site/");
    view->scriptResult = "12:400";  // a title and text: not blank; the resources hold still
    view->setUrl(url("https://fresh.site/"));
    navigator->settleFinishedLoad(view);
    EXPECT_TRUE(navigator->hasPendingSettlement(*view));

    tick(0.45);
    EXPECT_EQ(reading().siteNodes.size(), 2u) << "two quiet polls are not yet stable";
    tick(0.2);

    ASSERT_EQ(host->createdSiteNodes.size(), 1u);
    const Uuid created = host->createdSiteNodes.front();
    ASSERT_EQ(reading().siteNodes.size(), 3u);
    EXPECT_EQ(reading().siteNodes.back().id, created);
    EXPECT_EQ(reading().siteNodes.back().parentId, O.id);
    ASSERT_EQ(host->ledger.size(), 1u);
    EXPECT_EQ(host->ledger.front().url, "https://fresh.site/");
    EXPECT_EQ(host->ledger.front().siteNodeId, created);
    EXPECT_FALSE(pool->hasActiveProbe(*view));
    EXPECT_FALSE(navigator->hasPendingSettlement(*view));
    EXPECT_EQ(host->pageAnalyses, 1) << "a page new to the map is analysed";
}

TEST_F(ProbeNavigatorTest, APromotedProbeIsFiledWhereItsSiteBelongs) {
    const struct {
        const char* name;
        const char* finalURL;
        bool sameDomainInPlace;
        bool addedNewPage;
        bool intoChild;
    } cases[] = {
        {"the origin's own site stays with it, no page written", "https://news.example.com/b", true, false, false},
        {"another site merges into the same-site child", "https://docs.other.org/y", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto visitsBefore = host->ledger.size();
        auto view = probeFromO(c.finalURL);
        view->setUrl(url(c.finalURL));
        pool->settleProbe(*view, url(c.finalURL));

        const auto result = navigator->promoteSettledProbe(view);

        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->siteNodeId, c.intoChild ? C.id : O.id);
        EXPECT_EQ(result->branchId, topic);
        EXPECT_EQ(result->sameDomainInPlace, c.sameDomainInPlace);
        EXPECT_EQ(result->addedNewPage, c.addedNewPage);
        EXPECT_TRUE(host->createdSiteNodes.empty());
        EXPECT_EQ(reading().siteNodes.size(), 2u);
        EXPECT_EQ(host->ledger.size(), visitsBefore + 1);
        EXPECT_EQ(pool->getSourceSiteNode(*view), result->siteNodeId);
        EXPECT_FALSE(pool->hasActiveProbe(*view));
    }
}

TEST_F(ProbeNavigatorTest, ACancelledProbeLeavesNothing) {
    const struct {
        const char* name;
        bool cancelTask;  // else the probe itself is cleared while its task waits
    } cases[] = {{"settle task cancelled", true}, {"probe cleared while settling", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = probeFromO("https://fresh.site/");
        view->scriptResult = "12:400";
        view->setUrl(url("https://fresh.site/"));
        navigator->settleFinishedLoad(view);
        if (c.cancelTask)
            navigator->cancelSettlement(*view);
        else
            pool->clearProbe(*view);
        tick(5.0);

        EXPECT_TRUE(host->createdSiteNodes.empty());
        EXPECT_TRUE(host->ledger.empty());
        EXPECT_EQ(reading().siteNodes.size(), 2u);
        EXPECT_FALSE(navigator->hasPendingSettlement(*view));
        EXPECT_EQ(host->titleChanges, 0);
    }
}

TEST_F(ProbeNavigatorTest, AFailedNewSearchRollsBackWhatItMade) {
    // The new search made a topic and a site node before its probe failed.
    SiteNode made = siteNode("https://searched.example/");
    const Uuid madeTopic = addBranch(*graph, "Searched", {made});
    currentSiteNode.set(made);
    newSearchRestore = NewSearchRestore{O.id, topic, std::nullopt, std::string("typed words"), made.id, madeTopic};
    auto view = probeFromO("https://searched.example/");
    probeWebView = view;

    navigator->newSearchProbeFailed(*view, "The page could not be opened");

    EXPECT_FALSE(newSearchRestore.has_value());
    ASSERT_TRUE(beginModalRestore.has_value());
    EXPECT_EQ(beginModalRestore->branchId, topic);
    EXPECT_EQ(beginModalRestore->query, "typed words");
    EXPECT_EQ(newSearchProbeError.get(), "The page could not be opened");
    EXPECT_EQ(probeWebView.get(), nullptr);
    ASSERT_TRUE(currentSiteNode.get().has_value());
    EXPECT_EQ(currentSiteNode.get()->id, O.id) << "the node on show before the search comes back";
    const auto& searched = byId(*graph, madeTopic);
    EXPECT_TRUE(searched.siteNodes.front().deletedAt.has_value());
    EXPECT_EQ(host->loadingRefreshes, 1);
}
