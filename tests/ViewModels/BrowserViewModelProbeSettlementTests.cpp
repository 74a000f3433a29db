#include "Models/SiteNodeLookups.h"
#include "ProbeNavigationFixture.h"
#include "Services/Navigation/NavigationStateStore.h"

#include "Support/LogCapture.h"
#include "ViewModels/Loading/PageLoader.h"

using namespace ombrel;
using test::ProbeNavigationTest;

namespace {

class ProbeSettlement : public ProbeNavigationTest {
protected:
    void SetUp() override {
        ProbeNavigationTest::SetUp();
        O = node("https://news.example.com/a");
        topic = addTopic("Reading", {O});
        viewModel->currentSiteNode.set(viewModel->findSiteNodeById(O.id));
    }

    /// A background probe from O that finished loading at `finalURL`.
    std::shared_ptr<test::FakeWebView> finishedProbe(const std::string& finalURL, nlohmann::json pageAnswer) {
        auto view = makeView();
        view->scriptResult = std::move(pageAnswer);
        pool->startProbe(*view, probeFrom(O, topic, "news.example.com", finalURL));
        view->setUrl(url(finalURL));
        viewModel->loader().webViewDidFinishLoad(view);
        return view;
    }

    std::size_t nodeCount() { return graph().branches()[graph().branchIndex(topic).value()].siteNodes.size(); }

    /// A probe from O whose page of another site starts loading slowly, with the early
    /// filing timer running.
    std::shared_ptr<test::FakeWebView> slowProbeOfPageB() {
        viewModel->probes().startEarlyPromotionTimer();
        auto view = makeView();
        view->scriptResult = "6:100";
        viewModel->loader().setupURLObservation(view);
        pool->startProbe(*view, probeFrom(O, topic, "news.example.com", "https://slow.site/b"));
        view->load(url("https://slow.site/b"));
        view->setUrl(url("https://slow.site/b"));
        viewModel->loader().webViewDidCommit(*view);  // the response is a page, still loading
        return view;
    }

    void tick(double seconds) {
        scheduler.runUntilIdle();
        scheduler.advance(seconds);
        scheduler.runUntilIdle();
    }

    SiteNode O;
    Uuid topic;
};

}  // namespace

TEST_F(ProbeSettlement, AChildProbeIsFiledOnceItsPageHoldsStill) {
    auto view = finishedProbe("https://fresh.site/", "12:400");
    tick(0.45);
    EXPECT_EQ(nodeCount(), 1u) << "two quiet polls are not yet stable";
    tick(0.2);
    EXPECT_EQ(nodeCount(), 2u);
    EXPECT_FALSE(pool->hasActiveProbe(*view));
    EXPECT_FALSE(viewModel->probes().hasPendingSettlement(*view));
}

