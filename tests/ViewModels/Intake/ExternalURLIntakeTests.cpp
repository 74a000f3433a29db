// The intake of addresses from outside over the real parts below it, as the browser view
// model assembles them: which addresses it takes, the settle poll of its probe and the
// filing of what the probe settled at, the in-place visit of the site on show, the
// queue, the map it files into, and what becomes of a probe that outlives its time,
// over a real graph, web view pool of fake web views and database on the manual clock.

#include "ViewModels/Intake/ExternalURLIntake.h"

#include "Database/MapRepository.h"
#include "Models/SettingsManager.h"
#include "Services/Webviews/BrowserWebViewDelegate.h"
#include "Services/Webviews/WebViewEntry.h"
#include "ViewModels/FollowUps/NavigationFollowUps.h"
#include "ViewModels/BrowserViewModelFixture.h"

#include <algorithm>

using namespace ombrel;

namespace {

/// The default map and "Work" (a store id each), the default map on show.
class ExternalURLIntakeTest : public test::BrowserViewModelTest {
public:
    using BrowserViewModelTest::registry;
    using BrowserViewModelTest::viewModel;
    void SetUp() override {
        BrowserViewModelTest::SetUp();
        launch();
        viewModel.reset();
        Map work;
        work.name = "Work";
        work.dataStoreId = Uuid::random();
        workId = db::MapRepository(*database).insert(work);
        launch();
        chooseMap(Map::kDefaultMapId);
        intake = &viewModel->externalURLs();
        // The map switches the intake makes (the user's own are made by the test).
        switches = graph().currentMapId.changed().connect([this](std::int64_t id) {
            if (!userSwitching) mapSwitches.push_back(id);
        });
    }
    void TearDown() override {
        switches.disconnect();
        viewModel->probeWebView = nullptr;
        BrowserViewModelTest::TearDown();
    }

    static Url url(const std::string& text) { return *Url::parse(text); }

    /// The clock moves on, every timer on the way running at its own time.
    void run(double seconds) {
        scheduler.advance(seconds);
        scheduler.runUntilIdle();
    }
    /// The user shows another map.
    void chooseMap(std::int64_t mapId) {
        userSwitching = true;
        graph().switchToMap(mapId);
        scheduler.runUntilIdle();
        userSwitching = false;
    }
    std::optional<Uuid> storeIdOf(std::int64_t mapId) { return db::MapRepository(*database).findById(mapId)->dataStoreId; }

    /// The probe web view the intake loads in.
    std::shared_ptr<test::FakeWebView> probe() {
        return std::dynamic_pointer_cast<test::FakeWebView>(viewModel->probeWebView.get());
    }

    /// The engine loads the page to its end at `address`, without its probe settling.
    void loads(const std::shared_ptr<test::FakeWebView>& view, const std::string& address) {
        ASSERT_TRUE(view);
        view->setUrl(url(address));
        view->finishLoad(url(address));
    }
    /// The page loads and its probe settles there (the finished-load handler's work).
    void lands(const std::shared_ptr<test::FakeWebView>& view, const std::string& address) {
        loads(view, address);
        registry->settleProbe(*view, url(address));
    }

    Uuid topicOf(const Uuid& siteNodeId) { return graph().branches()[branchIndexOf(siteNodeId)].id; }
    const Branch& topic(const Uuid& siteNodeId) { return graph().branches()[branchIndexOf(siteNodeId)]; }
    /// The page of the site node bound to the web view (none: a nil id).
    Uuid boundPageOf(const Uuid& siteNodeId, const Uuid& webViewId) {
        for (const auto& branch : graph().branches())
            for (const auto& node : branch.siteNodes)
                if (node.id == siteNodeId)
                    for (const auto& page : node.pages)
                        if (page.boundWebViewId == webViewId) return page.id;
        return Uuid();
    }
    /// The live topics of every map.
    std::size_t topics() {
        std::size_t count = 0;
        for (const auto& branch : graph().branches()) count += branch.isLive() ? 1 : 0;
        return count;
    }
    /// The visits the ledger of the default map holds, as stored.
    int visitsStored() { return ledgerRows(); }

