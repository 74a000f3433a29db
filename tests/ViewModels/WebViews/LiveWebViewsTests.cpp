// The live web views on their own, against a small fake host (no browser view model): a
// real graph on a migrated database in a temporary folder, a private web view pool of
// fake web views, a page-state cache in the folder and the manual clock.

#include "ViewModels/WebViews/LiveWebViews.h"

#include "Platform/JavaScriptResult.h"
#include "Services/AudioPlaybackService.h"
#include "Services/PageStateCache.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Support/FakeWebView.h"
#include "ViewModels/Loading/PageLoaderFixture.h"
#include "ViewModels/WebViews/LiveWebViewsHost.h"

#include <nlohmann/json.hpp>


using namespace ombrel;
using test::FakeWebView;

namespace {

/// What the live web views reach of the browser: the world's graph and pool, and a
/// record of the rest.
class FakeLiveViewsHost final : public LiveWebViewsHost {
public:
    MindmapGraph* mindmap() const override { return graph; }
    WebViewRegistry& webViewRegistry() const override { return *registry; }
    platform::Observable<std::int64_t>& maxLiveWebViewsSetting() const override { return limitSetting; }
    platform::WebViewPtr visibleWebView() const override { return probe ? probe : registry->getActiveWebView(); }
    void leaveCachedView() override { ++cachedViewsLeft; }

    MindmapGraph* graph = nullptr;
    WebViewRegistry* registry = nullptr;
    mutable platform::Observable<std::int64_t> limitSetting{0};
    /// A probe the page pane shows instead of the pool's active view.
    platform::WebViewPtr probe;
    int cachedViewsLeft = 0;
};

class LiveWebViewsTest : public test::BrowserPartTest {
protected:
    void SetUp() override {
        BrowserPartTest::SetUp();
        start();
        host.graph = BrowserPartTest::graph;
        host.registry = registry.get();
        pageStates = std::make_unique<PageStateCache>(dir / "pagestate");
        PageStateCache::setSharedForTesting(pageStates.get());
        AudioPlaybackService::setSharedForTesting(&audio);
        below = std::make_unique<test::RealPageLoader>(*this, pane);
        live = std::make_unique<LiveWebViews>(host, below->loader);
        live->screenWebViewChanged().connect([this] { ++screenChanges; });
    }
    void TearDown() override {
        live.reset();
        below.reset();
        scheduler.runUntilIdle();
        host.probe.reset();
        AudioPlaybackService::setSharedForTesting(nullptr);
        PageStateCache::setSharedForTesting(nullptr);
        pageStates.reset();
        BrowserPartTest::TearDown();
    }

    MindmapGraph& graph() { return *BrowserPartTest::graph; }
    WebViewRegistry& pool() { return *registry; }
    static FakeWebView* fake(const platform::WebViewPtr& view) { return static_cast<FakeWebView*>(view.get()); }

    /// A new topic holding one site node with a page per address (the first viewed last).
    SiteNode addNode(const std::string& topic, const std::vector<std::string>& urls) {
        std::vector<Page> pages;
        for (const auto& text : urls) pages.emplace_back(*Url::parse(text), "Page " + text);
        SiteNode siteNode(pages);
        siteNode.lastViewedPageId = pages.front().id;
        addBranch(graph(), topic, {siteNode});
        return siteNode;
    }
    Uuid topicOf(const SiteNode& siteNode) {
        for (const auto& branch : graph().branches())
            for (const auto& candidate : branch.siteNodes)
                if (candidate.id == siteNode.id) return branch.id;
        ADD_FAILURE() << "site node not found";
        return Uuid();
    }
    SiteNode current(const SiteNode& siteNode) {
        for (const auto& branch : graph().branches())
            for (const auto& candidate : branch.siteNodes)
                if (candidate.id == siteNode.id) return candidate;
        ADD_FAILURE() << "site node not found";
        return siteNode;
    }