TEST_F(ProbeSettlement, ABlankRenderIsDiscardedAndAPageThatFillsInIsKept) {
    const struct {
        const char* name;
        nlohmann::json answer;
        bool filed;
    } cases[] = {
        {"title and text", "7:300", true},
        {"no title, four characters", "0:4", false},
        {"no title, five characters", "0:5", true},
        {"a script that failed oddly", 42, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = nodeCount();
        auto view = finishedProbe("https://fresh-" + std::to_string(before) + ".site/", c.answer);
        tick(0.65);
        tick(0.45);
        EXPECT_EQ(nodeCount(), before + (c.filed ? 1 : 0));
        EXPECT_EQ(pool->getWebViewId(*view).has_value(), c.filed) << "a discarded probe's web view is gone";
    }
}

TEST_F(ProbeSettlement, ASettleTaskNeverPromotesANewerProbe) {
    auto view = finishedProbe("https://fresh.site/", "12:400");
    tick(0.3);
    // The page starts another navigation before the first one settled.
    auto newer = probeFrom(O, topic, "news.example.com", "https://another.site/");
    pool->startProbe(*view, newer);
    // Long enough for the first load's settle task, short of the newer probe's early promotion.
    tick(1.5);
    EXPECT_EQ(nodeCount(), 1u);
    EXPECT_TRUE(pool->hasActiveProbe(*view));
    EXPECT_FALSE(pool->getSettledProbeURL(*view).has_value());
}

TEST_F(ProbeSettlement, ANewFinishedLoadReplacesTheWaitingTask) {
    auto view = finishedProbe("https://fresh.site/", "12:400");
    tick(0.45);
    viewModel->loader().webViewDidFinishLoad(view);  // a later load of the same probe
    tick(0.45);
    EXPECT_EQ(nodeCount(), 1u);
    tick(0.2);
    EXPECT_EQ(nodeCount(), 2u);
}

TEST_F(ProbeSettlement, ASlowCrossSiteProbeIsFiledEarly) {
    viewModel->probes().startEarlyPromotionTimer();
    auto view = makeView();
    auto info = probeFrom(O, topic, "news.example.com", "https://slow.site/");
    pool->startProbe(*view, info);
    view->setUrl(url("https://slow.site/"));
    tick(1.5);
    EXPECT_EQ(nodeCount(), 1u);
    tick(1.0);
    EXPECT_EQ(nodeCount(), 2u);
    EXPECT_FALSE(pool->hasActiveProbe(*view));
    EXPECT_EQ(historyCount(), 1);
}

// A load whose response has not come may still be a download: it is filed early only
// once the response has shown it to be a page.
TEST_F(ProbeSettlement, AProbeIsFiledEarlyOnlyOnceItsResponseIsAPage) {
    viewModel->probes().startEarlyPromotionTimer();
    auto view = makeView();
    viewModel->loader().setupURLObservation(view);
    pool->startProbe(*view, probeFrom(O, topic, "news.example.com", "https://files.site/report.zip"));
    view->load(url("https://files.site/report.zip"));
    view->setUrl(url("https://files.site/report.zip"));
    tick(5.0);
    EXPECT_EQ(nodeCount(), 1u) << "no response yet: nothing filed";
    EXPECT_TRUE(pool->hasActiveProbe(*view));
    viewModel->loader().webViewDidCommit(*view);
    tick(2.5);
    EXPECT_EQ(nodeCount(), 2u);
}

// The page's title came while it was still probed (and its load may have ended too):
// the page filed early takes it, as no later title change will tell it again.
TEST_F(ProbeSettlement, APageFiledEarlyTakesTheTitleItAlreadyHas) {
    auto view = slowProbeOfPageB();
    view->setTitle("Page B");
    tick(2.5);
    ASSERT_EQ(nodeCount(), 2u);
    const auto filed = graph().branches()[graph().branchIndex(topic).value()].siteNodes[1];
    EXPECT_EQ(viewModel->findSiteNodeById(filed.id)->pages[0].title, "Page B");
}

// A page of another site that loads slowly is filed before its load ends and takes its
// title as it arrives; when its web view then goes on within that site (a redirect to
// another page), the next page's title does not reach the page filed.
TEST_F(ProbeSettlement, AnEarlyFiledPageKeepsItsTitleWhenItsWebViewGoesOnWithinItsSite) {
    auto view = slowProbeOfPageB();
    tick(2.5);
    ASSERT_EQ(nodeCount(), 2u);
    const auto filed = graph().branches()[graph().branchIndex(topic).value()].siteNodes[1];
    ASSERT_EQ(filed.pages.size(), 1u);
    const auto pageB = [&] { return viewModel->findSiteNodeById(filed.id)->pages[0]; };

    // The title arrives before the load ends.
    view->setTitle("Page B");
    EXPECT_EQ(pageB().title, "Page B");
    view->finishLoad(url("https://slow.site/b"));
    tick(0.7);
    EXPECT_EQ(pageB().title, "Page B");

    // A link to a redirect within the site lands on C.
    view->load(url("https://slow.site/redirect"));
    view->setUrl(url("https://slow.site/redirect"));
    view->setUrl(url("https://slow.site/c.html"));
    view->setTitle("Page C");
    view->finishLoad(url("https://slow.site/c.html"));
    tick(0.7);
    tick(0.7);
    EXPECT_FALSE(pool->hasActiveProbe(*view)) << "the move within the site was filed";
    const auto node = viewModel->findSiteNodeById(filed.id).value();
    EXPECT_EQ(nodeCount(), 2u);
    ASSERT_EQ(node.pages.size(), 1u);
    EXPECT_EQ(node.pages[0].title, "Page B");
    EXPECT_EQ(node.pages[0].url, url("https://slow.site/b"));
    runSave();
    EXPECT_EQ(column("SELECT title FROM pages WHERE id = ?", node.pages[0].id), "Page B");
}

TEST_F(ProbeSettlement, ANewSearchThatLoadsNothingTimesOut) {
    viewModel->probes().install();
    const auto topicsBefore = graph().branches().size();
    viewModel->loader().loadURL("https://unreachable.test/", true);
    const auto quiet = viewModel->probeWebView.get();
    ASSERT_NE(quiet, nullptr);
    // The engine is slow to begin the load: that time does not count.
    tick(20.0);
    EXPECT_FALSE(viewModel->newSearchProbeError.get().has_value());
    pool->noteProbeLoadStarted(*quiet);  // the engine begins the load
    tick(14.5);
    EXPECT_FALSE(viewModel->newSearchProbeError.get().has_value());
    EXPECT_TRUE(pool->hasActiveProbe(*quiet));
    tick(1.0);
    EXPECT_EQ(viewModel->newSearchProbeError.get(), "Connection timed out");
    EXPECT_FALSE(pool->getWebViewId(*quiet).has_value());
    EXPECT_EQ(graph().branches().size(), topicsBefore);
}

TEST_F(ProbeSettlement, NavigationsFileThemselvesAndTheDatabaseHoldsThemAfterTheSave) {
    viewModel->currentSiteNode.set(std::nullopt);
    viewModel->probes().install();
    // A typed address: a new topic.
    viewModel->loader().loadURL("https://www.first.test/", true);
    auto view = std::dynamic_pointer_cast<test::FakeWebView>(viewModel->probeWebView.get());
    ASSERT_NE(view, nullptr);
    view->scriptResult = "5:100";
    view->setTitle("First");
    view->finishLoad(url("https://www.first.test/"));
    tick(0.7);
    const auto first = viewModel->currentSiteNode.get();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->url(), url("https://www.first.test/"));
    // A link to another site: a child site node.
    view->load(url("https://second.test/page"));
    view->finishLoad(url("https://second.test/page"));
    tick(0.7);
    const auto second = viewModel->currentSiteNode.get();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->parentId, first->id);
    // Back to a known page of the first site: a further visit, no new node.
    view->load(url("https://www.first.test/"));
    view->finishLoad(url("https://www.first.test/"));
    tick(0.7);
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, first->id);
    EXPECT_EQ(viewModel->findSiteNodeById(first->id)->activePages().size(), 1u);

    runSave();
    EXPECT_EQ(column("SELECT parent_id FROM site_nodes WHERE id = ?", second->id), first->id.toString());
    EXPECT_EQ(column("SELECT url FROM pages WHERE site_node_id = ?", second->id), "https://second.test/page");
    EXPECT_EQ(column("SELECT title FROM pages WHERE site_node_id = ?", first->id), "First");
    EXPECT_EQ(historyCount(), 3);
}