    std::vector<SiteNode> liveNodes(std::optional<std::int64_t> mapId = std::nullopt) {
        std::vector<SiteNode> nodes;
        for (const auto& branch : graph().branches())
            if (branch.isLive() && (!mapId || branch.mapId == *mapId))
                for (const auto& n : branch.siteNodes)
                    if (n.isLive()) nodes.push_back(n);
        return nodes;
    }

    ExternalURLIntake* intake = nullptr;
    std::int64_t workId = 0;
    std::vector<std::int64_t> mapSwitches;
    bool userSwitching = false;
    sigc::connection switches;
};

}  // namespace

TEST_F(ExternalURLIntakeTest, OnlyWebPagesAndFilesAreTakenFromOutside) {
    const struct {
        const char* address;
        bool taken;
    } cases[] = {
        {"https://example.org/a", true},   {"http://127.0.0.1:8080/", true},
        {"file:///home/me/page.html", true}, {"javascript:alert(1)", false},
        {"data:text/html,hi", false},      {"ftp://example.org/file", false},
        {"mailto:me@example.org", false},  {"ombrel://share/abc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(ExternalURLIntake::accepts(url(c.address)), c.taken);
    }
    const auto madeBefore = engine->made.size();
    for (const char* refused : {"javascript:alert(1)", "data:text/html,hi", "ftp://example.org/file"}) {
        intake->open(url(refused));
        run(0.2);
        EXPECT_FALSE(viewModel->probeWebView.get()) << refused;
        EXPECT_FALSE(intake->isProbing.get()) << refused;
        EXPECT_EQ(engine->made.size(), madeBefore) << refused;
    }
}

TEST_F(ExternalURLIntakeTest, ANewAddressBecomesATopicAndAKnownOneAVisitOfItsPage) {
    intake->open(url("https://fresh.example.org/start"));
    run(0.2);
    EXPECT_TRUE(intake->isProbing.get());
    auto view = probe();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->loadedUrls, std::vector<std::string>{"https://fresh.example.org/start"});
    const auto started = registry->getProbe(*view);
    ASSERT_TRUE(started);
    EXPECT_TRUE(started->isExternalURLProbe);
    EXPECT_TRUE(started->isNewSearch);
    run(3.0);
    EXPECT_TRUE(intake->isProbing.get()) << "nothing is filed before the probe settles";
    EXPECT_TRUE(liveNodes().empty());

    view->setTitle("Fresh start");
    lands(view, "https://fresh.example.org/start");
    run(1.0);
    auto nodes = liveNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].url().absoluteString(), "https://fresh.example.org/start");
    EXPECT_EQ(topics(), 1u);
    EXPECT_FALSE(registry->hasActiveProbe(*view)) << "the settled probe is taken";
    EXPECT_EQ(registry->getSiteNodeIdForWebView(*view), nodes[0].id);
    EXPECT_EQ(registry->getActiveWebView(), view);
    EXPECT_EQ(visitsStored(), 1);
    ASSERT_TRUE(ledger().getCurrentEntry(1));
    EXPECT_EQ(ledger().getCurrentEntry(1)->siteNodeId, nodes[0].id);
    EXPECT_NE(topic(nodes[0].id).name, "Loading...") << "the new topic is named from its page";
    EXPECT_EQ(nodes[0].pages[0].title, "Fresh start");
    EXPECT_FALSE(intake->isProbing.get());
    EXPECT_FALSE(viewModel->probeWebView.get());

    // The same address again is a further visit of that page, in a topic of its own no more.
    viewModel->currentSiteNode.set(std::nullopt);
    // The ledger has moved on meanwhile (to another address of the site).
    run(1.0);
    viewModel->history().push(url("https://fresh.example.org/elsewhere"), nodes[0].id, Uuid::random(), false);
    ASSERT_EQ(visitsStored(), 2);
    int changes = 0;
    auto counting = viewModel->objectWillChange().connect([&] { ++changes; });
    intake->open(url("https://fresh.example.org/start"));
    run(0.2);
    auto again = probe();
    lands(again, "https://fresh.example.org/start");
    run(1.0);
    nodes = liveNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].activePages().size(), 1u);
    EXPECT_EQ(topics(), 1u);
    ASSERT_TRUE(viewModel->currentSiteNode.get());
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, nodes[0].id);
    EXPECT_EQ(viewModel->scrollToSiteNodeId.get(), nodes[0].id);
    EXPECT_EQ(viewModel->findSiteNodeById(nodes[0].id)->lastViewedPageId, nodes[0].pages[0].id);
    EXPECT_EQ(visitsStored(), 3);
    EXPECT_EQ(currentLedgerPage(), nodes[0].pages[0].id);
    const auto boundId = registry->getWebViewId(*again);
    ASSERT_TRUE(boundId);
    EXPECT_EQ(boundPageOf(nodes[0].id, *boundId), nodes[0].pages[0].id) << "the probe's web view shows the page now";
    EXPECT_EQ(registry->getActiveWebView(), again);
    counting.disconnect();
    EXPECT_GE(changes, 1) << "the page pane is told";
    EXPECT_FALSE(intake->isProbing.get());
    EXPECT_FALSE(viewModel->probeWebView.get());
}

