// The intake of addresses from outside on its own, against a small fake host (no
// browser view model): which addresses it takes, the settle poll of its probe and the
// filing of what the probe settled at, the in-place visit of the site on show, the
// queue, the map it files into, and what becomes of a probe that outlives its time,
// over a real graph, web view pool and database on the manual clock.

#include "ViewModels/Intake/ExternalURLIntake.h"

#include "Models/SettingsManager.h"
#include "Models/SettingsManagerTestSupport.h"
#include "Services/Webviews/WebViewEntry.h"
#include "ViewModels/BrowserPartFixture.h"
#include "ViewModels/Intake/ExternalURLIntakeHost.h"
#include "ViewModels/Maps/MapDataStores.h"

#include <algorithm>
#include <map>

using namespace ombrel;

namespace {

platform::Task<void> intakeHostDone() { co_return; }

platform::Task<void> intakeHostPause(double seconds, platform::CancellationToken token) {
    try {
        auto sleeping = platform::sleepFor(seconds, token);
        co_await sleeping;
    } catch (const platform::CancelledError&) {
    }
}

/// Makes the map on show and the store new web views browse in follow a switch, as the
/// maps part does in the program.
void showMapForIntake(MindmapGraph& graph, std::int64_t mapId) {
    graph.switchToMap(mapId);
    platform::WebViewConfiguration configuration;
    if (const auto map = graph.currentMap()) configuration.dataStore = MapDataStores::of(*map);
    WebViewFactory::shared().sharedConfiguration = std::move(configuration);
}

/// What the intake reaches of the browser: the fixture's graph and pool; new topics go
/// straight into the graph, and what it asks of the rest is noted.
class FakeIntakeHost final : public ExternalURLIntakeHost {
public:
    explicit FakeIntakeHost(test::BrowserPartTest& world) : world_(world) {}

    struct Visit {
        std::string url;
        Uuid siteNodeId;
        Uuid pageId;
    };
    struct Naming {
        Uuid siteNodeId;
        Uuid branchId;
        std::string url;
        std::string title;
    };

    MindmapGraph* graph() const override { return world_.graph; }
    WebViewRegistry& registry() const override { return *world_.registry; }
    NavigationStateStore& navigationStates() const override { return world_.states; }
    void switchToMapForProgrammaticOpen(std::int64_t mapId) override {
        mapSwitches.push_back(mapId);
        showMapForIntake(*world_.graph, mapId);
    }

    void announceChange() override { ++changes; }
    void resetLoadingState() override { ++loadingResets; }

    platform::WebViewPtr webViewForLoad(const Url& url) override {
        return world_.registry->getOrCreateWebView(url, std::nullopt).webView;
    }
    void setupURLObservation(const platform::WebViewPtr&) override { ++observations; }
    void standardLoad(platform::WebView& webView, const Url& url) override { webView.load(url); }
    std::optional<Url> lastFinishedURL(const platform::WebView& webView) const override {
        const auto found = finished.find(&webView);
        return found != finished.end() ? std::optional<Url>(found->second) : std::nullopt;
    }
    platform::Task<void> pauseWhileOpen(double seconds) override {
        return intakeHostPause(seconds, closing_.token());
    }

    void pinPage(const Uuid&, const Uuid& pageId) override { pins.push_back(pageId); }
    std::optional<AddPageResult> addVisitToPage(const Url& url, const Uuid& siteNodeId) override {
        const Page page(url, "Visited " + url.absoluteString());
        const auto& branches = world_.graph->branches();
        for (std::size_t b = 0; b < branches.size(); ++b)
            for (std::size_t n = 0; n < branches[b].siteNodes.size(); ++n)
                if (branches[b].siteNodes[n].id == siteNodeId) {
                    world_.graph->editBranch(b, [&](Branch& branch) { branch.siteNodes[n].pages.push_back(page); });
                    return AddPageResult{page, true};
                }
        return std::nullopt;
    }
    void bindWebViewToPage(const platform::WebViewPtr& webView, const Uuid& pageId, const Uuid& siteNodeId) override {
        const auto known = world_.registry->getWebViewId(*webView);
        world_.graph->bindWebView(known ? *known : world_.registry->registerWebView(webView), pageId, siteNodeId);
    }
    ProbePageCreationResult createSiteNodeFromProbe(const ProbeNavigationInfo& probe, const Url& finalURL,
                                                    const platform::WebViewPtr& webView) override {
        createdFrom.push_back(probe);
        const Page page(finalURL, "New " + finalURL.absoluteString());
        SiteNode node({page});
        node.lastViewedPageId = page.id;
        const Branch topic = world_.graph->createNewBranch("New topic", node);
        bindWebViewToPage(webView, page.id, node.id);
        return {node.id, topic.id, page.id};
    }
    void updateLastViewedPageId(const Url&, const Uuid& siteNodeId) override { lastViewed.push_back(siteNodeId); }
    void pushToNavigationHistory(const Url& url, const Uuid& siteNodeId, const Uuid& pageId) override {
        visits.push_back({url.absoluteString(), siteNodeId, pageId});
    }