TEST_F(ProbeSettlement, AFormChainSettlesOnlyAfterTenQuietSecondsAndIsNeverFiledEarly) {
    viewModel->probes().startEarlyPromotionTimer();
    auto view = makeView();
    view->scriptResult = "5:100";
    const auto webViewId = *pool->getWebViewId(*view);
    viewModel->navStateStore().registerWebView(webViewId);
    pool->startProbe(*view, probeFrom(O, topic, "news.example.com", "https://pay.site/checkout"));
    for (const char* step : {"https://pay.site/checkout", "https://pay.site/confirm", "https://pay.site/done"}) {
        viewModel->navStateStore().transition(webViewId, NavigationEvent::wkFormSubmitted(url(step)));
        view->setUrl(url(step));
        viewModel->loader().webViewDidFinishLoad(view);
        tick(3.0);
        EXPECT_EQ(nodeCount(), 1u) << step;
        EXPECT_TRUE(pool->hasActiveProbe(*view));
    }
    tick(6.0);
    EXPECT_EQ(nodeCount(), 1u);
    tick(1.5);
    ASSERT_EQ(nodeCount(), 2u);
    const auto filed = graph().branches()[graph().branchIndex(topic).value()].siteNodes[1];
    EXPECT_EQ(filed.url(), url("https://pay.site/done"));
}