// A link given at launch can settle while a large map is still being read in the
// background: it is filed once the map is in, as a visit of the page the map holds,
// not as a second topic made before the load.
TEST_F(ExternalURLIntakeTest, AnAddressThatSettlesBeforeTheMapIsInIsFiledOnceTheMapIs) {
    const SiteNode known = addSiteNode("Known", {"https://known.example.org/page"});
    graph().isLoaded.set(false);  // the background load is still taking the topics in
    intake->open(url("https://known.example.org/page"));
    run(0.2);
    lands(probe(), "https://known.example.org/page");
    run(3.0);
    EXPECT_TRUE(intake->isProbing.get()) << "filed before the map was in";
    EXPECT_FALSE(viewModel->currentSiteNode.get());

    graph().isLoaded.set(true);
    run(1.0);
    const auto nodes = liveNodes();
    ASSERT_EQ(nodes.size(), 1u) << "a second topic for a page the map holds";
    EXPECT_EQ(nodes[0].activePages().size(), 1u);
    EXPECT_EQ(topics(), 1u);
    ASSERT_TRUE(viewModel->currentSiteNode.get());
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, known.id);
    EXPECT_FALSE(intake->isProbing.get());
}

// While the map is read the page the link settled at can go on by itself (a script
// moving to the next page of its site): once the map is in, the page it settled at is
// filed and the page the web view went on to is a visit of that site, as it would
// have been had the map been in all along (the script's move then comes after the
// filing).
TEST_F(ExternalURLIntakeTest, APageThatGoesOnByItselfWhileTheMapIsReadIsFiledAndItsNextPageVisited) {
    const SiteNode known = addSiteNode("Known", {"https://known.example.net/second"});
    // The engine asks the navigation rules before the page's script moves it on.
    BrowserWebViewDelegate::Environment environment;
    environment.registry = registry.get();
    const auto rules = std::make_shared<BrowserWebViewDelegate>(std::move(environment));
    viewModel->followUps().connect(*rules);

    const struct {
        const char* site;
        bool inTheMap;
    } cases[] = {{"https://fresh.example.org", false}, {"https://known.example.net", true}};
    int visits = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        const std::string site = c.site;
        const auto nodesBefore = liveNodes().size();
        graph().isLoaded.set(false);
        intake->open(url(site + "/second"));
        run(0.2);
        const auto view = probe();
        ASSERT_TRUE(view);
        lands(view, site + "/second");
        run(3.0);
        ASSERT_TRUE(intake->isProbing.get());

        platform::NavigationAction script;
        script.url = url(site + "/third");
        std::optional<platform::NavigationPolicy> answer;
        rules->decidePolicyForNavigationAction(*view, script, [&](platform::NavigationPolicy p) { answer = p; });
        ASSERT_EQ(answer, platform::NavigationPolicy::allow);
        view->load(script.url);
        view->finishLoad(script.url);
        run(5.0);
        EXPECT_EQ(liveNodes().size(), nodesBefore) << "filed before the map was in";

        graph().isLoaded.set(true);
        run(5.0);
        EXPECT_FALSE(intake->isProbing.get());
        ASSERT_EQ(liveNodes().size(), c.inTheMap ? nodesBefore : nodesBefore + 1);
        const auto entry = ledger().getCurrentEntry(1);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->url.absoluteString(), site + "/third") << "the page it went on to is a visit of the site";
        const auto filed = viewModel->findSiteNodeById(entry->siteNodeId);
        ASSERT_TRUE(filed);
        EXPECT_EQ(filed->url().absoluteString(), site + "/second") << "filed where it settled";
        if (c.inTheMap) {
            EXPECT_EQ(filed->id, known.id);
        }
        visits += 2;
        EXPECT_EQ(visitsStored(), visits);
        viewModel->probeWebView = nullptr;
    }
}