    platform::Task<void> extractPageInfo(platform::WebViewPtr, Url, std::optional<Uuid>) override {
        ++pageInfoReads;
        return intakeHostDone();
    }
    platform::Task<void> capturePromotedPage(platform::WebViewPtr, Url) override {
        ++captures;
        return intakeHostDone();
    }
    platform::Task<void> nameNewTopic(Uuid siteNodeId, Uuid branchId, Url url, PageNamingText page) override {
        namings.push_back({siteNodeId, branchId, url.absoluteString(), page.title});
        return intakeHostDone();
    }

    /// The host closes: every pause ends at once.
    void close() { closing_.cancel(); }

    /// The address each web view last finished loading.
    std::map<const platform::WebView*, Url> finished;
    std::vector<std::int64_t> mapSwitches;
    std::vector<Uuid> pins;
    std::vector<ProbeNavigationInfo> createdFrom;
    std::vector<Uuid> lastViewed;
    std::vector<Visit> visits;
    std::vector<Naming> namings;
    int changes = 0;
    int loadingResets = 0;
    int observations = 0;
    int pageInfoReads = 0;
    int captures = 0;

private:
    test::BrowserPartTest& world_;
    platform::CancellationSource closing_;
};

/// The default map and "Work" (a store id each), the default map on show.
class ExternalURLIntakeTest : public test::BrowserPartTest {
public:
    void SetUp() override {
        BrowserPartTest::SetUp();
        settings = std::make_unique<SettingsManager>(defaults, secrets, [] { return std::nullopt; });
        SettingsManager::setSharedForTesting(settings.get());
        workId = insertMap("Work");
        start();
        showMapForIntake(*graph, Map::kDefaultMapId);
        intake = std::make_unique<ExternalURLIntake>(
            host, ExternalURLIntakeViewState{currentSiteNode, probeWebView, scrollToPageId, newSearchRestore});
    }
    void TearDown() override {
        // As the view model goes: the intake first, then its sleeping tasks wake and end.
        intake.reset();
        host.close();
        scheduler.runUntilIdle();
        probeWebView = nullptr;
        SettingsManager::setSharedForTesting(nullptr);
        settings.reset();
        BrowserPartTest::TearDown();
    }

    static Url url(const std::string& text) { return *Url::parse(text); }

    /// The clock moves on, every timer on the way running at its own time.
    void run(double seconds) {
        scheduler.advance(seconds);
        scheduler.runUntilIdle();
    }

    /// The probe web view the intake loads in.
    std::shared_ptr<test::FakeWebView> probe() {
        return std::dynamic_pointer_cast<test::FakeWebView>(probeWebView.get());
    }

    /// The engine loads the page to its end at `address`, without its probe settling.
    void loads(const std::shared_ptr<test::FakeWebView>& view, const std::string& address) {
        ASSERT_TRUE(view);
        view->setUrl(url(address));
        view->finishLoad(url(address));
        host.finished[view.get()] = url(address);
    }
    /// The page loads and its probe settles there (the finished-load handler's work).
    void lands(const std::shared_ptr<test::FakeWebView>& view, const std::string& address) {
        loads(view, address);
        registry->settleProbe(*view, url(address));
    }

    std::vector<SiteNode> liveNodes(std::optional<std::int64_t> mapId = std::nullopt) {
        std::vector<SiteNode> nodes;
        for (const auto& branch : graph->branches())
            if (branch.isLive() && (!mapId || branch.mapId == *mapId))
                for (const auto& n : branch.siteNodes)
                    if (n.isLive()) nodes.push_back(n);
        return nodes;
    }

    test::MemorySecretStore secrets;
    std::unique_ptr<SettingsManager> settings;
    Published<platform::WebViewPtr> probeWebView;
    Published<std::optional<Uuid>> scrollToPageId;
    std::optional<NewSearchRestore> newSearchRestore;
    FakeIntakeHost host{*this};
    std::unique_ptr<ExternalURLIntake> intake;
    std::int64_t workId = 0;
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
        EXPECT_FALSE(probeWebView.get()) << refused;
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
    ASSERT_EQ(host.createdFrom.size(), 1u);
    EXPECT_TRUE(host.createdFrom[0].isExternalURLProbe);
    EXPECT_FALSE(registry->hasActiveProbe(*view)) << "the settled probe is taken";
    EXPECT_EQ(registry->getSiteNodeIdForWebView(*view), nodes[0].id);
    EXPECT_EQ(registry->getActiveWebView(), view);
    ASSERT_EQ(host.visits.size(), 1u);
    EXPECT_EQ(host.visits[0].siteNodeId, nodes[0].id);
    ASSERT_EQ(host.namings.size(), 1u) << "the new topic is named from its page";
    EXPECT_EQ(host.namings[0].siteNodeId, nodes[0].id);
    EXPECT_EQ(host.namings[0].branchId, topicOf(nodes[0].id));
    EXPECT_EQ(host.namings[0].title, "Fresh start");
    EXPECT_EQ(host.pageInfoReads, 1);
    EXPECT_EQ(host.captures, 1);
    EXPECT_FALSE(intake->isProbing.get());
    EXPECT_FALSE(probeWebView.get());