// A load the page begins while its probe is still settling goes on under that probe:
// the engine says the web view is loading a moment before it gives the address it goes
// to, so a settle step in that moment still reads the page being left. The page the
// load lands on is filed, and the user is on it. Each case begins the other site's load
// at another step of the settlement.
TEST_F(ProbeSettlement, APageLoadBegunWhileTheProbeSettlesIsFiledWhereItLands) {
    enum class Begun {
        afterThePageHeldStill,      // the order of a slow click: the guide is filed first
        beforeTheLastStablePoll,    // the last poll reads the page being left
        whileTheLastPollIsAnswered, // the page answers the last poll after the load began
        whileANewSearchWaits,       // a new search's page goes on in its short wait
    };
    const struct {
        const char* name;
        Begun begun;
    } cases[] = {
        {"a link to another site once the page held still", Begun::afterThePageHeldStill},
        {"a link to another site just before the page held still", Begun::beforeTheLastStablePoll},
        {"a link to another site while the page's last reading is out", Begun::whileTheLastPollIsAnswered},
        {"a new search's page goes on to another site", Begun::whileANewSearchWaits},
    };
    viewModel->probes().install();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::to_string(static_cast<int>(c.begun));
        const std::string first = "https://www.first" + tag + ".test/";
        const std::string other = "https://other" + tag + ".test/page";
        viewModel->currentSiteNode.set(std::nullopt);
        viewModel->loader().loadURL(first, true);
        auto view = std::dynamic_pointer_cast<test::FakeWebView>(viewModel->probeWebView.get());
        ASSERT_NE(view, nullptr);
        view->scriptResult = "5:100";
        view->setTitle("First");
        view->finishLoad(url(first));
        if (c.begun == Begun::whileANewSearchWaits) {
            tick(0.3);
            view->load(url(other));
            tick(0.3);
        } else {
            tick(0.7);
            ASSERT_TRUE(viewModel->currentSiteNode.get().has_value());
            // A link within the site, in place: its probe settles once the page holds still.
            view->load(url(first + "guide"));
            view->finishLoad(url(first + "guide"));
            tick(0.5);  // two quiet polls of three
            if (c.begun == Begun::afterThePageHeldStill) {
                tick(0.2);
                view->load(url(other));
            } else if (c.begun == Begun::beforeTheLastStablePoll) {
                view->load(url(other));
                tick(0.2);
            } else {
                view->deferScripts = true;
                tick(0.2);  // the last poll has read the address and asked the page
                ASSERT_EQ(view->pendingScriptCount(), 1u);
                view->load(url(other));
                view->deferScripts = false;
                view->completeScripts(nlohmann::json(0));
                scheduler.runUntilIdle();
            }
        }
        // The engine gives the new address, and the page comes in.
        view->setUrl(url(other));
        view->setTitle("Other");
        view->finishLoad(url(other));
        tick(0.7);
        tick(0.7);

        const auto filed = site_node_lookups::findPageByURL(viewModel->mindmap(), viewModel->currentSiteNode.get(), url(other), true);
        EXPECT_TRUE(filed.has_value()) << "the page the load landed on is in the map";
        const auto& shown = viewModel->currentSiteNode.get();
        EXPECT_TRUE(filed && shown && shown->id == filed->id) << "the user is on it";
        EXPECT_FALSE(pool->hasActiveProbe(*view));
        EXPECT_FALSE(viewModel->probes().hasPendingSettlement(*view));
    }
}

// The same for a probe in a web view of its own, whose page is tested for a blank
// render once it held still: a load it begins meanwhile is filed where it lands.
TEST_F(ProbeSettlement, AProbeWhosePageGoesOnWhileTestedForABlankRenderIsFiledWhereItLands) {
    auto view = makeView();
    viewModel->loader().setupURLObservation(view);
    pool->startProbe(*view, probeFrom(O, topic, "news.example.com", "https://fresh.site/"));
    view->load(url("https://fresh.site/"));
    view->finishLoad(url("https://fresh.site/"));
    view->scriptResult = "7:300";
    tick(0.5);
    view->deferScripts = true;
    tick(0.2);
    view->completeScripts(nlohmann::json(0));  // the last poll: the page held still
    scheduler.runUntilIdle();
    ASSERT_EQ(view->pendingScriptCount(), 1u) << "the page is asked whether it rendered anything";
    view->load(url("https://moved.site/"));
    view->deferScripts = false;
    view->completeScripts("7:300");
    scheduler.runUntilIdle();
    view->setUrl(url("https://moved.site/"));
    view->finishLoad(url("https://moved.site/"));
    tick(0.7);
    tick(0.7);

    EXPECT_TRUE(site_node_lookups::findPageByURL(viewModel->mindmap(), viewModel->currentSiteNode.get(), url("https://moved.site/"), true).has_value())
        << "the page the load landed on is in the map";
    EXPECT_FALSE(site_node_lookups::findPageByURL(viewModel->mindmap(), viewModel->currentSiteNode.get(), url("https://fresh.site/"), true).has_value())
        << "the page it left went on before it was filed";
    EXPECT_EQ(nodeCount(), 2u);
    EXPECT_FALSE(pool->hasActiveProbe(*view));
    EXPECT_FALSE(viewModel->probes().hasPendingSettlement(*view));
}