    /// A web view of the pool bound to page `index` of the node and showing `shown`
    /// (no address when none).
    platform::WebViewPtr bindNewView(const SiteNode& siteNode, std::size_t index,
                                     const std::optional<std::string>& shown) {
        auto view = std::make_shared<FakeWebView>();
        const Uuid id = pool().registerWebView(view);
        graph().bindWebView(id, siteNode.pages[index].id, siteNode.id);
        if (shown) view->finishLoad(*Url::parse(*shown));
        return view;
    }
    /// A web view of the pool showing `url`, bound to nothing, playing when asked.
    platform::WebViewPtr backgroundView(const std::string& url, bool playing) {
        auto view = std::make_shared<FakeWebView>();
        const Uuid id = pool().registerWebView(view);
        view->finishLoad(*Url::parse(url));
        if (playing) audio.applyEngineReport(id, true);
        return view;
    }
    void show(const platform::WebViewPtr& view) {
        pool().setWebViewActive(*view, WebViewRegistry::DisplacedWebViewDisposition::keep);
    }
    PageStateCache::Entry saved(const Uuid& pageId) {
        pageStates->waitUntilIdle();
        return pageStates->load(pageId);
    }

    /// How often the view was silenced, and let play again.
    std::size_t freezes(const platform::WebViewPtr& view) { return fake(view)->scriptsContaining("Frozen = true"); }
    std::size_t unfreezes(const platform::WebViewPtr& view) { return fake(view)->scriptsContaining("Frozen = false"); }

    FakeLiveViewsHost host;
    std::unique_ptr<PageStateCache> pageStates;
    AudioPlaybackService audio;
    test::LoaderPane pane;
    std::unique_ptr<test::RealPageLoader> below;
    std::unique_ptr<LiveWebViews> live;
    /// How often the live views said the web view on screen changed.
    int screenChanges = 0;
};

}  // namespace

// ---- Hot restore -------------------------------------------------------------------------

TEST_F(LiveWebViewsTest, TheSweepSavesTheViewsShowingTheirPagesAndSkipsAViewThatWanderedOff) {
    const SiteNode docs = addNode("Docs", {"https://docs.test/guide", "https://docs.test/other"});
    auto onPage = bindNewView(docs, 0, "https://docs.test/guide");
    fake(onPage)->savedSessionState = std::string("back-forward-list");
    auto wandered = bindNewView(docs, 1, "https://elsewhere.test/");
    fake(wandered)->savedSessionState = std::string("wrong page");

    EXPECT_EQ(live->captureAllActiveWebViewsForHotRestore(), 1);
    EXPECT_TRUE(log.contains("skip capture for"));
    EXPECT_EQ(saved(docs.pages[0].id).interactionState, "back-forward-list");
    EXPECT_FALSE(saved(docs.pages[1].id).interactionState);
}

TEST_F(LiveWebViewsTest, EachCaptureKeepsTheNewestStateWithTheImageTakenOfIt) {
    const SiteNode docs = addNode("Docs", {"https://docs.test/guide"});
    auto view = bindNewView(docs, 0, "https://docs.test/guide");
    test::FakeWebViewHost window;
    window.addWebView(*view);
    ASSERT_TRUE(view->host());
    const Uuid page = docs.pages[0].id;

    // The window closes: the state and its image are kept.
    fake(view)->savedSessionState = std::string("reading");
    fake(view)->nextSnapshot = std::make_shared<test::FakeWebViewImage>("image of reading");
    live->captureAllActiveWebViewsForHotRestore();
    EXPECT_EQ(saved(page).interactionState, "reading");
    EXPECT_EQ(saved(page).snapshot, "JPEG:image of reading");

    // Then the program ends: no image can be taken any more, and the one kept stays.
    fake(view)->deferSnapshots = true;
    live->captureAllActiveWebViewsForHotRestore();
    EXPECT_EQ(saved(page).interactionState, "reading");
    EXPECT_EQ(saved(page).snapshot, "JPEG:image of reading");

    // Two captures whose images come late: the older image never brings its older state back.
    fake(view)->savedSessionState = std::string("scrolled");
    live->captureAllActiveWebViewsForHotRestore();
    fake(view)->savedSessionState = std::string("scrolled further");
    live->captureAllActiveWebViewsForHotRestore();
    EXPECT_EQ(saved(page).interactionState, "scrolled further");
    fake(view)->completeSnapshots(std::make_shared<test::FakeWebViewImage>("late image"));
    EXPECT_EQ(saved(page).interactionState, "scrolled further");
    EXPECT_EQ(saved(page).snapshot, "JPEG:late image");
}