TEST_F(ExternalURLIntakeTest, AnAddressThatComesInDuringAnIntakeWaitsItsTurn) {
    intake->open(url("https://first.example.org/"));
    run(0.2);
    auto first = probe();
    ASSERT_TRUE(first);
    intake->open(url("https://second.example.net/"));
    run(0.2);
    EXPECT_EQ(intake->queuedCount(), 1u);
    EXPECT_EQ(probe(), first) << "the waiting address loads nothing yet";
    // The queue is bounded: what comes in beyond it is dropped.
    for (std::size_t i = 1; i <= ExternalURLIntake::kMaxQueued; ++i)
        intake->open(url("https://more" + std::to_string(i) + ".example.com/"));
    EXPECT_EQ(intake->queuedCount(), ExternalURLIntake::kMaxQueued);

    lands(first, "https://first.example.org/");
    run(1.0);
    auto second = probe();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->loadedUrls, std::vector<std::string>{"https://second.example.net/"});
    EXPECT_EQ(intake->queuedCount(), ExternalURLIntake::kMaxQueued - 1);
    lands(second, "https://second.example.net/");
    run(1.0);
    const auto nodes = liveNodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[1].url().absoluteString(), "https://second.example.net/");
    auto third = probe();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->loadedUrls, std::vector<std::string>{"https://more1.example.com/"}) << "in the order they came";
    EXPECT_EQ(intake->queuedCount(), ExternalURLIntake::kMaxQueued - 2);
}

