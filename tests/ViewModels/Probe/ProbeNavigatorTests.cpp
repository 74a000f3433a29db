// The probe navigator on its own over the real page loader, page capture and history
// below it: a real graph on a temporary database, a private web view pool, fake web
// views and a small host that notes the pins and analyses it is asked for. No view model.

#include "ViewModels/Probe/ProbeNavigator.h"

#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Support/FakeWebView.h"
#include "ViewModels/Probe/ProbeNavigatorFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace ombrel;

namespace {

/// A topic "Reading" with O (news.example.com) at the top and C (docs.other.org)
/// under it; O is on show and the probes start from it.
class ProbeNavigatorTest : public test::BrowserPartTest {
protected:
    void SetUp() override {
        BrowserPartTest::SetUp();
        // The manual clock is the wall clock too, so probe ages follow the scheduler.
        Date::setNowProviderForTesting(
            [this] { return Date::fromUnixSeconds(1'700'000'000.0 + scheduler.monotonicNow()); });
        start();
        O = siteNode("https://news.example.com/a");
        C = siteNode("https://docs.other.org/x", O.id);
        topic = addBranch(*graph, "Reading", {O, C});
        below = std::make_unique<test::RealPageLoader>(*this, pane);
        probes = std::make_unique<test::RealProbeNavigator>(*this, *below, pane);
        navigator = &probes->navigator;
        host = &probes->host;
        currentSiteNode.set(O);
    }

    void TearDown() override {
        navigator = nullptr;
        host = nullptr;
        probes.reset();
        below.reset();
        BrowserPartTest::TearDown();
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
        registry->registerWebView(view);
        ProbeNavigationInfo info;
        info.originSiteNodeId = O.id;
        info.originBranchId = topic;
        info.clickedFromHost = "news.example.com";
        info.initialClickURL = url(target);
        info.redirectChain = {url(target)};
        info.startTime = Date::now();
        registry->startProbe(*view, info);
        return view;
    }

    const Branch& reading() const { return byId(*graph, topic); }

    void tick(double seconds) {
        scheduler.runUntilIdle();
        scheduler.advance(seconds);
        scheduler.runUntilIdle();
    }

    /// The visits written into the ledger, as stored.
    int storedVisits() { return storedLedger().getEntryCount().total; }

    SiteNode O, C;
    Uuid topic;

    test::LoaderPane pane;
    std::unique_ptr<test::RealPageLoader> below;
    std::unique_ptr<test::RealProbeNavigator> probes;
    ProbeNavigator* navigator = nullptr;
    test::FakeProbeHost* host = nullptr;
};

}  // namespace

TEST_F(ProbeNavigatorTest, AProbeThatSettlesOnANewSiteBecomesANewSiteNode) {
    auto view = probeFromO("https://fresh.site/");
    view->scriptResult = "12:400";  // a title and text: not blank; the resources hold still
    view->setUrl(url("https://fresh.site/"));
    below->loader.webViewDidFinishLoad(view);  // the loader says the probe's load finished
    EXPECT_TRUE(navigator->hasPendingSettlement(*view));

    tick(0.45);
    EXPECT_EQ(reading().siteNodes.size(), 2u) << "two quiet polls are not yet stable";
    tick(0.2);

    ASSERT_EQ(reading().siteNodes.size(), 3u);
    const SiteNode& created = reading().siteNodes.back();
    EXPECT_EQ(created.url(), url("https://fresh.site/"));
    EXPECT_EQ(created.parentId, O.id);
    EXPECT_EQ(registry->getSourceSiteNode(*view), created.id);
    EXPECT_EQ(storedVisits(), 1);
    ASSERT_TRUE(history->currentEntry());
    EXPECT_EQ(history->currentEntry()->url, url("https://fresh.site/"));
    EXPECT_EQ(history->currentEntry()->siteNodeId, created.id);
    EXPECT_FALSE(registry->hasActiveProbe(*view));
    EXPECT_FALSE(navigator->hasPendingSettlement(*view));
    // A page new to the map is analysed: topic upkeep reads it and hands it on for filing.
    scheduler.runUntilIdle();
    EXPECT_EQ(probes->pinsBelow.upkeep.heard.filed, std::vector<Uuid>{created.id}) << "a page new to the map is analysed";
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
        const auto visitsBefore = storedVisits();
        auto view = probeFromO(c.finalURL);
        view->setUrl(url(c.finalURL));
        registry->settleProbe(*view, url(c.finalURL));

        const auto result = navigator->promoteSettledProbe(view);

        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->siteNodeId, c.intoChild ? C.id : O.id);
        EXPECT_EQ(result->branchId, topic);
        EXPECT_EQ(result->sameDomainInPlace, c.sameDomainInPlace);
        EXPECT_EQ(result->addedNewPage, c.addedNewPage);
        EXPECT_EQ(reading().siteNodes.size(), 2u) << "no site node made";
        EXPECT_EQ(storedVisits(), visitsBefore + 1);
        EXPECT_EQ(registry->getSourceSiteNode(*view), result->siteNodeId);
        EXPECT_FALSE(registry->hasActiveProbe(*view));
    }
}

// A search begun from O that lands on O's own site files the page in O and asks the map
// to scroll to O (the map scrolls to site nodes, never to a page).
TEST_F(ProbeNavigatorTest, ASearchBegunHereOnTheOriginsSiteScrollsTheMapToTheOrigin) {
    auto view = std::make_shared<test::FakeWebView>();
    registry->registerWebView(view);
    ProbeNavigationInfo info;
    info.originSiteNodeId = O.id;
    info.originBranchId = topic;
    info.clickedFromHost = "news.example.com";
    info.beginSearchHere = true;
    info.initialClickURL = url("https://news.example.com/found");
    info.redirectChain = {info.initialClickURL};
    info.startTime = Date::now();
    registry->startProbe(*view, info);
    view->setUrl(url("https://news.example.com/found"));
    registry->settleProbe(*view, url("https://news.example.com/found"));

    const auto result = navigator->promoteSettledProbe(view);

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->siteNodeId, O.id);
    ASSERT_EQ(reading().siteNodes[0].pages.size(), 2u) << "the page found is filed in O";
    EXPECT_EQ(pane.scrollToSiteNodeId.get(), O.id);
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
            registry->clearProbe(*view);
        tick(5.0);