TEST_F(LiveWebViewsTest, AClosedPageKeepsNoImageOfACaptureStillTakingIt) {
    const SiteNode docs = addNode("Docs", {"https://docs.test/guide"});
    auto view = bindNewView(docs, 0, "https://docs.test/guide");
    test::FakeWebViewHost window;
    window.addWebView(*view);
    fake(view)->savedSessionState = std::string("reading");
    fake(view)->deferSnapshots = true;
    live->captureStateForHotRestore(docs.pages[0].id, view);
    live->dropPendingCaptures(docs.pages[0].id);
    fake(view)->completeSnapshots(std::make_shared<test::FakeWebViewImage>("too late"));
    EXPECT_EQ(saved(docs.pages[0].id).interactionState, "reading") << "saved before the image was asked for";
    EXPECT_FALSE(saved(docs.pages[0].id).snapshot);
}

TEST_F(LiveWebViewsTest, ARestoreAppliesTheStateShowsTheImageUntilTheCommitAndScrollsWhereThePageWas) {
    const SiteNode docs = addNode("Docs", {"https://docs.test/guide"});
    const Url url = docs.pages[0].url;
    pageStates->save(docs.pages[0].id, std::string("reading"), std::make_shared<test::FakeWebViewImage>("still"));
    pageStates->saveScrollPosition(docs.pages[0].id, {0, 1500});
    pageStates->waitUntilIdle();

    auto view = std::make_shared<FakeWebView>();
    pool().registerWebView(view);
    show(view);
    ASSERT_TRUE(live->hotRestore(view, url, docs));
    EXPECT_EQ(view->restoredSessionStates, std::vector<std::string>{"reading"});
    EXPECT_EQ(live->previewScreenshot.get(), std::optional<std::string>("JPEG:still"));
    EXPECT_TRUE(live->isHotRestoring.get());
    EXPECT_EQ(host.cachedViewsLeft, 1) << "a restored page is no copy from the page cache";

    // Once the restored page has loaded it scrolls back, unless it moved already.
    view->load(url);
    EXPECT_EQ(view->scriptsContaining("window.scrollTo("), 0u);
    view->finishLoad(url);
    EXPECT_EQ(view->scriptsContaining("window.scrollTo(0.000000, 1500.000000)"), 1u);
    view->load(url);
    view->finishLoad(url);
    EXPECT_EQ(view->scriptsContaining("window.scrollTo("), 1u) << "once";

    // Another view's commit the loader sees leaves the image; the restored view's ends it
    // a moment later.
    auto other = std::make_shared<FakeWebView>();
    below->loader.webViewDidCommit(*other);
    scheduler.advance(1.0);
    EXPECT_TRUE(live->previewScreenshot.get());
    below->loader.webViewDidCommit(*view);
    scheduler.advance(0.3);
    EXPECT_TRUE(live->isHotRestoring.get());
    scheduler.advance(0.1);
    EXPECT_FALSE(live->previewScreenshot.get());
    EXPECT_FALSE(live->isHotRestoring.get());

    // A newer preview shown during the hold is kept.
    live->previewScreenshot = std::string("png-2");
    live->isHotRestoring = true;
    below->loader.webViewDidCommit(*view);
    live->previewScreenshot = std::string("png-3");
    scheduler.advance(0.5);
    EXPECT_EQ(live->previewScreenshot.get(), std::optional<std::string>("png-3"));
    EXPECT_TRUE(live->isHotRestoring.get());
}

TEST_F(LiveWebViewsTest, ARestoredViewThatNeverCommitsLosesItsImageAfterTwoSeconds) {
    const SiteNode docs = addNode("Docs", {"https://docs.test/guide"});
    pageStates->save(docs.pages[0].id, std::string("reading"), std::make_shared<test::FakeWebViewImage>("still"));
    pageStates->waitUntilIdle();
    auto view = std::make_shared<FakeWebView>();
    ASSERT_TRUE(live->hotRestore(view, docs.pages[0].url, docs));
    scheduler.advance(1.9);
    EXPECT_TRUE(live->isHotRestoring.get());
    scheduler.advance(0.2);
    EXPECT_FALSE(live->isHotRestoring.get());
    EXPECT_FALSE(live->previewScreenshot.get());
    EXPECT_TRUE(log.contains("2s watchdog clearing stuck flag"));
}