// An address of the site on show is visited in place: the page on show is pinned first,
// and the probe, clicked from that site node, stays in the foreground until it is filed,
// the page pane moves on, or twelve seconds have passed.
TEST_F(ExternalURLIntakeTest, AnAddressOfTheSiteOnShowIsAnInPlaceVisitUntilItsProbeEnds) {
    const struct {
        const char* name;
        std::function<void(ExternalURLIntakeTest&, const std::shared_ptr<test::FakeWebView>&)> end;
        double before;
    } cases[] = {
        {"its probe is filed", [](auto& t, const auto& view) { t.registry->clearProbe(*view); }, 1.0},
        {"the page pane moves on", [](auto& t, const auto&) { t.viewModel->probeWebView = nullptr; }, 1.0},
        {"it never settles", [](auto& t, const auto&) { t.run(0.5); }, 11.5},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SiteNode news = addSiteNode(std::string("News ") + c.name, {"https://news.example.org/a"});
        viewModel->currentSiteNode = news;
        intake->open(url("https://www.news.example.org/b" + std::to_string(++round)));
        run(0.2);
        auto view = probe();
        ASSERT_TRUE(view);
        EXPECT_TRUE(test::pageById(graph(), news.pages[0].id)->isPinned()) << "the page on show is kept as a pin";
        const std::size_t topicsBefore = topics();
        const auto started = registry->getProbe(*view);
        ASSERT_TRUE(started);
        EXPECT_FALSE(started->isExternalURLProbe);
        EXPECT_TRUE(started->beginSearchHere);
        EXPECT_EQ(started->originSiteNodeId, news.id);
        EXPECT_EQ(started->originBranchId, topicOf(news.id));
        EXPECT_EQ(started->clickedFromHost, "news.example.org");
        EXPECT_EQ(intake->originPageId(), news.id);
        run(c.before - 0.2);
        EXPECT_TRUE(intake->isProbing.get());
        EXPECT_EQ(viewModel->probeWebView.get(), view);

        c.end(*this, view);
        run(0.2);
        EXPECT_FALSE(intake->isProbing.get());
        EXPECT_FALSE(viewModel->probeWebView.get());
        EXPECT_FALSE(intake->originPageId());
        EXPECT_EQ(topics(), topicsBefore) << "the intake files nothing itself";
        registry->clearProbe(*view);
    }
}

TEST_F(ExternalURLIntakeTest, AProbeCancelledBeforeItSettlesEndsTheIntakeWithNothingFiled) {
    viewModel->currentSiteNode = addSiteNode("Other", {"https://other.example.com/"});
    intake->open(url("https://moving.example.org/"));
    run(0.2);
    auto view = probe();
    ASSERT_TRUE(view);
    EXPECT_TRUE(intake->originPageId());
    registry->clearProbe(*view);  // a redirect to another site goes on in a probe of its own
    run(0.3);
    EXPECT_FALSE(intake->isProbing.get());
    EXPECT_FALSE(intake->originPageId());
    EXPECT_EQ(topics(), 1u);
    EXPECT_EQ(visitsStored(), 0);
}

// Ten seconds without settling: a probe that has loaded nothing goes on as an ordinary
// new search (filed when it settles, dropped when it never loads); one that has loaded
// something is filed at the last real address it reached, as a visit when the map
// holds that page.
TEST_F(ExternalURLIntakeTest, AProbeThatOutlivesItsTimeGoesOnAsANewSearchOrIsFiledAtWhereItGot) {
    const SiteNode onShow = addSiteNode("On show", {"https://onshow.example.com/"});
    const SiteNode held = addSiteNode("Held", {"https://held.example.net/page"});
    viewModel->currentSiteNode = onShow;

    // Nothing loaded.
    intake->open(url("https://slow.example.org/"));
    run(0.2);
    auto slow = probe();
    ASSERT_TRUE(slow);
    run(9.5);
    EXPECT_TRUE(intake->isProbing.get());
    run(0.5);
    EXPECT_FALSE(intake->isProbing.get()) << "the next address is not held up";
    const auto goingOn = registry->getProbe(*slow);
    ASSERT_TRUE(goingOn);
    EXPECT_FALSE(goingOn->isExternalURLProbe);
    EXPECT_TRUE(goingOn->isNewSearch);
    ASSERT_TRUE(viewModel->newSearchRestore);
    EXPECT_EQ(viewModel->newSearchRestore->priorSiteNodeId, onShow.id);
    EXPECT_EQ(intake->originPageId(), onShow.id) << "the page pane still counts the intake's origin";
    EXPECT_EQ(viewModel->probeWebView.get(), slow);
    EXPECT_EQ(topics(), 2u);
    registry->clearProbe(*slow);
    viewModel->probeWebView = nullptr;

    // Loaded, and redirected to a page no map holds: a new topic there.
    intake->open(url("https://hop.example.org/"));
    run(0.2);
    auto hopping = probe();
    ASSERT_TRUE(hopping);
    loads(hopping, "https://hop.example.org/");
    // Redirected on, without that load finishing.
    hopping->setUrl(url("https://landed.example.org/here"));
    registry->updateProbeURL(*hopping, url("https://landed.example.org/here"));
    run(10.0);
    EXPECT_EQ(topics(), 3u);
    EXPECT_TRUE(std::ranges::any_of(liveNodes(), [](const SiteNode& node) {
        return node.url().absoluteString() == "https://landed.example.org/here";
    })) << "filed where the page got to";
    EXPECT_FALSE(registry->hasActiveProbe(*hopping));
    for (const auto& node : liveNodes()) {
        if (node.url().absoluteString() == "https://landed.example.org/here") {
            EXPECT_NE(topic(node.id).name, "Loading...") << "the topic made is named from the page it got to";
        }
    }
    EXPECT_FALSE(intake->isProbing.get());
    EXPECT_FALSE(viewModel->probeWebView.get());

    // Loaded at a page the map holds: a visit of it, not a second topic.
    intake->open(url("https://held.example.net/page"));
    run(0.2);
    auto holding = probe();
    ASSERT_TRUE(holding);
    loads(holding, "https://held.example.net/page");
    run(10.0);
    EXPECT_EQ(topics(), 3u);
    ASSERT_TRUE(viewModel->currentSiteNode.get());
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, held.id);
    EXPECT_FALSE(registry->hasActiveProbe(*holding)) << "settled there and taken";
    EXPECT_FALSE(intake->isProbing.get());
}

