// The navigation follow-ups on their own over the real parts below them (the page
// loader, the activation, the pins, the probe navigator, topic upkeep and the agent
// pages), against a small fake host (no browser view model): the web-view delegate's
// rules decide on a real graph and pool, and the pages they show, the pins they keep,
// the forms and the program's documents' buttons they hand on are real.

#include "ViewModels/FollowUps/NavigationFollowUps.h"

#include "Models/OmbrelDocURL.h"
#include "Services/TopicSummary/TopicSummaryStore.h"
#include "Services/Webviews/BrowserWebViewDelegate.h"
#include "Support/LinkClicks.h"
#include "Support/SiteNodeBuilders.h"
#include "ViewModels/BrowserPartFixture.h"
#include "ViewModels/Closing/SiteNodeCloser.h"
#include "ViewModels/Closing/SiteNodeCloserHost.h"
#include "ViewModels/FollowUps/NavigationFollowUpsHost.h"
#include "ViewModels/History/HistoryPartsFixture.h"
#include "ViewModels/Loading/FakeActivatorHost.h"
#include "ViewModels/Probe/ProbeNavigatorFixture.h"
#include "ViewModels/Sharing/AgentPages.h"

#include <nlohmann/json.hpp>

#include <map>
#include <set>

using namespace ombrel;

namespace {

/// What the follow-ups reach of the browser: the fixture's graph, pool and navigation
/// states.
class FakeFollowUpsHost final : public NavigationFollowUpsHost {
public:
    // The fixture builds this host as a member, before SetUp has made the graph and the registry.
    // Keeping a reference to the fixture and reading its fields on each call makes that order
    // work.
    explicit FakeFollowUpsHost(test::BrowserPartTest& world) : world_(world) {}

    MindmapGraph* graph() const override { return world_.graph; }
    // Dereferences the fixture's pointer, so it may be called only after SetUp has started the
    // world.
    WebViewRegistry& registry() const override { return *world_.registry; }
    NavigationStateStore& navigationStates() const override { return world_.states; }

private:
    test::BrowserPartTest& world_;
};

/// What the closer (below the follow-ups) reaches of the browser.
class FollowUpsCloserHost final : public SiteNodeCloserHost {
public:
    // Reads the fixture on each call, as the follow-ups' host does, so it too can be built before
    // the graph exists.
    explicit FollowUpsCloserHost(test::BrowserPartTest& world) : world_(world) {}

    MindmapGraph* graph() const override { return world_.graph; }
    WebViewRegistry& registry() const override { return *world_.registry; }
    // Nothing here draws the page flow, so closing a site node needs no rebuild.
    void recomputePageFlow() override {}

private:
    test::BrowserPartTest& world_;
};

/// A topic "Reading" with the site node O (two pages, the first on show in `shown`),
/// the follow-ups connected to a real web-view delegate over the fixture's pool.
class NavigationFollowUpsTest : public test::BrowserPartTest {
protected:
    // Builds the parts from the bottom up, since each takes references to those made before it:
    // link veil, activator, probe navigator, agent pages, history navigator, closer, follow-ups
    // and at last the delegate. A new part has to be placed after all it refers to, and its reset
    // in TearDown before theirs.
    void SetUp() override {
        BrowserPartTest::SetUp();
        start();
        veil = std::make_unique<test::RealLinkVeil>(*this, veilHost, pane);
        // A plain pointer into the veil's own page loader. It owns nothing and is valid only while
        // `veil` lives.
        below = &veil->pageLoader;
        activator = std::make_unique<PageActivator>(activatorHost, veil->activatorParts(*history),
                                                    pane.viewState(currentSiteNode));
        probes = std::make_unique<test::RealProbeNavigator>(*this, *below, pane);
        agentPages = std::make_unique<AgentPages>(AgentPages::Parts{graph, *registry, *activator, probes->pins},
                                                  AgentPages::Environment{});
        historyNavigator = std::make_unique<HistoryNavigator>(
            navigatorHost, HistoryNavigatorParts{*history, *activator, veil->veil, probes->pins},
            HistoryViewState{currentSiteNode, navigatorHost.scrollToSiteNodeId, probeWebView});
        closer = std::make_unique<SiteNodeCloser>(
            closerHost, SiteNodeCloserParts{*historyNavigator, *activator, veil->liveWebViews}, currentSiteNode);
        // The view state is made of the same published values the tests read, so a change the
        // follow-ups make to the pane shows up directly in `probeWebView`, `newSearchProbeError`
        // and `newSearchRestore`.
        followUps = std::make_unique<NavigationFollowUps>(
            host, FollowUpViewState{currentSiteNode, probeWebView, newSearchProbeError, newSearchRestore},
            NavigationFollowUps::Parts{below->loader, probes->pins, probes->navigator, *activator, upkeep(),
                                       *agentPages, *closer});
        BrowserWebViewDelegate::Environment environment;
        environment.registry = registry.get();
        delegate = std::make_shared<BrowserWebViewDelegate>(std::move(environment));
        // From here on the delegate's decisions reach the follow-ups. Tests that use `click` go
        // through the delegate's rules first; those that call `followUps` directly skip the rules
        // and test the action alone.
        followUps->connect(*delegate);
        // `O` is a copy taken now. Its ids stay useful, but its pins, pages and maturity do not
        // follow the graph, so tests look the node up again with `findSiteNodeById` to see
        // changes.
        O = addSiteNode("Reading", {"https://news.example.com/a", "https://news.example.com/b"});
        readingTopic = topicOf(O.id);
        shown = show(O);
        // Lets the work started by showing the page finish, so that a test begins with nothing
        // queued for the present moment.
        scheduler.runUntilIdle();
    }
    void TearDown() override {
        // The reverse of SetUp: the delegate goes first because it is connected to the follow-ups,
        // and each part goes before those it refers to.
        delegate.reset();
        followUps.reset();
        closer.reset();
        historyNavigator.reset();
        agentPages.reset();
        probes.reset();
        activator.reset();
        // Cleared before the veil that owns the loader, so that no dangling pointer is left.
        below = nullptr;
        veil.reset();
        BrowserPartTest::TearDown();
    }

    // The result of parsing is dereferenced unchecked, so the text must be a well-formed address.
    static Url url(const std::string& text) { return *Url::parse(text); }
    /// The topic upkeep below the pins (and the follow-ups).
    TopicUpkeep& upkeep() { return *probes->pinsBelow.upkeep; }

    /// A click on a link of the page in `view`, and what it sets going.
    platform::NavigationPolicy click(const std::shared_ptr<test::FakeWebView>& view, const std::string& target,
                                     int button = 1) {
        // The rules answer first; then whatever the click queued runs, so that callers can check
        // the outcome at once. Work set for a later time still waits until the test advances the
        // clock.
        const auto answer = test::clickLink(*delegate, *view, url(target), button);
        scheduler.runUntilIdle();
        return answer;
    }