TEST_F(LiveWebViewsTest, WithoutAStateTheViewAppliesTheRestoreLeavesTheLoadToTheCaller) {
    struct Case {
        const char* name;
        std::optional<std::string> state;
        const char* image;
        bool accepts;
        bool otherAddress;
        bool previewShown;
    };
    const std::vector<Case> cases = {
        {"nothing saved", std::nullopt, nullptr, true, false, false},
        {"an image alone", std::nullopt, "still", true, false, true},
        {"a state the engine refuses", std::string("stale"), nullptr, false, false, false},
        {"an address that is no page of the node", std::string("reading"), "still", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SiteNode docs = addNode("Docs", {"https://docs.test/guide"});
        pageStates->save(docs.pages[0].id, c.state,
                         c.image ? std::make_shared<test::FakeWebViewImage>(c.image) : nullptr);
        pageStates->waitUntilIdle();
        auto view = std::make_shared<FakeWebView>();
        view->acceptsSessionState = c.accepts;
        const Url url = c.otherAddress ? *Url::parse("https://docs.test/elsewhere") : docs.pages[0].url;
        EXPECT_FALSE(live->hotRestore(view, url, docs));
        EXPECT_EQ(view->restoredSessionStates.size(), c.state && !c.otherAddress ? 1u : 0u);
        EXPECT_EQ(live->previewScreenshot.get().has_value(), c.previewShown);
        EXPECT_EQ(live->isHotRestoring.get(), c.previewShown);
        EXPECT_EQ(host.cachedViewsLeft, 0);
        live->siteNodeChanged(std::nullopt);
    }
}

TEST_F(LiveWebViewsTest, ThePageLeftIsSavedAMomentLaterByTheViewThatShowedIt) {
    const SiteNode first = addNode("One", {"https://one.test/"});
    const SiteNode second = addNode("Two", {"https://two.test/"});
    auto view = bindNewView(first, 0, "https://one.test/");
    fake(view)->savedSessionState = std::string("one-state");
    auto gone = bindNewView(second, 0, "https://two.test/");
    fake(gone)->savedSessionState = std::string("two-state");
    live->previewScreenshot = std::string("png");
    live->isHotRestoring = true;

    live->siteNodeChanged(current(first));
    EXPECT_FALSE(live->previewScreenshot.get()) << "a preview belongs to the node left";
    EXPECT_FALSE(live->isHotRestoring.get());
    scheduler.advance(1.1);
    EXPECT_FALSE(saved(first.pages[0].id).interactionState) << "not before 1.2 s";
    scheduler.advance(0.2);
    EXPECT_EQ(saved(first.pages[0].id).interactionState, "one-state");

    // A view gone from the pool meanwhile keeps nothing.
    live->siteNodeChanged(current(second));
    pool().destroyWebView(*pool().getWebViewId(*gone));
    scheduler.advance(1.3);
    EXPECT_FALSE(saved(second.pages[0].id).interactionState);
}

TEST(LiveWebViewsScrollPosition, OnlySoundAnswersOfAPageCount) {
    struct Case {
        const char* name;
        platform::JavaScriptResult result;
        std::optional<PageStateCache::ScrollPosition> expected;
    };
    const std::vector<Case> cases = {
        {"two numbers", {nlohmann::json::array({0, 1500.5}), std::nullopt}, PageStateCache::ScrollPosition{0, 1500.5}},
        {"the top is nothing to keep", {nlohmann::json::array({0, 0}), std::nullopt}, std::nullopt},
        {"an error", {nlohmann::json(), std::string("no page")}, std::nullopt},
        {"not an array", {nlohmann::json(1500), std::nullopt}, std::nullopt},
        {"three numbers", {nlohmann::json::array({1, 2, 3}), std::nullopt}, std::nullopt},
        {"text", {nlohmann::json::array({"0", "1500"}), std::nullopt}, std::nullopt},
        {"negative", {nlohmann::json::array({-5, 100}), std::nullopt}, std::nullopt},
        {"past any page", {nlohmann::json::array({0, 1e12}), std::nullopt}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LiveWebViews::scrollPositionFrom(c.result), c.expected);
    }
}

// ---- Background loading and prewarm ---------------------------------------------------------

TEST_F(LiveWebViewsTest, WebPagesWarmOffScreenBoundToTheirPageAndLocalFilesDoNot) {
    const SiteNode web = addNode("Web", {"https://warm.test/a"});
    const SiteNode local = addNode("Local", {"file:///home/user/private.html"});

    live->enqueuePrewarm(web.pages[0].id, web.id, topicOf(web));
    live->enqueuePrewarm(local.pages[0].id, local.id, topicOf(local));
    EXPECT_EQ(pool().entryCount(), 0u) << "prewarms run on a later turn";
    scheduler.runUntilIdle();

    const auto bound = current(web).pages[0].boundWebViewId;
    ASSERT_TRUE(bound);
    auto view = pool().getWebView(*bound);
    ASSERT_TRUE(view);
    EXPECT_EQ(fake(view)->loadedUrls, std::vector<std::string>{"https://warm.test/a"});
    EXPECT_TRUE(pool().isBackgroundLoad(*view));
    EXPECT_NE(pool().getActiveWebView(), view);
    EXPECT_FALSE(current(local).pages[0].boundWebViewId);
    EXPECT_EQ(pool().entryCount(), 1u);

    // A page already live in its bound view is left alone.
    fake(view)->finishLoad(*Url::parse("https://warm.test/a"));
    EXPECT_FALSE(live->loadPageInBackground(current(web).pages[0], current(web)));
}

TEST_F(LiveWebViewsTest, NoMoreThanTheBoundOfWebViewsIsKeptWarm) {
    std::vector<SiteNode> nodes;
    for (std::size_t i = 0; i < LiveWebViews::kMaxWarmWebViews + 2; ++i)
        nodes.push_back(addNode("T" + std::to_string(i), {"https://warm" + std::to_string(i) + ".test/"}));
    std::size_t warmed = 0;
    std::vector<Uuid> warm;
    for (const auto& siteNode : nodes)
        if (const auto id = live->loadPageInBackground(siteNode.pages[0], siteNode)) {
            ++warmed;
            warm.push_back(*id);
        }
    EXPECT_EQ(warmed, LiveWebViews::kMaxWarmWebViews);

    // Showing a warm page frees its place.
    show(pool().getWebView(warm.front()));
    EXPECT_TRUE(live->loadPageInBackground(nodes.back().pages[0], nodes.back()));
}

TEST_F(LiveWebViewsTest, WarmViewsLeaveOnePlaceOfTheBoundForThePageOnScreen) {
    const std::vector<std::pair<std::size_t, std::size_t>> cases = {
        {0, LiveWebViews::kMaxWarmWebViews}, {1, 1}, {2, 1}, {3, 2}, {7, 6}, {50, LiveWebViews::kMaxWarmWebViews}};
    for (const auto& [limit, warm] : cases) {
        SCOPED_TRACE("bound " + std::to_string(limit));
        pool().liveWebViewLimit = limit;
        EXPECT_EQ(live->maxWarmWebViews(), warm);
    }
}

// ---- The bound on live web views ---------------------------------------------------------

// A released view's web process ends once the pool has emptied the view: ended
// before, the engine would start a new process for the blank document, and a view the
// program still holds (the page viewer's placeholder, with no page of the map) would
// keep that process for good.
TEST_F(LiveWebViewsTest, AViewWithNothingToKeepLosesItsProcessAfterThePoolEmptiedIt) {
    pool().liveWebViewLimit = 1;
    auto placeholder = std::make_shared<FakeWebView>();
    pool().registerWebView(placeholder);
    show(placeholder);
    placeholder->loadHtml("<h1>Start</h1>", Url::parse("about:blank"));

    const SiteNode one = addNode("One", {"https://one.test/"});
    show(bindNewView(one, 0, std::nullopt));
    ASSERT_FALSE(pool().getWebViewId(*placeholder)) << "released past the bound";
    ASSERT_EQ(placeholder->loadedHtml.size(), 2u) << "emptied by the pool";
    EXPECT_TRUE(placeholder->terminations.empty()) << "not before the pool emptied it";
    scheduler.runUntilIdle();
    EXPECT_EQ(placeholder->terminations, std::vector<std::size_t>{2});
}

// A page released with its state is asked where it is scrolled and loses its process
// with the answer; one that never answers (a script that never yields) loses it after
// a few seconds all the same.
TEST_F(LiveWebViewsTest, AReleasedPageLosesItsProcessWithItsAnswerOrAfterAFewSeconds) {
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "the page answers" : "the page never answers");
        pool().liveWebViewLimit = 1;
        const SiteNode first = addNode("One", {"https://one.test/"});
        const SiteNode second = addNode("Two", {"https://two.test/"});
        // Known by the site node it was opened for (not bound to its page).
        auto released = std::make_shared<FakeWebView>();
        pool().registerWebView(released);
        pool().setSourceSiteNode(*released, first.id);
        released->finishLoad(first.pages[0].url);
        released->savedSessionState = std::string("one-state");
        released->deferScripts = true;
        show(released);

        show(bindNewView(second, 0, "https://two.test/"));
        ASSERT_FALSE(pool().getWebViewId(*released));
        scheduler.runUntilIdle();
        EXPECT_TRUE(released->terminations.empty()) << "the page is asked first";
        if (answers) {
            released->completeScripts(nlohmann::json::array({0, 1500}));
            EXPECT_EQ(released->terminations.size(), 1u);
        }
        scheduler.advance(4.0);
        EXPECT_EQ(released->terminations.size(), answers ? 1u : 0u);
        scheduler.advance(1.5);
        EXPECT_EQ(released->terminations.size(), 1u) << "once, and no later than the deadline";
        EXPECT_EQ(saved(first.pages[0].id).interactionState, "one-state");
        if (answers) {
            EXPECT_EQ(saved(first.pages[0].id).scroll, (PageStateCache::ScrollPosition{0, 1500}));
        }
    }
}