// The probe browses in the session of the map on show when it starts; a switch made
// meanwhile is undone before filing, so the page is filed with the cookies it loaded with.
TEST_F(ExternalURLIntakeTest, AnAddressIsFiledInTheMapWhoseSessionLoadedIt) {
    intake->open(url("https://fresh.test/start"));
    run(0.2);
    auto view = probe();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->dataStore()->identifier(), storeIdOf(Map::kDefaultMapId));

    chooseMap(workId);  // the user switches while the page is still coming in
    lands(view, "https://fresh.test/start");
    run(1.0);
    EXPECT_EQ(mapSwitches, std::vector<std::int64_t>{Map::kDefaultMapId});
    EXPECT_EQ(liveNodes(Map::kDefaultMapId).size(), 1u);
    EXPECT_TRUE(liveNodes(workId).empty());
    EXPECT_FALSE(intake->isProbing.get());
}

// With outside links set to go to the default map, an address the map on show does not
// hold switches there first; one it holds is visited where it is.
TEST_F(ExternalURLIntakeTest, OutsideLinksSetToTheDefaultMapGoThereUnlessTheMapOnShowHoldsThem) {
    SettingsManager::shared().externalLinkDestination = ExternalLinkMapDestination::defaultMap;
    chooseMap(workId);
    const SiteNode office = addSiteNode("Office", {"https://office.test/"});

    intake->open(url("https://office.test/"));
    run(0.2);
    lands(probe(), "https://office.test/");
    run(1.0);
    EXPECT_TRUE(mapSwitches.empty());
    ASSERT_TRUE(viewModel->currentSiteNode.get());
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, office.id);

    intake->open(url("https://elsewhere.test/"));
    run(0.2);
    auto view = probe();
    ASSERT_TRUE(view);
    EXPECT_EQ(mapSwitches, std::vector<std::int64_t>{Map::kDefaultMapId});
    EXPECT_EQ(view->dataStore()->identifier(), storeIdOf(Map::kDefaultMapId)) << "loaded in the default map's session";
    lands(view, "https://elsewhere.test/");
    run(1.0);
    ASSERT_EQ(liveNodes(Map::kDefaultMapId).size(), 1u);
    EXPECT_EQ(liveNodes(Map::kDefaultMapId)[0].url().absoluteString(), "https://elsewhere.test/");
    EXPECT_EQ(mapSwitches.size(), 1u);
}