    /// A web view of the pool, not on screen, showing `address` (none: no address).
    std::shared_ptr<test::FakeWebView> looseView(const std::optional<std::string>& address) {
        auto view = std::dynamic_pointer_cast<test::FakeWebView>(engine->makeWebView({}));
        // Registration gives the view its id. Without it, the lookups by `getWebViewId` in the
        // tests would have nothing to find.
        registry->registerWebView(view);
        // `setUrl` changes the address shown without adding to `loadedUrls`, so a later entry
        // there comes from a real load request.
        if (address) view->setUrl(url(*address));
        return view;
    }

    /// A web view of the pool showing the summary document of the topic "Reading".
    std::shared_ptr<test::FakeWebView> summaryDocumentView() {
        return looseView(TopicSummaryStore::documentURL(readingTopic).absoluteString());
    }
    /// The summary document's "publish" button, as its page sends it.
    nlohmann::json publishTopic() const {
        // The topic's id travels as text in the message, as it would from the document's page.
        return nlohmann::json{{"action", "publish"}, {"branchId", readingTopic.toString()}};
    }

    std::shared_ptr<test::FakeWebView> probeView() {
        // Gives null when the pane has no probe web view, so callers assert the result before
        // using it.
        return std::dynamic_pointer_cast<test::FakeWebView>(probeWebView.get());
    }

    std::vector<SiteNode> liveNodes() { return test::liveSiteNodes(*graph); }

    /// The web view's last load finished at `address`, as the loader saw it (under a
    /// probe of its own, so that the load itself starts none).
    void finishLoadSeenByLoader(const std::shared_ptr<test::FakeWebView>& view, const Url& address) {
        // The loader has to observe the view before the load, or it would not see where that load
        // finished.
        below->loader.setupURLObservation(view);
        // The view may already run a probe the test cares about, so it is set aside and put back
        // afterwards.
        const auto earlier = registry->getProbe(*view);
        registry->startProbe(*view, ProbeNavigationInfo{});
        view->load(address);
        view->finishLoad(address);
        // The finished load could leave a settlement waiting; cancelling it keeps the borrowed
        // probe from being filed later, when the clock moves.
        probes->navigator.cancelSettlement(*view);
        if (earlier)
            registry->startProbe(*view, *earlier);
        else
            registry->clearProbe(*view);
    }
    /// The pinned pages of the site node, in page order.
    std::vector<Uuid> pinnedPagesOf(const Uuid& siteNodeId) {
        std::vector<Uuid> pinned;
        const auto node = findSiteNodeById(siteNodeId);
        // The node is read afresh from the graph, so pins made after the fixture's copy was taken
        // are seen. The id must belong to a node the graph still holds.
        for (const auto& page : node->pages)
            if (page.isPinned()) pinned.push_back(page.id);
        return pinned;
    }

    /// The visits written into the ledger, as stored.
    int storedVisits() { return storedLedger().getEntryCount().total; }

    /// The site node the web view on screen serves, and the address it shows.
    std::optional<Uuid> servedOnScreen() {
        const auto active = registry->getActiveWebView();
        // No active web view and an active one without a source both give an empty result.
        return active ? registry->getSourceSiteNode(*active) : std::nullopt;
    }
    /// (the last one it was asked to load).
    std::optional<std::string> addressOnScreen() {
        const auto active = std::dynamic_pointer_cast<test::FakeWebView>(registry->getActiveWebView());
        // A view that was given an address with `setUrl` but never loaded anything counts as
        // showing nothing here.
        if (!active || active->loadedUrls.empty()) return std::nullopt;
        return active->loadedUrls.back();
    }
    // Reads the count from the graph; the node must exist.
    std::int64_t maturityOf(const Uuid& siteNodeId) { return findSiteNodeById(siteNodeId)->maturity; }

    // The page pane the loader, the activation and the probes move.
    test::ActivatorPane pane;
    // This and the next two references are short names for fields of `pane`, so `pane` has to be
    // declared above them.
    Published<platform::WebViewPtr>& probeWebView = pane.probeWebView;
    Published<std::optional<std::string>>& newSearchProbeError = pane.newSearchProbeError;
    std::optional<NewSearchRestore>& newSearchRestore = pane.newSearchRestore;
    test::FakeVeilHost veilHost{*this, pane.probeWebView};
    test::FakeActivatorHost activatorHost{*this};
    std::unique_ptr<test::RealLinkVeil> veil;
    // Not owned: it points into `veil` from SetUp until TearDown.
    test::RealPageLoader* below = nullptr;
    std::unique_ptr<PageActivator> activator;
    std::unique_ptr<test::RealProbeNavigator> probes;
    std::unique_ptr<AgentPages> agentPages;
    test::FakeNavigatorHost navigatorHost{*this};
    std::unique_ptr<HistoryNavigator> historyNavigator;
    FollowUpsCloserHost closerHost{*this};
    std::unique_ptr<SiteNodeCloser> closer;
    FakeFollowUpsHost host{*this};
    std::unique_ptr<NavigationFollowUps> followUps;
    std::shared_ptr<BrowserWebViewDelegate> delegate;
    SiteNode O;
    Uuid readingTopic;
    std::shared_ptr<test::FakeWebView> shown;
};

}  // namespace

TEST_F(NavigationFollowUpsTest, ACrossSiteClickOpensAProbeWebViewThatStartsFromThePageOnShow) {
    // The web view roamed within the site: the click comes from the page it shows now.
    shown->setUrl(url("https://blog.news.example.com/c"));
    // Cancelled here because the target is on another site; the load goes to a web view of its
    // own.
    EXPECT_EQ(click(shown, "https://other.org/x"), platform::NavigationPolicy::cancel);
    // The one entry is the load from SetUp; a load in place would make it two.
    EXPECT_EQ(shown->loadedUrls.size(), 1u) << "the click does not load in place";

    const auto probe = probeView();
    ASSERT_TRUE(probe);
    ASSERT_NE(probe, shown);
    EXPECT_EQ(probe->loadedUrls, std::vector<std::string>{"https://other.org/x"});
    // The source is recorded when the view is opened, before its probe starts. That is how the
    // probe below knows which site node to continue from.
    EXPECT_EQ(registry->getSourceSiteNode(*probe), O.id);
    EXPECT_TRUE(below->loader.isObserving(*probe));

    // The engine starts the load: its probe continues from the site node on show.
    followUps->startProbeForNavigation(probe, url("https://other.org/x"));
    const auto info = registry->getProbe(*probe);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->originSiteNodeId, O.id);
    EXPECT_EQ(info->originBranchId, readingTopic);
    // The host comes from the address set by hand above, not from the site node's
    // "news.example.com", which shows that the page on show at the click counts.
    EXPECT_EQ(info->clickedFromHost, "blog.news.example.com");
    EXPECT_TRUE(info->spawnedByPageGesture);
    EXPECT_FALSE(info->isNewSearch);
    // The running timer means the probe can be filed early, before it settles.
    EXPECT_TRUE(probes->navigator.isEarlyPromotionTimerRunning());

    // The click counts once: the view's next navigation is its own.
    followUps->startProbeForNavigation(probe, url("https://other.org/y"));
    // The record of the click was used up by the first start. The second therefore carries no
    // gesture, and its host falls back to the site node's own address.
    EXPECT_FALSE(registry->getProbe(*probe)->spawnedByPageGesture);
    EXPECT_EQ(registry->getProbe(*probe)->clickedFromHost, "news.example.com") << "the site node's address";
}