// The open-topic cap closes the oldest topics while their views are still live: a view
// released after its topic closed keeps the page's state all the same, so bringing the
// topic back (from the map search, long after Back stopped reaching it) shows the page
// where it was.
TEST_F(LiveWebViewsTest, APageOfATopicClosedMeanwhileKeepsItsStateWhenReleased) {
    pool().liveWebViewLimit = 2;
    const SiteNode first = addNode("One", {"https://one.test/"});
    const SiteNode second = addNode("Two", {"https://two.test/"});
    const SiteNode third = addNode("Three", {"https://three.test/"});
    auto closedView = bindNewView(first, 0, "https://one.test/");
    fake(closedView)->savedSessionState = std::string("one-state");
    fake(closedView)->deferScripts = true;
    show(closedView);
    show(bindNewView(second, 0, "https://two.test/"));

    graph().closeBranches({topicOf(first)});
    ASSERT_TRUE(pool().getWebViewId(*closedView)) << "its view is still live";

    show(bindNewView(third, 0, "https://three.test/"));
    ASSERT_FALSE(pool().getWebViewId(*closedView)) << "released past the bound";
    fake(closedView)->completeScripts(nlohmann::json::array({0, 1500}));
    scheduler.runUntilIdle();
    const auto kept = saved(first.pages[0].id);
    EXPECT_EQ(kept.interactionState, "one-state");
    EXPECT_EQ(kept.scroll, (PageStateCache::ScrollPosition{0, 1500}));
}