    // The same address again is a further visit of that page, in a topic of its own no more.
    currentSiteNode.set(std::nullopt);
    intake->open(url("https://fresh.example.org/start"));
    run(0.2);
    auto again = probe();
    lands(again, "https://fresh.example.org/start");
    run(1.0);
    nodes = liveNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].activePages().size(), 1u);
    EXPECT_EQ(host.createdFrom.size(), 1u);
    ASSERT_TRUE(currentSiteNode.get());
    EXPECT_EQ(currentSiteNode.get()->id, nodes[0].id);
    EXPECT_EQ(scrollToPageId.get(), nodes[0].id);
    EXPECT_EQ(host.lastViewed, std::vector<Uuid>{nodes[0].id});
    ASSERT_EQ(host.visits.size(), 2u);
    EXPECT_EQ(host.visits[1].pageId, nodes[0].pages[0].id);
    const auto boundId = registry->getWebViewId(*again);
    ASSERT_TRUE(boundId);
    EXPECT_EQ(boundPageOf(nodes[0].id, *boundId), nodes[0].pages[0].id) << "the probe's web view shows the page now";
    EXPECT_EQ(registry->getActiveWebView(), again);
    EXPECT_EQ(host.changes, 1);
    EXPECT_EQ(host.namings.size(), 1u) << "a known page is not named again";
    EXPECT_FALSE(intake->isProbing.get());
    EXPECT_FALSE(probeWebView.get());
}

// A link given at launch can settle while a large map is still being read in the
// background: it is filed once the map is in, as a visit of the page the map holds,
// not as a second topic made before the load.
TEST_F(ExternalURLIntakeTest, AnAddressThatSettlesBeforeTheMapIsInIsFiledOnceTheMapIs) {
    const SiteNode known = addSiteNode("Known", {"https://known.example.org/page"});
    graph->isLoaded.set(false);  // the background load is still taking the topics in
    intake->open(url("https://known.example.org/page"));
    run(0.2);
    lands(probe(), "https://known.example.org/page");
    run(3.0);
    EXPECT_TRUE(intake->isProbing.get()) << "filed before the map was in";
    EXPECT_FALSE(currentSiteNode.get());

    graph->isLoaded.set(true);
    run(1.0);
    const auto nodes = liveNodes();
    ASSERT_EQ(nodes.size(), 1u) << "a second topic for a page the map holds";
    EXPECT_EQ(nodes[0].activePages().size(), 1u);
    EXPECT_TRUE(host.createdFrom.empty());
    ASSERT_TRUE(currentSiteNode.get());
    EXPECT_EQ(currentSiteNode.get()->id, known.id);
    EXPECT_FALSE(intake->isProbing.get());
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
        {"the page pane moves on", [](auto& t, const auto&) { t.probeWebView = nullptr; }, 1.0},
        {"it never settles", [](auto& t, const auto&) { t.run(0.5); }, 11.5},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SiteNode news = addSiteNode(std::string("News ") + c.name, {"https://news.example.org/a"});
        currentSiteNode = news;
        host.pins.clear();
        intake->open(url("https://www.news.example.org/b" + std::to_string(++round)));
        run(0.2);
        auto view = probe();
        ASSERT_TRUE(view);
        EXPECT_EQ(host.pins, std::vector<Uuid>{news.pages[0].id}) << "the page on show is kept as a pin";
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
        EXPECT_EQ(probeWebView.get(), view);

        c.end(*this, view);
        run(0.2);
        EXPECT_FALSE(intake->isProbing.get());
        EXPECT_FALSE(probeWebView.get());
        EXPECT_FALSE(intake->originPageId());
        EXPECT_TRUE(host.createdFrom.empty()) << "the intake files nothing itself";
        registry->clearProbe(*view);
    }
}

TEST_F(ExternalURLIntakeTest, AProbeCancelledBeforeItSettlesEndsTheIntakeWithNothingFiled) {
    currentSiteNode = addSiteNode("Other", {"https://other.example.com/"});
    intake->open(url("https://moving.example.org/"));
    run(0.2);
    auto view = probe();
    ASSERT_TRUE(view);
    EXPECT_TRUE(intake->originPageId());
    registry->clearProbe(*view);  // a redirect to another site goes on in a probe of its own
    run(0.3);
    EXPECT_FALSE(intake->isProbing.get());
    EXPECT_FALSE(intake->originPageId());
    EXPECT_TRUE(host.createdFrom.empty());
    EXPECT_TRUE(host.visits.empty());
}