// Three sources can name the host, in a fixed order. In the first row both a click and a finished
// load exist and the click wins; in the second the finished load beats the site node; in the third
// only the site node's address is left.
TEST_F(NavigationFollowUpsTest, AProbesClickedFromHostIsTheClickedPageElseTheLastLoadElseTheSiteNode) {
    const struct {
        const char* name;
        bool clicked;
        bool finished;
        const char* host;
    } cases[] = {
        {"clicked and finished", true, true, "clicked.news.example.com"},
        {"finished only", false, true, "finished.news.example.com"},
        {"neither", false, false, "news.example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Used as the clicked page in the first row only; the other rows make it but never click
        // from it.
        const auto from = looseView("https://clicked.news.example.com/");
        registry->setSourceSiteNode(*from, O.id);
        std::shared_ptr<test::FakeWebView> view;
        if (c.clicked) {
            followUps->loadCrossDomainClickInProbe(url("https://other.org/"), from);
            view = probeView();
        } else {
            view = looseView("https://other.org/");
            // Gives the view the same source a click would have given it, so the rows differ only
            // in what is known about the host.
            registry->setSourceSiteNode(*view, O.id);
        }
        ASSERT_TRUE(view);
        // Must come before the probe starts, since the host is worked out at that moment.
        if (c.finished) finishLoadSeenByLoader(view, url("https://finished.news.example.com/"));
        followUps->startProbeForNavigation(view, url("https://other.org/"));
        EXPECT_EQ(registry->getProbe(*view)->clickedFromHost, c.host);
    }
}

// The rows lie on both sides of the limit: at 0 and 9.9 seconds the navigation still belongs to
// the page's click, at 10.5 it does not. The exact ten-second mark is not covered.
TEST_F(NavigationFollowUpsTest, AWebViewACrossSiteClickOpenedCountsAsThePagesForTenSeconds) {
    const struct {
        double after;
        bool spawned;
    } cases[] = {{0.0, true}, {9.9, true}, {10.5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        // Each row makes a click of its own, so its waiting time counts from there and not from
        // the row before.
        followUps->loadCrossDomainClickInProbe(url("https://other.org/"), shown);
        const auto probe = probeView();
        ASSERT_TRUE(probe);
        scheduler.advance(c.after);
        followUps->startProbeForNavigation(probe, url("https://other.org/"));
        EXPECT_EQ(registry->getProbe(*probe)->spawnedByPageGesture, c.spawned);
    }
}

TEST_F(NavigationFollowUpsTest, ACrossSiteClickWithoutAnyOriginRecordsNoSource) {
    auto loose = looseView("https://news.example.com/z");
    // The clicked view has no source either, so removing the site node on show takes away the last
    // thing the click could continue from.
    currentSiteNode.set(std::nullopt);
    EXPECT_EQ(click(loose, "https://other.org/x"), platform::NavigationPolicy::cancel);
    const auto probe = probeWebView.get();
    ASSERT_TRUE(probe);
    // The probe web view still opens, but its source stays empty rather than being given a made-up
    // one.
    EXPECT_FALSE(registry->getSourceSiteNode(*probe));
}

TEST_F(NavigationFollowUpsTest, ACrossSiteClickWithNoWebViewToLoadInLeavesThePaneAsItWas) {
    // Replaces the registry's factory with one that returns null, as if the engine could not
    // create a web view.
    registry->makeWebView = [] { return platform::WebViewPtr(); };  // none can be made
    followUps->loadCrossDomainClickInProbe(url("https://other.org/x"), shown);
    // The pane is not switched to an empty view, and the next check shows the link was not loaded
    // in the old one instead.
    EXPECT_FALSE(probeWebView.get());
    EXPECT_EQ(shown->loadedUrls.size(), 1u);
}

// The foreground rows take over the pane and remember where to return to; the background row must
// leave the pane as it was.
TEST_F(NavigationFollowUpsTest, ANavigationFromNoSiteNodeStartsANewSearchUnlessItLoadsInTheBackground) {
    const struct {
        const char* name;
        const char* address;
        bool background;
        std::optional<std::string> query;
    } cases[] = {
        {"a page", "https://kites.example/", false, std::nullopt},
        {"a search results page", "https://duckduckgo.com/?q=red+kites", false, "red kites"},
        {"a link opened in the background", "https://kites.example/", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pane is shared by the rows, so each starts from an empty view and no restore point.
        // The error is planted on purpose, to tell a row that clears it from one that leaves it.
        probeWebView = nullptr;
        newSearchRestore.reset();
        newSearchProbeError = std::string("earlier failure");
        auto view = looseView(c.address);
        // Marked before the probe starts, because the probe's own flag is taken from the registry
        // at that moment.
        if (c.background) registry->markAsBackgroundLoad(*view);
        followUps->startProbeForNavigation(view, url(c.address));
        const auto info = registry->getProbe(*view);
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->isNewSearch);
        EXPECT_FALSE(info->originSiteNodeId);
        // Only the search address gives a query: `q=red+kites` is read as "red kites", with the
        // plus sign turned into a space. The plain pages give none.
        EXPECT_EQ(info->originSearchQuery, c.query);
        EXPECT_EQ(info->isBackgroundLoad, c.background);
        if (c.background) {
            EXPECT_FALSE(newSearchRestore) << "nothing to roll back in the pane";
            EXPECT_FALSE(probeWebView.get()) << "a background load never takes the page viewer";
            EXPECT_EQ(newSearchProbeError.get(), std::optional<std::string>("earlier failure"));
        } else {
            // Checked first, as the next line reads through the optional.
            ASSERT_TRUE(newSearchRestore);
            EXPECT_EQ(newSearchRestore->priorSiteNodeId, O.id) << "a failure goes back to the page on show";
            EXPECT_EQ(probeWebView.get(), view);
            EXPECT_FALSE(newSearchProbeError.get());
        }
    }
}

TEST_F(NavigationFollowUpsTest, TheWebViewOnScreenContinuesFromTheSiteNodeOnShowAndAWarmingPinFilesNothing) {
    // The view on screen with no source of its own: the site node on show.
    auto onScreen = looseView("https://news.example.com/c");
    // The view shown before is kept rather than disposed of, so only the active view changes.
    registry->setWebViewActive(*onScreen, WebViewRegistry::DisplacedWebViewDisposition::keep);
    followUps->startProbeForNavigation(onScreen, url("https://news.example.com/d"));
    // The view has no source, yet being on screen is enough to tie it to the site node on show. A
    // view off screen in the same state starts a new search instead.
    EXPECT_EQ(registry->getProbe(*onScreen)->originSiteNodeId, O.id);

    // A source the map no longer holds counts as none.
    auto orphan = looseView("https://gone.example/");
    // A random id stands for a site node that is no longer in the map: there is a source, but
    // looking it up finds nothing.
    registry->setSourceSiteNode(*orphan, Uuid::random());
    followUps->startProbeForNavigation(orphan, url("https://gone.example/next"));
    EXPECT_TRUE(registry->getProbe(*orphan)->isNewSearch);

    auto warming = looseView("https://news.example.com/b");
    registry->markAsWarmingPin(*warming);
    followUps->startProbeForNavigation(warming, url("https://news.example.com/b"));
    // A view warming up a pin reloads a page that is already filed, so no probe may start, or the
    // same page would be filed a second time.
    EXPECT_FALSE(registry->getProbe(*warming));
}

// A web view whose site node was closed goes on navigating by itself: it files nothing
// (no topic of its own), unless a live site node holds its page, where it is re-pointed.
TEST_F(NavigationFollowUpsTest, AViewOfAClosedSiteNodeFilesNothingUnlessALiveNodeHoldsItsPage) {
    // Taken before the loads, to show that the view without a live node adds no topic.
    const auto topics = graph->branches().size();
    auto ghost = looseView("https://news.example.com/c");
    // Here the load itself drives the test, through the loader's observation, instead of a direct
    // call to `startProbeForNavigation`.
    below->loader.setupURLObservation(ghost);
    // An id no site node has, as after the node was closed while its web view went on.
    registry->setSourceSiteNode(*ghost, Uuid::random());
    ghost->load(url("https://news.example.com/d"));
    scheduler.runUntilIdle();
    EXPECT_FALSE(registry->hasActiveProbe(*ghost));
    EXPECT_EQ(graph->branches().size(), topics) << "no topic of its own";

    const SiteNode holder = addSiteNodeBeside(O, "https://news.example.com/held");
    auto healed = looseView("https://news.example.com/held");
    below->loader.setupURLObservation(healed);
    // The binding says which page the view holds, while the source set next names a node that does
    // not exist. The binding is what lets the view find its way back to `holder`.
    graph->bindWebView(*registry->getWebViewId(*healed), holder.pages[0].id, holder.id);
    registry->setSourceSiteNode(*healed, Uuid::random());
    healed->load(url("https://news.example.com/next"));
    scheduler.runUntilIdle();
    // The stale source was replaced, and the probe below starts from the same node, so what the
    // view reaches next is filed there.
    EXPECT_EQ(registry->getSourceSiteNode(*healed), holder.id);
    ASSERT_TRUE(registry->getProbe(*healed));
    EXPECT_EQ(registry->getProbe(*healed)->originSiteNodeId, holder.id);
}

// A reload the rules let run of the page the view shows files no new page; the
// navigation states hear of it. Any other load of the view runs under a probe.
TEST_F(NavigationFollowUpsTest, AReloadOfThePageOnShowRunsWithoutAProbeAndTheStatesHearOfIt) {
    const Uuid webViewId = *registry->getWebViewId(*shown);
    // The states hold a phase only for views they know, so the view is registered before any load.
    states.registerWebView(webViewId);
    below->loader.setupURLObservation(shown);
    // Asks the delegate's rules alone and loads nothing. The load is a separate step below, which
    // lets a row allow a reload of one address and then load another.
    const auto reload = [&](const std::string& address) {
        platform::NavigationAction action;
        action.url = url(address);
        action.type = platform::NavigationType::reload;
        std::optional<platform::NavigationPolicy> answer;
        delegate->decidePolicyForNavigationAction(*shown, action, [&](platform::NavigationPolicy p) { answer = p; });
        // The answer is compared right after the call, without running the scheduler, so the rules
        // have to reply at once.
        EXPECT_EQ(answer, platform::NavigationPolicy::allow);
    };
    const struct {
        const char* name;
        std::optional<std::string> reloaded;  // none: no reload asked for
        bool probed;
    } cases[] = {
        {"the page on show reloaded", "https://news.example.com/a", false},
        {"the same address loaded by the page", std::nullopt, true},
        {"another page of the node reloaded", "https://news.example.com/b", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Returns the view to the same start for each row: no probe, and page "a" finished
        // loading.
        registry->clearProbe(*shown);
        shown->finishLoad(url("https://news.example.com/a"));
        scheduler.runUntilIdle();
        // The third row allows a reload of "b" but the next line loads "a". The permission does
        // not match the load, so the load runs under a probe like any ordinary one.
        if (c.reloaded) reload(*c.reloaded);
        shown->load(url("https://news.example.com/a"));
        scheduler.runUntilIdle();
        EXPECT_EQ(registry->hasActiveProbe(*shown), c.probed);
        const auto phase = states.phase(webViewId);
        const auto* navigating = phase.as<WebViewNavState::Phase::UserNavigating>();
        // The two records must agree: the phase is a user's reload exactly when no probe is
        // running. A load under a probe is in another phase, or in this one without the reload
        // mark.
        EXPECT_EQ(navigating && navigating->isReload, !c.probed);
        // A probe left open in the states would carry over into the next row, so it is settled at
        // page "a".
        if (const auto probe = states.phase(webViewId).probe())
            states.transition(webViewId, NavigationEvent::probeSettled(*probe, url("https://news.example.com/a")));
    }
}

// The order is the window's own source, then the opener's, then the site node on show. In the
// table an empty `source` means that the window should still have what it began with, which is
// `ownSource` or nothing.
TEST_F(NavigationFollowUpsTest, AWindowAPageOpenedContinuesFromItsOpenersSiteNode) {
    const struct {
        const char* name;
        std::optional<Uuid> openerSource;
        std::optional<Uuid> ownSource;
        bool nodeOnShow;
        std::optional<Uuid> source;
    } cases[] = {
        {"the opener's", O.id, std::nullopt, true, O.id},
        {"its own, kept", O.id, Uuid::random(), true, std::nullopt},
        {"the site node on show", std::nullopt, std::nullopt, true, O.id},
        {"none", std::nullopt, std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set on every row because the last one removes the site node on show, leaving that window
        // no source at all.
        currentSiteNode = c.nodeOnShow ? findSiteNodeById(O.id) : std::nullopt;
        auto opener = looseView("https://opener.news.example.com/list");
        if (c.openerSource) registry->setSourceSiteNode(*opener, *c.openerSource);
        auto popup = looseView(std::nullopt);
        // The random id belongs to no node. It is kept all the same, so adopting a window does not
        // replace a source that is already there.
        if (c.ownSource) registry->setSourceSiteNode(*popup, *c.ownSource);
        followUps->adoptPopupWebView(popup, *opener, url("https://elsewhere.org/"));
        EXPECT_EQ(registry->getSourceSiteNode(*popup), c.source ? c.source : c.ownSource);
        // Observed in each case, with or without a source, so that the window's later loads are
        // noticed.
        EXPECT_TRUE(below->loader.isObserving(*popup));
        // Checked for the rows that end at `O`. The host is the opener's even in the row where the
        // opener had no source and the site node came from the page on show.
        if (c.source == O.id) {
            followUps->startProbeForNavigation(popup, url("https://elsewhere.org/"));
            EXPECT_EQ(registry->getProbe(*popup)->clickedFromHost, "opener.news.example.com");
        }
    }
}

// A window the user opens as a new window pins the page on show it came from, on its
// account; closing it before its page is filed takes that pin back and the window goes.
// A page the user had pinned stays pinned, and a script's sized window pins nothing.
TEST_F(NavigationFollowUpsTest, AWindowPinsThePageItWasOpenedFromUntilItClosesUnfiled) {
    const struct {
        const char* name;
        bool asNewWindow;
        bool pinnedByUser;
        bool pinnedWhileOpen;
    } cases[] = {
        {"a new window", true, false, true},
        {"a new window over a page the user pinned", true, true, true},
        {"a script's sized window", false, false, false},
    };
    const Uuid page = O.pages[0].id;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A toggle would undo a pin that is already right, so it is used only when the page's
        // state differs from what the row needs. This also clears what an earlier row left.
        if (findSiteNodeById(O.id)->pages[0].isPinned() != c.pinnedByUser) probes->pins.togglePagePinned(O.id, page);
        // Without an address, like a window that has just been created and has loaded nothing.
        auto popup = looseView(std::nullopt);
        followUps->adoptPopupWebView(popup, *shown, url("https://news.example.com/article"));
        // Read while the window is still registered; after it closes, the registry no longer knows
        // the id, but the last check needs it.
        const Uuid popupId = *registry->getWebViewId(*popup);
        const auto phase = states.phase(popupId);
        const auto* opening = phase.as<WebViewNavState::Phase::WindowOpenLoading>();
        ASSERT_TRUE(opening) << "the window's state opens it from its opener";
        EXPECT_EQ(opening->openerWebViewId, *registry->getWebViewId(*shown));
        // The pin is decided here and not at adoption, because only now is it known whether the
        // window is shown as a new window.
        followUps->popupShown(popup, c.asNewWindow);
        EXPECT_EQ(findSiteNodeById(O.id)->pages[0].isPinned(), c.pinnedWhileOpen);

        followUps->popupClosed(*popup);
        scheduler.runUntilIdle();
        // In the row with the user's own pin, closing the window must not remove it: only a pin
        // made on the window's account is taken back.
        EXPECT_EQ(findSiteNodeById(O.id)->pages[0].isPinned(), c.pinnedByUser) << "as it was before the window";
        EXPECT_FALSE(registry->getWebViewId(*popup)) << "the window went";
        EXPECT_FALSE(states.state(popupId)) << "and its navigation state";
    }
}

// A sign-in window: its page was filed when it settled, then it closes itself. What it
// filed is taken out again, and the pin made for it goes.
TEST_F(NavigationFollowUpsTest, AWindowThatClosesItselfAfterItsPageWasFiledLeavesNothingInTheMap) {
    // The count before the window opened is what the map must return to.
    const auto nodesBefore = liveNodes().size();
    auto popup = looseView(std::nullopt);
    followUps->adoptPopupWebView(popup, *shown, url("https://accounts.example/signin"));
    followUps->popupShown(popup, true);
    // Confirms that the pin was made, since otherwise its absence at the end would prove nothing.
    ASSERT_TRUE(findSiteNodeById(O.id)->pages[0].isPinned());
    // Its probe settled: a site node of its own under O, its page bound to the window.
    const SiteNode signin = addSiteNodeBeside(O, "https://accounts.example/signin");
    const Uuid popupId = *registry->getWebViewId(*popup);
    // Binding the page and setting the source are the traces a settled probe leaves on the window.
    // They are how closing it can find the site node it filed.
    graph->bindWebView(popupId, signin.pages[0].id, signin.id);
    registry->setSourceSiteNode(*popup, signin.id);
    ASSERT_EQ(liveNodes().size(), nodesBefore + 1);

    followUps->popupClosed(*popup);
    scheduler.runUntilIdle();
    EXPECT_EQ(liveNodes().size(), nodesBefore) << "nothing of the window is left in the map";
    // The node is gone from the lookup altogether, not just missing from the live ones.
    EXPECT_FALSE(findSiteNodeById(signin.id));
    EXPECT_FALSE(findSiteNodeById(O.id)->pages[0].isPinned());
    EXPECT_FALSE(registry->getWebViewId(*popup));
}

// The pin a window's filing made of its opener's page goes when the window's probe
// settles on another site than the one it was opened from.
TEST_F(NavigationFollowUpsTest, AWindowSettlingOnAnotherSiteTakesBackThePinsMadeForIt) {
    auto popup = looseView(std::nullopt);
    followUps->adoptPopupWebView(popup, *shown, url("https://other.org/share"));
    followUps->popupShown(popup, true);
    ASSERT_TRUE(findSiteNodeById(O.id)->pages[0].isPinned());
    // The signal is sent by hand, so this tests the reaction to it and not the settling that would
    // raise it.
    probes->navigator.settledOnAnotherSite().emit(*popup);
    EXPECT_FALSE(findSiteNodeById(O.id)->pages[0].isPinned());
    // The second signal finds no pin left on the window's account. If it toggled blindly, the page
    // would be pinned again.
    probes->navigator.settledOnAnotherSite().emit(*popup);  // taken back once
    EXPECT_FALSE(findSiteNodeById(O.id)->pages[0].isPinned());
}

// Covers first which addresses count as known, then what a click on a known one does to the pane,
// pins, visit count and topic order.
TEST_F(NavigationFollowUpsTest, AClickOnAPageTheMapHoldsSwitchesToItWithoutAProbe) {
    // The page visible in the target is another than the one the click leads to.
    const SiteNode other = addSiteNode("Docs", {"https://docs.other.org/intro", "https://docs.other.org/guide"});
    const Uuid otherTopic = topicOf(other.id);
    // The page on this second map shows that a lookup is limited to the open map, even though both
    // maps share one graph.
    const auto elsewhereMap = insertMap("Elsewhere");
    Page elsewherePage(url("https://elsewhere.net/"), "Elsewhere");
    SiteNode elsewhere({elsewherePage});
    Branch elsewhereTopic("Elsewhere map", elsewhereMap, 0, 0.0);
    elsewhereTopic.siteNodes = {elsewhere};
    // Added through the graph's own edit call, then the scheduler runs, so that whatever follows a
    // change has finished before the lookups.
    graph->editBranches([&](std::vector<Branch>& list) { list.push_back(elsewhereTopic); });
    scheduler.runUntilIdle();

    // Lookups the rules read: live pages of the current map only.
    const struct {
        const char* address;
        bool known;
    } cases[] = {
        {"https://docs.other.org/guide", true},
        {"https://docs.other.org/guide#part-2", true},
        {"https://docs.other.org/other", false},
        {"https://elsewhere.net/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // The fragment is ignored when comparing, so "guide#part-2" finds "guide". A page on the
        // same site that was never filed is unknown, as is the one on the other map.
        EXPECT_EQ(followUps->knownPageInCurrentMap(url(c.address)).has_value(), c.known);
    }

    const auto touchedBefore = topic(otherTopic).lastInteractedAt;
    const auto maturityBefore = maturityOf(other.id);
    // Moves the manual clock, so that a new interaction date is bound to differ from the one just
    // read.
    scheduler.advance(5);
    EXPECT_EQ(click(shown, "https://docs.other.org/guide"), platform::NavigationPolicy::cancel);
    EXPECT_FALSE(probeWebView.get());
    ASSERT_TRUE(currentSiteNode.get());
    EXPECT_EQ(currentSiteNode.get()->id, other.id);
    EXPECT_EQ(servedOnScreen(), std::optional<Uuid>(other.id));
    // The guide is the page clicked, not the introduction that the target site node was showing,
    // so switching also changes the page within the node.
    EXPECT_EQ(addressOnScreen(), std::optional<std::string>("https://docs.other.org/guide"));
    // The introduction, the node's first page, was displaced by the guide and is kept as a pin
    // rather than lost.
    EXPECT_EQ(pinnedPagesOf(other.id), std::vector<Uuid>{other.pages[0].id}) << "the page shown there stays as a pin";
    EXPECT_EQ(maturityOf(other.id), maturityBefore + 1) << "the click counts as a visit to the target";
    // The three are `O`, "Docs" and the node on the other map, all present before the click.
    EXPECT_EQ(liveNodes().size(), 3u) << "nothing new is filed";
    EXPECT_NE(topic(otherTopic).lastInteractedAt, touchedBefore) << "the target's topic comes to the front";
}

TEST_F(NavigationFollowUpsTest, ALinkToAnotherPageOfTheSameSiteNodeSwitchesUnlessItIsThePageOnShow) {
    // Asks about the view's own site node only, so the answer is another of its pages or nothing.
    const auto other = followUps->otherPageInOriginSiteNode(*shown, url("https://news.example.com/b"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->pageId, O.pages[1].id);
    EXPECT_FALSE(followUps->otherPageInOriginSiteNode(*shown, url("https://news.example.com/a")))
        << "the page bound to this web view is followed in place";
    // An address the node does not hold gives nothing either, and the click would then be an
    // ordinary one within the site.
    EXPECT_FALSE(followUps->otherPageInOriginSiteNode(*shown, url("https://news.example.com/new")));

    const auto maturityBefore = maturityOf(O.id);
    // Cancelled because the switch itself brings up the page; letting the load run too would fetch
    // it in place.
    EXPECT_EQ(click(shown, "https://news.example.com/b"), platform::NavigationPolicy::cancel);
    ASSERT_TRUE(currentSiteNode.get());
    EXPECT_EQ(currentSiteNode.get()->id, O.id);
    EXPECT_EQ(servedOnScreen(), std::optional<Uuid>(O.id));
    EXPECT_EQ(addressOnScreen(), std::optional<std::string>("https://news.example.com/b"));
    EXPECT_TRUE(pinnedPagesOf(O.id).empty()) << "within its own site node no pin is kept";
    // The count measures returns to a site node from elsewhere, so moving between two of its pages
    // leaves it alone.
    EXPECT_EQ(maturityOf(O.id), maturityBefore) << "no visit is counted within the site node";
    EXPECT_EQ(liveNodes().size(), 1u);
}

TEST_F(NavigationFollowUpsTest, AKnownPageThatWentAwaySinceTheRulesLookedIsFollowedAsANewProbe) {
    const SiteNode other = addSiteNode("Docs", {"https://docs.other.org/guide"});
    // Built by hand to hold on to what the rules would have found before the topic was closed.
    const NavigationFollowUps::KnownPage known{other.pages[0].id, other.id, other.pages[0].url};
    graph->closeBranch(topicOf(other.id));
    const auto onScreen = addressOnScreen();
    // The node is looked up again at this point and is no longer live, so the follow-ups open a
    // probe at the address carried in `known`.
    followUps->activateKnownPageFromClick(known, shown);
    EXPECT_EQ(currentSiteNode.get()->id, O.id) << "the page on show stays";
    EXPECT_EQ(servedOnScreen(), std::optional<Uuid>(O.id));
    // The page on screen was not touched: the fallback loads in a view of its own.
    EXPECT_EQ(addressOnScreen(), onScreen);
    const auto probe = probeView();
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->loadedUrls, std::vector<std::string>{"https://docs.other.org/guide"});
}

TEST_F(NavigationFollowUpsTest, AProbeSettledAtThePageOnShowIsFiledBeforeTheClickWithinTheSiteGoesOn) {
    // The web view shows a page it reached under a probe that has not settled yet.
    ProbeNavigationInfo info;
    info.originSiteNodeId = O.id;
    info.originBranchId = readingTopic;
    info.clickedFromHost = "news.example.com";
    info.initialClickURL = url("https://news.example.com/c");
    // The chain begins with the address that was clicked; no redirect has been followed yet.
    info.redirectChain = {info.initialClickURL};
    info.startTime = Date::now();
    registry->startProbe(*shown, info);
    // The view now shows exactly the address its probe was started for, which is what makes the
    // probe count as settled when the next click comes.
    shown->setUrl(url("https://news.example.com/c"));

    const auto visits = storedVisits();
    // Allowed, as the link stays within the site and leads to no page the node already holds, so
    // it loads in the same view.
    EXPECT_EQ(click(shown, "https://news.example.com/d"), platform::NavigationPolicy::allow);
    // Filing has to come before the new probe, which takes the old one's place in the registry.
    // Otherwise page "c" would be missing from the history.
    EXPECT_EQ(storedVisits(), visits + 1) << "the probe at the page on show is filed first";
    ASSERT_TRUE(history->currentEntry());
    EXPECT_EQ(history->currentEntry()->url, url("https://news.example.com/c"));
    // The visit is recorded under the site node the probe began from, not under a new one.
    EXPECT_EQ(history->currentEntry()->siteNodeId, O.id);
    const auto next = registry->getProbe(*shown);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->initialClickURL.absoluteString(), "https://news.example.com/d");
    EXPECT_EQ(next->originSiteNodeId, O.id);
    EXPECT_EQ(next->clickedFromHost, "news.example.com");
    // The view that was on screen now also serves as the pane's probe view, since the navigation
    // goes on in place.
    EXPECT_EQ(probeWebView.get(), shown);

    // Without a settled probe the click goes on under its probe at once.
    followUps->startInPlaceProbe(shown, url("https://news.example.com/e"));
    // The view still shows "c" while its probe is for "d", so there is no settled page to file and
    // the probe is simply replaced.
    EXPECT_EQ(storedVisits(), visits + 1) << "nothing more is filed";
    EXPECT_EQ(registry->getProbe(*shown)->initialClickURL.absoluteString(), "https://news.example.com/e");
}

TEST_F(NavigationFollowUpsTest, ARedirectOutOfAProbeGoesOnInANewProbeAndTheViewLeftBehindGoes) {
    const struct {
        const char* name;
        bool earlyPromoted;
        bool onScreen;
    } cases[] = {
        {"a probe", false, false},
        {"an early-promoted probe", true, false},
        {"the web view on screen", false, true},
    };
    // Numbers the addresses: the first row uses "go/1" and lands on "/1", the second "go/2" and
    // "/2", so that no row meets a view or node of an earlier one.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Url hopURL = url("https://hop.example.net/go/" + std::to_string(++n));
        // Filed in each row, also where no early promotion is claimed, to show that only the flag
        // in the probe lets it be removed.
        const SiteNode hop = addSiteNodeBeside(O, hopURL.absoluteString());
        // A probe web view of the pool that the early promotion filed under the hop.
        auto hopView = std::dynamic_pointer_cast<test::FakeWebView>(registry->getOrCreateWebView(hopURL, std::nullopt).webView);
        ASSERT_TRUE(hopView);
        // The pool must regard it as a probe's view, because only such a view is disposed of when
        // it is left behind.
        ASSERT_TRUE(registry->isProbeWebView(*hopView));
        hopView->setUrl(hopURL);
        registry->setSourceSiteNode(*hopView, hop.id);
        // An active view is what the user is looking at, so it has to survive the redirect.
        if (c.onScreen) registry->setWebViewActive(*hopView, WebViewRegistry::DisplacedWebViewDisposition::keep);
        below->loader.setupURLObservation(hopView);

        ProbeNavigationInfo cancelled;
        // The probe came from `O`, while the view's source is the hop. The new probe is expected
        // to continue from `O`, so a removed hop never becomes an origin.
        cancelled.originSiteNodeId = O.id;
        cancelled.originBranchId = readingTopic;
        cancelled.initialClickURL = hopURL;
        cancelled.earlyPromoted = c.earlyPromoted;
        cancelled.isNewSearch = true;
        cancelled.spawnedByPageGesture = true;
        // Each case lands on a page of its own (the pool keeps a probe's web view per address).
        const std::string landing = "https://landing.example.org/" + std::to_string(n);
        followUps->reprobeInterceptedRedirect(hopView, url(landing), cancelled);

        // Only the second row has the flag, so only there is the hop's site node gone.
        EXPECT_EQ(findSiteNodeById(hop.id).has_value(), !c.earlyPromoted)
            << "the hop an early promotion filed goes; one nobody filed is not touched";
        const auto probe = probeView();
        ASSERT_TRUE(probe);
        ASSERT_NE(probe, hopView);
        EXPECT_EQ(probe->loadedUrls, std::vector<std::string>{landing});
        const auto info = registry->getProbe(*probe).value();
        EXPECT_EQ(info.initialClickURL.absoluteString(), landing);
        EXPECT_EQ(info.originSiteNodeId, O.id);
        EXPECT_EQ(info.originBranchId, readingTopic);
        // The host is that of the page that redirected, not of the site node the chain started
        // from.
        EXPECT_EQ(info.clickedFromHost, "hop.example.net");
        EXPECT_TRUE(info.isAutoRedirect);
        // This and the click's gesture are carried over from the interrupted probe, as the
        // redirect continues the same journey. The early promotion is not, because nothing has
        // been filed for the new address.
        EXPECT_TRUE(info.isNewSearch);
        EXPECT_TRUE(info.spawnedByPageGesture);
        EXPECT_FALSE(info.earlyPromoted);
        EXPECT_EQ(registry->getSourceSiteNode(*probe), O.id);
        EXPECT_EQ(registry->getWebViewId(*hopView).has_value(), c.onScreen) << "a probe left behind is disposed of";
        // Observation ends together with the view; the one on screen goes on being watched.
        EXPECT_EQ(below->loader.isObserving(*hopView), c.onScreen);
    }
}

TEST_F(NavigationFollowUpsTest, AFiledPagesScriptRedirectToAnotherSiteOpensAProbeFromThatSiteNode) {
    // Remembered so that the last check can compare the pane before and after, whatever it held.
    const auto displayed = probeWebView.get();
    followUps->reprobeSettledRedirect(shown, url("https://login.other.org/"));
    std::shared_ptr<test::FakeWebView> probe;
    // The pane does not show this probe, so `probeView` cannot find it. The engine's list of
    // created views is searched instead; its entries are weak, so views already gone are skipped.
    for (const auto& made : engine->made)
        if (auto webView = made.lock(); webView && registry->hasActiveProbe(*webView)) probe = webView;
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->loadedUrls, std::vector<std::string>{"https://login.other.org/"});
    const auto info = registry->getProbe(*probe).value();
    EXPECT_EQ(info.originSiteNodeId, O.id);
    // A filed page has no probe of its own to continue, so the origin is taken from the view's
    // site node and its topic.
    EXPECT_EQ(info.originBranchId, readingTopic);
    EXPECT_EQ(info.clickedFromHost, "news.example.com");
    EXPECT_TRUE(info.isAutoRedirect);
    EXPECT_EQ(registry->getSourceSiteNode(*probe), O.id);
    EXPECT_EQ(probeWebView.get(), displayed) << "the page pane keeps what it showed";

    // A web view filed under no site node opens nothing.
    const auto made = engine->made.size();
    followUps->reprobeSettledRedirect(looseView("https://free.example/"), url("https://login.other.org/"));
    // The count was read before the call and the loose view is created as its argument, which
    // explains the one extra.
    EXPECT_EQ(engine->made.size(), made + 1) << "only the loose view itself";
}

TEST_F(NavigationFollowUpsTest, AMiddleClickLoadsTheLinkInTheBackgroundUnlessItIsThePageItself) {
    const auto made = engine->made.size();
    EXPECT_EQ(click(shown, "https://other.org/later", 2), platform::NavigationPolicy::cancel);
    // The address differs from the page on show only by its fragment, so it is treated as the page
    // itself.
    followUps->makeDelegateFollowUps().openURLInBackground(url("https://news.example.com/a#top"), *shown);
    ASSERT_EQ(engine->made.size(), made + 1) << "one web view, for the link";
    const auto background = engine->made.back().lock();
    ASSERT_TRUE(background);
    const auto node = findSiteNodeById(O.id);
    // Two pages from SetUp plus the link clicked with the middle button.
    ASSERT_EQ(node->pages.size(), 3u) << "the page itself opens nothing";
    const Page& later = node->pages.back();
    EXPECT_EQ(later.url.absoluteString(), "https://other.org/later");
    EXPECT_TRUE(later.isPinned()) << "a pin of the site node on screen";
    // The registry ties the view to its page while the load is under way, and the pins list the
    // same page as pending. Both must name it, so that a finished or failed load can settle the
    // right pin.
    EXPECT_EQ(registry->pendingPinPageId(*background), std::optional<Uuid>(later.id));
    EXPECT_EQ(probes->pins.pending().pendingPinPageIds.get(), std::set<Uuid>{later.id});
    EXPECT_EQ(registry->getActiveWebView(), shown) << "the page on screen stays";
    EXPECT_FALSE(probeWebView.get());
}

TEST_F(NavigationFollowUpsTest, TheDelegatesFollowUpsDoNothingOnceTheFollowUpsAreGone) {
    // A set of callbacks that outlives the follow-ups in the second half of this test. Calls made
    // after the reset must find them gone and do nothing, instead of reaching a destroyed object.
    auto follow = followUps->makeDelegateFollowUps();
    follow.openURLInBackground(url("https://other.org/later"), *shown);
    const auto background = engine->made.back().lock();
    ASSERT_TRUE(background);
    const auto pending = registry->pendingPinPageId(*background);
    // The id is needed later, when the failed load has to settle exactly this pin.
    ASSERT_TRUE(pending) << "a link opened in the background is a pending pin";
    EXPECT_EQ(follow.siteNodeURL(O.id), std::optional<Url>(O.pages[0].url));
    EXPECT_TRUE(follow.findPageInCurrentMap(url("https://news.example.com/b")));
    EXPECT_TRUE(follow.findOtherPageInOriginSiteNode(*shown, url("https://news.example.com/b")));
    // This first half shows that each callback works while the follow-ups live; otherwise, the
    // silence after the reset would prove little.
    follow.formSubmitted(*shown);
    follow.newSearchFailed(*shown, "Website cannot be found");
    follow.pendingPinLoadFailed(*background);
    const auto summary = summaryDocumentView();
    follow.topicSummaryAction(publishTopic(), *summary);
    // A noted form is carried up only when the loads it led to have finished, so the end of that
    // chain is reported by hand.
    upkeep().formSubmits().formChainFinished(*shown);
    EXPECT_TRUE(upkeep().formSubmits().hasPendingPropagation(readingTopic)) << "the form was noted";
    EXPECT_EQ(newSearchProbeError.get(), std::optional<std::string>("Website cannot be found"));
    EXPECT_TRUE(probes->pins.pending().pendingPinPageIds.get().empty()) << "the failed load settles the pin";
    EXPECT_EQ(pinnedPagesOf(O.id), std::vector<Uuid>{*pending}) << "the pin stays, cold";
    EXPECT_TRUE(upkeep().summaries().pendingPublish.get()) << "the summary document's button was heard";
    // The request for the user's yes is withdrawn and the form's delay is run out, so that neither
    // is still pending when the second half checks that nothing new appears.
    upkeep().summaries().cancelPendingPublish();
    scheduler.advance(FormSubmitPropagation::kDelaySeconds);
    scheduler.runUntilIdle();

    // Only the follow-ups go. The delegate, upkeep and registry stay, so any effect below would be
    // visible in them.
    followUps.reset();
    const auto made = engine->made.size();
    const auto onScreen = addressOnScreen();
    // The lookups answer with nothing, although the site node and its pages are still in the
    // graph.
    EXPECT_FALSE(follow.siteNodeURL(O.id));
    EXPECT_FALSE(follow.findPageInCurrentMap(url("https://news.example.com/b")));
    EXPECT_FALSE(follow.findOtherPageInOriginSiteNode(*shown, url("https://news.example.com/b")));
    follow.loadCrossDomainClickInProbe(url("https://other.org/"), *shown);
    // The page exists and a live call would switch to it, which is why the site node, active view
    // and address are all compared below.
    follow.activateExistingPage({O.pages[1].id, O.id, O.pages[1].url}, *shown);
    follow.reprobeSettledRedirect(*shown, url("https://other.org/"));
    follow.formSubmitted(*shown);
    follow.topicSummaryAction(publishTopic(), *summary);
    follow.openURLInBackground(url("https://other.org/"), *shown);
    // The chain ends again, but with no form noted before it, so nothing is scheduled.
    upkeep().formSubmits().formChainFinished(*shown);
    EXPECT_FALSE(upkeep().formSubmits().hasPendingPropagation(readingTopic)) << "no form is noted";
    EXPECT_FALSE(upkeep().summaries().pendingPublish.get()) << "no button is heard";
    EXPECT_EQ(engine->made.size(), made);
    EXPECT_FALSE(probeWebView.get());
    EXPECT_EQ(currentSiteNode.get()->id, O.id) << "no page is shown";
    EXPECT_EQ(registry->getActiveWebView(), shown);
    EXPECT_EQ(addressOnScreen(), onScreen);
    // The third page is the link opened before the reset; the call after it added none.
    EXPECT_EQ(findSiteNodeById(O.id)->pages.size(), 3u) << "no link opens in the background";
}

// What a page hands on beyond navigation reaches the parts that carry it out: a form
// submitted in a filed page is noted by topic upkeep (its site node's content climbs
// once the loads it led to finish), a summary document's button asks upkeep's summaries
// and an agent page's toolbar button asks the agent pages, each for the user's yes.
TEST_F(NavigationFollowUpsTest, FormsAndTheProgramsDocumentsButtonsReachTopicUpkeepAndTheAgentPages) {
    auto follow = followUps->makeDelegateFollowUps();
    auto& forms = upkeep().formSubmits();
    // Run before any form is sent, as the baseline: a finished load on its own must not start the
    // climb.
    forms.formChainFinished(*shown);
    EXPECT_FALSE(forms.hasPendingPropagation(readingTopic)) << "a load with no form carries nothing up";
    follow.formSubmitted(*shown);
    // The same call as above now has an effect, because a form was noted for this view in between.
    forms.formChainFinished(*shown);
    EXPECT_TRUE(forms.hasPendingPropagation(readingTopic));
    // Counted before the delay runs out, so that the refinement requested by the climb stands out
    // from earlier ones.
    const auto refinements = probes->pinsBelow.upkeep.heard.refinements.size();
    // Moves the clock by exactly the propagation delay. Until then the content waits as pending.
    scheduler.advance(FormSubmitPropagation::kDelaySeconds);
    scheduler.runUntilIdle();
    EXPECT_EQ(probes->pinsBelow.upkeep.heard.refinements.size(), refinements + 1) << "the content climbed";

    const auto summary = summaryDocumentView();
    follow.topicSummaryAction(publishTopic(), *summary);
    const auto publish = upkeep().summaries().pendingPublish.get();
    ASSERT_TRUE(publish);
    EXPECT_EQ(publish->branchId, readingTopic);
    // The kind of request is read from the message's "action", so "publish" must not arrive as its
    // opposite.
    EXPECT_FALSE(publish->unpublish);
    EXPECT_EQ(publish->topicName, "Reading");

    // A random id will do: the request is only put forward for the user's yes, and here it is
    // given the general name "this page".
    const Uuid agentPage = Uuid::random();
    const auto agentView = looseView(OmbrelDocURL::agentPageURL(agentPage).absoluteString());
    // The view shows the address of the same agent page that the message names.
    follow.agentPageAction(nlohmann::json{{"action", "unpublish"}, {"pageId", agentPage.toString()}}, *agentView);
    EXPECT_EQ(agentPages->pendingAction.get(),
              std::optional<AgentPages::PendingAction>(
                  AgentPages::PendingAction{AgentPages::PendingAction::Kind::unpublish, agentPage, "this page"}));
    // The publish request is still waiting with its own topic, so the agent page's button neither
    // replaced nor cancelled it.
    EXPECT_EQ(upkeep().summaries().pendingPublish.get()->branchId, readingTopic) << "each asks its own part";
}