// A link followed within the site files no page: the released view shows an address
// none of its node's pages has. The state (its history and where it was scrolled) is
// kept as the node's page the view shows, the one bound to it, else the node's last
// viewed page, so showing the node again puts the view back where the user was.
TEST_F(LiveWebViewsTest, AViewThatFollowedALinkWithinTheSiteKeepsItsStateAsTheNodesPage) {
    for (const bool bound : {true, false}) {
        SCOPED_TRACE(bound ? "bound to its page" : "known by its site node only");
        pool().liveWebViewLimit = 1;
        const SiteNode first = addNode("One", {"https://one.test/", "https://one.test/b"});
        const SiteNode second = addNode("Two", {"https://two.test/"});
        auto released = bound ? bindNewView(first, 1, "https://one.test/b") : std::make_shared<FakeWebView>();
        if (!bound) {
            pool().registerWebView(released);
            pool().setSourceSiteNode(*released, first.id);
        }
        fake(released)->finishLoad(*Url::parse("https://one.test/b/followed?x=1"));
        fake(released)->savedSessionState = std::string("followed-state");
        fake(released)->deferScripts = true;
        show(released);

        show(bindNewView(second, 0, "https://two.test/"));
        ASSERT_FALSE(pool().getWebViewId(*released)) << "released past the bound";
        fake(released)->completeScripts(nlohmann::json::array({0, 2400}));
        scheduler.runUntilIdle();
        const Uuid keptAs = bound ? first.pages[1].id : first.pages[0].id;
        const auto kept = saved(keptAs);
        EXPECT_EQ(kept.interactionState, "followed-state");
        EXPECT_EQ(kept.scroll, (PageStateCache::ScrollPosition{0, 2400}));

        auto restored = std::make_shared<FakeWebView>();
        const auto node = current(first);
        ASSERT_TRUE(live->hotRestore(restored, node.pages[bound ? 1 : 0].url, node));
        EXPECT_EQ(restored->restoredSessionStates, std::vector<std::string>{"followed-state"});
    }
}