// Ten seconds without settling: a probe that has loaded nothing goes on as an ordinary
// new search (filed when it settles, dropped when it never loads); one that has loaded
// something is filed at the last real address it reached, as a visit when the map
// holds that page.
TEST_F(ExternalURLIntakeTest, AProbeThatOutlivesItsTimeGoesOnAsANewSearchOrIsFiledAtWhereItGot) {
    const SiteNode onShow = addSiteNode("On show", {"https://onshow.example.com/"});
    const SiteNode held = addSiteNode("Held", {"https://held.example.net/page"});
    currentSiteNode = onShow;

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
    ASSERT_TRUE(newSearchRestore);
    EXPECT_EQ(newSearchRestore->priorSiteNodeId, onShow.id);
    EXPECT_EQ(intake->originPageId(), onShow.id) << "the page pane still counts the intake's origin";
    EXPECT_EQ(probeWebView.get(), slow);
    EXPECT_TRUE(host.createdFrom.empty());
    registry->clearProbe(*slow);
    probeWebView = nullptr;

    // Loaded, and redirected to a page no map holds: a new topic there.
    intake->open(url("https://hop.example.org/"));
    run(0.2);
    auto hopping = probe();
    ASSERT_TRUE(hopping);
    loads(hopping, "https://hop.example.org/");
    registry->updateProbeURL(*hopping, url("https://landed.example.org/here"));
    run(10.0);
    ASSERT_EQ(host.createdFrom.size(), 1u);
    EXPECT_TRUE(std::ranges::any_of(liveNodes(), [](const SiteNode& node) {
        return node.url().absoluteString() == "https://landed.example.org/here";
    })) << "filed where the page got to";
    EXPECT_FALSE(registry->hasActiveProbe(*hopping));
    ASSERT_EQ(host.namings.size(), 1u);
    EXPECT_EQ(host.namings[0].url, "https://landed.example.org/here");
    EXPECT_FALSE(intake->isProbing.get());
    EXPECT_FALSE(probeWebView.get());

    // Loaded at a page the map holds: a visit of it, not a second topic.
    intake->open(url("https://held.example.net/page"));
    run(0.2);
    auto holding = probe();
    ASSERT_TRUE(holding);
    loads(holding, "https://held.example.net/page");
    run(10.0);
    EXPECT_EQ(host.createdFrom.size(), 1u);
    ASSERT_TRUE(currentSiteNode.get());
    EXPECT_EQ(currentSiteNode.get()->id, held.id);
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

    showMapForIntake(*graph, workId);  // the user switches while the page is still coming in
    lands(view, "https://fresh.test/start");
    run(1.0);
    EXPECT_EQ(host.mapSwitches, std::vector<std::int64_t>{Map::kDefaultMapId});
    EXPECT_EQ(liveNodes(Map::kDefaultMapId).size(), 1u);
    EXPECT_TRUE(liveNodes(workId).empty());
    EXPECT_FALSE(intake->isProbing.get());
}

// With outside links set to go to the default map, an address the map on show does not
// hold switches there first; one it holds is visited where it is.
TEST_F(ExternalURLIntakeTest, OutsideLinksSetToTheDefaultMapGoThereUnlessTheMapOnShowHoldsThem) {
    SettingsManager::shared().externalLinkDestination = ExternalLinkMapDestination::defaultMap;
    showMapForIntake(*graph, workId);
    const SiteNode office = addSiteNode("Office", {"https://office.test/"});

    intake->open(url("https://office.test/"));
    run(0.2);
    lands(probe(), "https://office.test/");
    run(1.0);
    EXPECT_TRUE(host.mapSwitches.empty());
    ASSERT_TRUE(currentSiteNode.get());
    EXPECT_EQ(currentSiteNode.get()->id, office.id);

    intake->open(url("https://elsewhere.test/"));
    run(0.2);
    auto view = probe();
    ASSERT_TRUE(view);
    EXPECT_EQ(host.mapSwitches, std::vector<std::int64_t>{Map::kDefaultMapId});
    EXPECT_EQ(view->dataStore()->identifier(), storeIdOf(Map::kDefaultMapId)) << "loaded in the default map's session";
    lands(view, "https://elsewhere.test/");
    run(1.0);
    ASSERT_EQ(liveNodes(Map::kDefaultMapId).size(), 1u);
    EXPECT_EQ(liveNodes(Map::kDefaultMapId)[0].url().absoluteString(), "https://elsewhere.test/");
    EXPECT_EQ(host.mapSwitches.size(), 1u);
}