        EXPECT_EQ(storedVisits(), 0);
        EXPECT_EQ(reading().siteNodes.size(), 2u) << "no site node made";
        EXPECT_FALSE(navigator->hasPendingSettlement(*view));
        EXPECT_FALSE(registry->getSourceSiteNode(*view)) << "filed nowhere";
    }
}

TEST_F(ProbeNavigatorTest, AFailedNewSearchRollsBackWhatItMade) {
    // O was on show in its own web view when the new search began; the search made a
    // topic and a site node before its probe failed.
    show(*findSiteNodeById(O.id));
    SiteNode made = siteNode("https://searched.example/");
    const Uuid madeTopic = addBranch(*graph, "Searched", {made});
    currentSiteNode.set(made);
    pane.newSearchRestore = NewSearchRestore{O.id, topic, std::nullopt, std::string("typed words"), made.id, madeTopic};
    auto view = probeFromO("https://searched.example/");
    pane.probeWebView = view;
    below->loader.beginLoading();
    ASSERT_TRUE(pane.isLoadingPage.get());

    navigator->newSearchProbeFailed(*view, "The page could not be opened");

    EXPECT_FALSE(pane.newSearchRestore.has_value());
    ASSERT_TRUE(probes->beginModalRestore.has_value());
    EXPECT_EQ(probes->beginModalRestore->branchId, topic);
    EXPECT_EQ(probes->beginModalRestore->query, "typed words");
    EXPECT_EQ(pane.newSearchProbeError.get(), "The page could not be opened");
    EXPECT_EQ(pane.probeWebView.get(), nullptr);
    ASSERT_TRUE(currentSiteNode.get().has_value());
    EXPECT_EQ(currentSiteNode.get()->id, O.id) << "the node on show before the search comes back";
    const auto& searched = byId(*graph, madeTopic);
    EXPECT_TRUE(searched.siteNodes.front().deletedAt.has_value());
    EXPECT_FALSE(pane.isLoadingPage.get()) << "nothing loads on screen any more";
}

TEST_F(ProbeNavigatorTest, InstallingFollowsTheProbesOnShowAndKeepsHearingTheLoader) {
    navigator->install();
    EXPECT_TRUE(navigator->isEarlyPromotionTimerRunning());
    auto view = probeFromO("https://fresh.site/");
    pane.probeWebView = view;
    EXPECT_TRUE(below->loader.isObserving(*view)) << "a probe put on show is observed";

    view->scriptResult = "12:400";
    view->setUrl(url("https://fresh.site/"));
    below->loader.webViewDidFinishLoad(view);
    EXPECT_TRUE(navigator->hasPendingSettlement(*view)) << "the loader's word still starts the settling";
}