TEST_F(LiveWebViewsTest, TheSettingBoundsThePoolAtOnceAndPinsKeepTheirViews) {
    const SiteNode pins = addNode("Pins", {"https://pins.test/", "https://pins.test/song"});
    graph().editBranch(graph().branchIndex(topicOf(pins)).value(),
                       [](Branch& branch) { branch.siteNodes[0].pages[1].pinnedAt = Date::now(); });
    auto unpinned = bindNewView(pins, 0, "https://pins.test/");
    auto pinned = bindNewView(pins, 1, "https://pins.test/song");
    auto onScreen = std::make_shared<FakeWebView>();
    pool().registerWebView(onScreen);
    show(onScreen);
    ASSERT_EQ(pool().entryCount(), 3u);

    host.limitSetting.set(0);
    EXPECT_EQ(pool().liveWebViewLimit, 1u) << "at least the page on screen";
    EXPECT_FALSE(pool().getWebViewId(*unpinned)) << "released at once";
    EXPECT_TRUE(pool().getWebViewId(*pinned)) << "a pin's own view stays";
    EXPECT_TRUE(pool().getWebViewId(*onScreen));
    host.limitSetting.set(4);
    EXPECT_EQ(pool().liveWebViewLimit, 4u);

    // Once closed, the part lets go of the pool.
    live->close();
    EXPECT_FALSE(pool().livePinnedWebViewIds);
    EXPECT_FALSE(pool().willReleaseWebView);
    host.limitSetting.set(2);
    EXPECT_EQ(pool().liveWebViewLimit, 4u);
}

// A topic brought back is a copy under fresh ids: its pages take the states saved for
// the pages they copy (by address), and only those.
TEST_F(LiveWebViewsTest, ACopiedPageTakesTheSavedStateOfThePageItCopies) {
    SiteNode historical = addNode("One", {"https://one.test/a", "https://one.test/b"});
    pageStates->save(historical.pages[0].id, std::string("a-state"), nullptr);
    pageStates->saveScrollPosition(historical.pages[0].id, {0, 1500});
    SiteNode copy = historical;
    copy.id = Uuid::random();
    for (auto& page : copy.pages) page.id = Uuid::random();

    live->carryPageStatesToCopy(historical, copy);
    const auto carried = saved(copy.pages[0].id);
    EXPECT_EQ(carried.interactionState, "a-state");
    EXPECT_EQ(carried.scroll, (PageStateCache::ScrollPosition{0, 1500}));
    EXPECT_FALSE(saved(copy.pages[1].id).interactionState) << "nothing was saved for the other page";
    EXPECT_EQ(saved(historical.pages[0].id).interactionState, "a-state") << "the original keeps its own";
}

// ---- Background media -----------------------------------------------------------------

TEST_F(LiveWebViewsTest, OnlyUnprotectedPlayingBackgroundViewsAreSilencedAndOnlyOnce) {
    const SiteNode shownNode = addNode("Shown", {"https://shown.test/"});
    const SiteNode pinNode = addNode("Pins", {"https://pins.test/", "https://pins.test/song"});
    // On screen, the page of its site node.
    auto shown = bindNewView(shownNode, 0, "https://shown.test/");
    show(shown);
    audio.applyEngineReport(*pool().getWebViewId(*shown), true);
    // A site node's current page, playing in the background: it keeps playing.
    auto currentPage = bindNewView(pinNode, 0, "https://pins.test/");
    audio.applyEngineReport(*pool().getWebViewId(*currentPage), true);
    // A probe in the page pane, playing: the user sees it.
    auto probe = backgroundView("https://probe.test/", true);
    host.probe = probe;
    // Left behind and playing; left behind and quiet.
    auto orphan = backgroundView("https://pins.test/song", true);
    auto quiet = backgroundView("https://quiet.test/", false);

    live->updateWebViewFreezeStates();
    EXPECT_EQ(freezes(orphan), 1u);
    EXPECT_TRUE(fake(orphan)->isMuted()) << "what no script pauses stays silent too";
    for (const auto& kept : {shown, currentPage, probe, quiet}) {
        EXPECT_EQ(freezes(kept), 0u);
        EXPECT_FALSE(fake(kept)->isMuted());
    }
    EXPECT_EQ(live->frozenWebViewIds(), std::set<Uuid>{*pool().getWebViewId(*orphan)});
    live->updateWebViewFreezeStates();
    EXPECT_EQ(freezes(orphan), 1u) << "a pass that changes nothing runs no script";

    // The page it shows is pinned and bound to it: protected, it plays again.
    graph().bindWebView(*pool().getWebViewId(*orphan), pinNode.pages[1].id, pinNode.id);
    graph().editBranch(graph().branchIndex(topicOf(pinNode)).value(),
                       [](Branch& branch) { branch.siteNodes[0].pages[1].pinnedAt = Date::now(); });
    live->updateWebViewFreezeStates();
    EXPECT_EQ(unfreezes(orphan), 1u);
    EXPECT_FALSE(fake(orphan)->isMuted());
    EXPECT_TRUE(live->frozenWebViewIds().empty());

    // A view gone from the pool is forgotten.
    auto leaving = backgroundView("https://leaving.test/", true);
    live->updateWebViewFreezeStates();
    ASSERT_EQ(live->frozenWebViewIds().size(), 1u);
    pool().destroyWebView(*pool().getWebViewId(*leaving));
    live->updateWebViewFreezeStates();
    EXPECT_TRUE(live->frozenWebViewIds().empty());
}

TEST_F(LiveWebViewsTest, AViewShownAgainPlaysAgainAndAViewMutedBeforeStaysMuted) {
    live->watchBackgroundMedia();
    auto first = backgroundView("https://first.test/", true);
    auto second = backgroundView("https://second.test/", true);
    fake(second)->setMuted(true);  // the user muted it
    auto onScreen = std::make_shared<FakeWebView>();
    pool().registerWebView(onScreen);
    show(onScreen);
    EXPECT_EQ(freezes(first), 0u) << "on a later turn";
    scheduler.runUntilIdle();
    EXPECT_EQ(freezes(first), 1u) << "silenced as the view on screen changed";
    EXPECT_EQ(freezes(second), 1u);
    EXPECT_EQ(screenChanges, 1) << "the video tile follows the view on screen";

    // Each comes on screen in turn.
    show(first);
    scheduler.runUntilIdle();
    EXPECT_EQ(unfreezes(first), 1u);
    EXPECT_FALSE(fake(first)->isMuted());
    show(second);
    scheduler.runUntilIdle();
    EXPECT_EQ(unfreezes(second), 1u);
    EXPECT_TRUE(fake(second)->isMuted()) << "the freeze unmutes only what it muted";
    live->updateWebViewFreezeStates();
    EXPECT_EQ(unfreezes(second), 1u) << "staying on screen runs nothing more";
    // The first, in the background again and still playing, is silenced again.
    EXPECT_EQ(freezes(first), 2u);
}

TEST_F(LiveWebViewsTest, ABackgroundViewIsSilencedAsSoonAsItsSiteNodeStartsPlaying) {
    live->watchBackgroundMedia();
    const SiteNode radio = addNode("Radio", {"https://radio.test/live"});
    auto view = backgroundView("https://radio.test/live", false);
    const Uuid id = *pool().getWebViewId(*view);
    audio.observeWebView(id, radio.id);
    audio.applyEngineReport(id, true);
    EXPECT_EQ(freezes(view), 1u);

    // Closed, the part follows nothing any more.
    live->close();
    auto later = backgroundView("https://radio.test/later", false);
    const Uuid laterId = *pool().getWebViewId(*later);
    audio.observeWebView(laterId, Uuid::random());
    audio.applyEngineReport(laterId, true);
    EXPECT_EQ(freezes(later), 0u);
}
