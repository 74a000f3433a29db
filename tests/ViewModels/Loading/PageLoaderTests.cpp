// The page loader on its own, against a small fake host (no browser view model) over
// the real page capture and history below it: the load entry points, the load path,
// the page commands, the loading indication, the load events of observed web views and
// what the loader tells of them, and the records of the pages loaded, over a real
// graph, a private web view pool of fake web views and the manual clock.

#include "ViewModels/Loading/PageLoader.h"

#include "Platform/DataFolders.h"
#include "Platform/PageTitle.h"
#include "Platform/UnicodeText.h"
#include "Support/LogCapture.h"
#include "ViewModels/Loading/PageLoaderFixture.h"

#include <fstream>
#include <functional>

using namespace ombrel;
using StartedProbe = test::HeardFromLoader::StartedProbe;

namespace {

// Each test gets a loader wired to its own `pane`. `loader` and `heard` only point into `real`, so
// they are valid from the end of `SetUp` until `TearDown` clears them. Signals are merely
// recorded: nothing here answers a load request or switches a map, so a test that needs such an
// effect brings it about itself.
class PageLoaderTest : public test::BrowserPartTest {
protected:
    void SetUp() override {
        BrowserPartTest::SetUp();
        // The page cache keeps what loads here, not in the user's folders.
        platform::DataFolders::overrideForTesting(dir / "support", dir / "config");
        // The world must have started before the next line, because building `RealPageLoader`
        // dereferences the world's history and hands the loader references to the fields of
        // `pane`.
        start();
        real = std::make_unique<test::RealPageLoader>(*this, pane);
        loader = &real->loader;
        heard = &real->heard;
    }
    // Taken down in the reverse order of `SetUp`: the loader holds references into the world and
    // the pane, so it goes while both still exist. The folder override is lifted only after the
    // loader is gone, and the base class comes last.
    void TearDown() override {
        heard = nullptr;
        loader = nullptr;
        real.reset();
        platform::DataFolders::overrideForTesting({}, {});
        BrowserPartTest::TearDown();
    }

    // Null when no probe is on show, so tests assert it before they look inside. The cast relies
    // on the pool handing out fake web views only.
    test::FakeWebView* probe() { return static_cast<test::FakeWebView*>(pane.probeWebView.get().get()); }
    // Reads the page from the graph at each call, so it shows writes made after the test took its
    // copy of `node`. It looks in the first site node of the topic, whichever node was passed, and
    // therefore fits only a node that comes first in its topic.
    const Page& page(const SiteNode& node, std::size_t index = 0) {
        return graph->branches()[branchIndexOf(node.id)].siteNodes[0].pages[index];
    }
    // The parse result is dereferenced unchecked, so `text` must be a valid address.
    static Url url(const std::string& text) { return *Url::parse(text); }

    test::LoaderPane pane;
    std::unique_ptr<test::RealPageLoader> real;
    PageLoader* loader = nullptr;
    test::HeardFromLoader* heard = nullptr;
};

}  // namespace

// ---- The load entry points and the load path ------------------------------------------

TEST_F(PageLoaderTest, AutomationLoadsOnlyWebPagesAndTheUserAlsoLocalFiles) {
    using R = PageLoader::LoadRequester;
    struct Case {
        const char* url;
        R requester;
        bool loads;
    };
    // Automation gets http and https, a loopback address included, and is refused local files,
    // scripts and the `ombrel-doc` scheme. The user gains local files, but a `javascript:` address
    // is refused for both.
    const Case cases[] = {
        {"https://example.test/page?q=1", R::automation, true},
        {"http://127.0.0.1:8080/a.html", R::automation, true},
        {"file:///etc/passwd", R::automation, false},
        {"javascript:alert(1)", R::automation, false},
        {"ombrel-doc://x", R::automation, false},
        {"file:///home/user/saved.mhtml", R::user, true},
        {"https://example.test/", R::user, true},
        {"javascript:alert(1)", R::user, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Without this, a refused case would still find the web view of the case before it: the
        // third case follows two that load.
        pane.probeWebView = nullptr;
        loader->loadURL(c.url, false, std::nullopt, c.requester);
        if (!c.loads) {
            EXPECT_FALSE(pane.probeWebView.get());
            continue;
        }
        ASSERT_TRUE(probe());
        EXPECT_EQ(probe()->loadedUrls.back(), c.url);
        EXPECT_TRUE(registry->getProbe(*probe()));
        EXPECT_TRUE(pane.isLoadingPage.get());
    }
}

TEST_F(PageLoaderTest, ANewSearchRecordsWhatToRollBackAndAFollowingClickKeepsIt) {
    const SiteNode file = addSiteNode("Files", {"file:///home/user/notes.html"});
    currentSiteNode = file;

    loader->loadURL("https://search.test/?q=cats", true, std::string("cats"));
    ASSERT_TRUE(pane.newSearchRestore);
    EXPECT_EQ(pane.newSearchRestore->priorSiteNodeId, file.id);
    EXPECT_EQ(pane.newSearchRestore->typedQuery, "cats");
    auto info = registry->getProbe(*probe());
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isNewSearch);
    // A new search hangs from no site node, so neither a host nor an origin is recorded, although
    // `file` is on show.
    EXPECT_EQ(info->clickedFromHost, "");
    EXPECT_FALSE(info->originSiteNodeId);

    loader->loadURL("https://other.test/", false);
    info = registry->getProbe(*probe());
    ASSERT_TRUE(info);
    // The plain load counts as a click from the node on show. That node's page is a local file
    // with no host of its own, so the word "filesystem" takes the host's place.
    EXPECT_EQ(info->clickedFromHost, "filesystem");
    EXPECT_EQ(info->originSiteNodeId, file.id);
    EXPECT_EQ(pane.newSearchRestore->typedQuery, "cats") << "a plain load leaves the rollback record";

    // Asked for as a new search, but with text that is no address and with no typed query. If the
    // record were replaced before the address is accepted, "cats" would be lost here.
    loader->loadURL("not a url at all", true);
    EXPECT_EQ(pane.newSearchRestore->typedQuery, "cats");
}

TEST_F(PageLoaderTest, ALoadInATopicSwitchesToItsMapAndAGoneTopicMakesItAnOrdinaryNewSearch) {
    const SiteNode news = addSiteNode("News", {"https://news.test/"});
    const Uuid topicId = topicOf(news.id);
    currentSiteNode = news;

    loader->loadURLInBranch("https://more.test/", topicId, std::nullopt, std::string("more"));
    // The loader only asks for the topic's map through `mapNeededForOpen`. The id heard is the one
    // the topic itself carries, and no switch takes place in this test.
    EXPECT_EQ(heard->mapSwitches, std::vector<std::int64_t>{topic(topicId).mapId});
    auto info = registry->getProbe(*probe());
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isNewSearch);
    EXPECT_EQ(info->targetBranchId, topicId);
    ASSERT_TRUE(pane.newSearchRestore);
    EXPECT_EQ(pane.newSearchRestore->targetBranchId, topicId);
    EXPECT_EQ(pane.newSearchRestore->priorSiteNodeId, news.id);

    // A random id belongs to no topic. The load still goes ahead as a new search, but it names no
    // target topic and asks for no map, so the count of switches stays at the one from the first
    // load.
    loader->loadURLInBranch("https://elsewhere.test/", Uuid::random(), std::nullopt);
    info = registry->getProbe(*probe());
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isNewSearch);
    EXPECT_FALSE(info->targetBranchId) << "no topic to file it in";
    EXPECT_EQ(heard->mapSwitches.size(), 1u);
}

TEST_F(PageLoaderTest, FindExistingSiteNodeTakesOnlyLiveRootsOfTheSameSiteAndSubtopic) {
    const SiteNode root = addSiteNode("News", {"https://www.news.test/a"});
    const SiteNode other = addSiteNodeBeside(root, "https://elsewhere.test/");
    const auto branchId = topicOf(root.id);

    EXPECT_EQ(loader->findExistingSiteNode("https://live.news.test/b", branchId, std::nullopt)->id, root.id);
    EXPECT_EQ(loader->findExistingSiteNode("https://elsewhere.test/x", branchId, std::nullopt)->id, other.id);
    // The site matches, yet the node lies in no subtopic, so a search within some subtopic must
    // not return it.
    EXPECT_FALSE(loader->findExistingSiteNode("https://news.test/", branchId, Uuid::random()));
    EXPECT_FALSE(loader->findExistingSiteNode("https://unknown.test/", branchId, std::nullopt));
    // Deleting only stamps `deletedAt`, and the node stays in its topic's list. The search
    // therefore has to skip stamped nodes itself, or a load would be filed under a node the user
    // has deleted.
    graph->editBranch(branchIndexOf(root.id), [](Branch& b) { b.siteNodes[0].deletedAt = Date::now(); });
    EXPECT_FALSE(loader->findExistingSiteNode("https://news.test/", branchId, std::nullopt));
}

TEST_F(PageLoaderTest, APooledWebViewOfAnotherMapsSessionIsNotReused) {
    const Url address = url("https://news.test/");
    const auto pooled = loader->webViewForLoad(address, std::nullopt);
    ASSERT_TRUE(pooled.isNew);
    pane.probeWebView = pooled.webView;
    const auto kept = loader->webViewForLoad(address, std::nullopt);
    EXPECT_FALSE(kept.isNew);
    EXPECT_EQ(kept.webView, pooled.webView) << "the pooled web view browses in the map on show";

    // A web view's session is its data store. Changing the store of the shared configuration has
    // the effect of moving to the map "Work", while the pooled web view keeps the store it was
    // made with. That mismatch is what makes the loader replace it instead of reusing it.
    const auto workStore = engine->dataStore(*storeIdOf(insertMap("Work")));
    WebViewFactory::shared().sharedConfiguration->dataStore = workStore;
    const auto created = loader->webViewForLoad(address, std::nullopt);
    ASSERT_TRUE(created.webView);
    EXPECT_TRUE(created.isNew);
    EXPECT_EQ(created.webView->dataStore(), workStore);
    EXPECT_FALSE(registry->getWebViewId(*pooled.webView)) << "the old one is destroyed";
    EXPECT_FALSE(pane.probeWebView.get()) << "and no longer on screen";
}

// ---- Page commands ----------------------------------------------------------------------

TEST_F(PageLoaderTest, TheHardReloadFlagBelongsToTheWebViewItWasSetFor) {
    loader->loadURL("https://a.test/");
    // Holding the shared pointer keeps the first web view alive after the probe moves on, so the
    // flag can still be asked about and its address cannot be taken by the second one.
    auto first = pane.probeWebView.get();
    loader->hardReloadCurrentPage();
    EXPECT_TRUE(loader->isHardReloading(*first));
    EXPECT_EQ(static_cast<test::FakeWebView*>(first.get())->reloadCount, 1);

    loader->loadURL("https://b.test/");
    auto second = pane.probeWebView.get();
    ASSERT_NE(first, second);
    EXPECT_TRUE(loader->isHardReloading(*first));
    EXPECT_FALSE(loader->isHardReloading(*second));
    // An ordinary reload acts on the second web view. It must neither mark that one as hard
    // reloading nor clear the mark of the first.
    loader->reloadCurrentPage();
    EXPECT_TRUE(loader->isHardReloading(*first));
    EXPECT_FALSE(loader->isHardReloading(*second));
}

TEST_F(PageLoaderTest, ReloadAsksForThePagesWebAddressAndFallsBackToTheViewsOwnReload) {
    const SiteNode node = addSiteNode("Docs", {"https://docs.test/guide", "https://docs.test/other"});
    auto view = show(node);
    // Forgets the loads made while the node was put on show, so that the next check sees only what
    // the reload asked for.
    view->loadedUrls.clear();
    loader->reloadCurrentPage();
    EXPECT_EQ(view->loadedUrls, std::vector<std::string>{"https://docs.test/guide"});
    EXPECT_EQ(view->reloadCount, 0) << "a fresh request, not the view's own reload";

    // A view showing a local file reloads the site node's last viewed page.
    view->loadedUrls.clear();
    view->finishLoad(url("file:///tmp/left.html"));
    ASSERT_TRUE(currentSiteNode.get());
    EXPECT_EQ(loader->activePageReloadURL(*view)->absoluteString(), "https://docs.test/guide");
    // With no site node on show, the view reloads itself.
    currentSiteNode = std::nullopt;
    // With neither a web address in the view nor a site node to take one from, there is nothing to
    // request, so the view's own reload is used and its count goes from 0 to 1.
    loader->reloadCurrentPage();
    EXPECT_TRUE(view->loadedUrls.empty());
    EXPECT_EQ(view->reloadCount, 1);
    currentSiteNode = *findSiteNodeById(node.id);

    // Hard reload of a web page goes past the cache in place.
    view->finishLoad(node.pages[0].url);
    loader->hardReloadCurrentPage();
    // The second reload of the view itself, after the one made without a site node. Unlike the
    // ordinary reload of a web page, a hard one does not go through a new request for the address.
    EXPECT_EQ(view->reloadCount, 2);
    EXPECT_TRUE(loader->isHardReloading(*view));
    loader->stopLoading();
    EXPECT_FALSE(loader->isHardReloading(*view)) << "stopping ends the reload";
    EXPECT_EQ(view->stopLoadingCount, 1);
}

TEST_F(PageLoaderTest, ASavedPageIsShownFromItsOwnBytes) {
    // The extension is in upper case on purpose: a saved page has to be recognised whatever the
    // case of its extension.
    const auto file = dir / "Saved-Page.MHTML";
    {
        std::ofstream out(file, std::ios::binary);
        out << "MIME-Version: 1.0\r\nContent-Type: multipart/related;\r\n\r\nbody";
    }
    const auto saved = url("file://" + file.string());
    EXPECT_EQ(PageLoader::readSavedPage(saved).value_or(""),
              "MIME-Version: 1.0\r\nContent-Type: multipart/related;\r\n\r\nbody");
    // Both give no bytes: the first because the file does not exist, the second because only
    // `file:` addresses are read, even when a web address ends in `.mhtml`.
    EXPECT_FALSE(PageLoader::readSavedPage(url("file://" + (dir / "missing.mhtml").string())));
    EXPECT_FALSE(PageLoader::readSavedPage(url("https://a.test/page.mhtml")));

    loader->loadURL(saved.absoluteString());
    ASSERT_TRUE(probe());
    // The bytes go to the web view as data with their own type, and the file's address serves as
    // the base. No load by address may happen as well, which the empty `loadedUrls` confirms.
    ASSERT_EQ(probe()->loadedData.size(), 1u);
    EXPECT_EQ(probe()->loadedData[0].mimeType, "multipart/related");
    EXPECT_EQ(probe()->loadedData[0].baseUrl, saved.absoluteString());
    EXPECT_TRUE(probe()->loadedUrls.empty());
}

// The main thread reads a saved page of a bounded size only; a larger archive is loaded
// by its address (the web process reads it).
TEST_F(PageLoaderTest, ASavedPageOverTheBoundIsLoadedByItsAddress) {
    struct Case {
        const char* name;
        std::uintmax_t bytes;
        bool readHere;
    };
    // The bound is inclusive: a file of exactly `kMaxSavedPageBytes` is read here, and a single
    // byte more sends it to the web view by its address.
    const Case cases[] = {
        {"at the bound", PageLoader::kMaxSavedPageBytes, true},
        {"one byte over", PageLoader::kMaxSavedPageBytes + 1, false},
        {"half a gigabyte", 512u * 1024u * 1024u, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / ("Big-" + std::to_string(index++) + ".mhtml");
        { std::ofstream create(file, std::ios::binary); }
        // `resize_file` needs a file that exists, which is why an empty one is created first. Only
        // the size matters, since the content is never compared.
        std::filesystem::resize_file(file, c.bytes);  // sparse: nothing written
        const auto saved = url("file://" + file.string());
        EXPECT_EQ(PageLoader::readSavedPage(saved).has_value(), c.readHere);
        // At the bound only the reading is checked. The cases beyond it go on to show that the
        // load falls back to the address and hands over no data.
        if (c.readHere) continue;
        loader->loadURL(saved.absoluteString());
        ASSERT_TRUE(probe());
        EXPECT_TRUE(probe()->loadedData.empty());
        ASSERT_FALSE(probe()->loadedUrls.empty());
        EXPECT_EQ(probe()->loadedUrls.back(), saved.absoluteString());
    }
}

TEST_F(PageLoaderTest, SavingOffersANameThatStaysInTheChosenFolder) {
    EXPECT_FALSE(loader->suggestedSaveName()) << "nothing on show";
    struct Case {
        const char* title;
        const char* expected;
    };
    // Path separators of both kinds become dashes and leading dots are dropped, so a title can
    // neither climb out of the folder nor name a hidden file. "../../.bashrc" becomes
    // "..-..-.bashrc" with its slashes replaced, then "-..-.bashrc" without the leading dots, and
    // then gains ".mhtml". An empty title falls back to "page".
    const Case cases[] = {
        {"Recipes", "Recipes.mhtml"},
        {"../../.bashrc", "-..-.bashrc.mhtml"},
        {"a/b\\c", "a-b-c.mhtml"},
        {"", "page.mhtml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // This node is never added to the graph: the name comes from the published node on show.
        // The load below gives the pane a web view, without which no name is offered.
        SiteNode node({Page(url("https://recipes.test/"), c.title)});
        currentSiteNode = node;
        loader->loadURL("https://recipes.test/");
        EXPECT_EQ(loader->suggestedSaveName(), c.expected);
    }
    std::optional<bool> saved;
    loader->saveCurrentPage(dir / "page.mhtml", [&](bool ok) { saved = ok; });
    // Checks only that the callback has run by the time `saveCurrentPage` returns. Whether the
    // save succeeded is left open.
    EXPECT_TRUE(saved.has_value());
}

// ---- The loading indication -------------------------------------------------------------

TEST_F(PageLoaderTest, TheLoadingFlagClearsWhenNothingLoadsAfterTheGracePeriod) {
    // The world may have timers of its own, so the count is taken before the load and compared at
    // the end. That way only a timer left behind by the loader would show.
    const auto otherTimers = scheduler.pendingTimerCount();
    loader->loadURL("https://a.test/");
    ASSERT_TRUE(pane.isLoadingPage.get());
    ASSERT_TRUE(loader->loadingStartTime());
    scheduler.advance(2.0);
    EXPECT_TRUE(pane.isLoadingPage.get()) << "still within three seconds";
    probe()->finishLoad(url("https://a.test/"));
    // Four seconds have now passed since the load began, beyond the three of grace, and the web
    // view has finished, so the periodic check finds nothing loading and clears the flag and the
    // start time.
    scheduler.advance(2.0);
    EXPECT_FALSE(pane.isLoadingPage.get());
    EXPECT_FALSE(loader->loadingStartTime());
    EXPECT_EQ(scheduler.pendingTimerCount(), otherTimers) << "the validation timer stopped itself";
}

TEST_F(PageLoaderTest, AFailedLoadEndsTheIndicationOnlyForTheViewOnScreenAndAnyLiftsTheVeil) {
    loader->loadURL("https://a.test/");
    ASSERT_TRUE(pane.isLoadingPage.get());
    auto other = std::make_shared<test::FakeWebView>();
    // The failure is passed on to the parts above even though the indication stays. `failures`
    // therefore grows with both calls, while the flag falls only with the second.
    loader->webViewDidFailLoad(*other);
    EXPECT_TRUE(pane.isLoadingPage.get()) << "a view that is not on screen (a probe is)";
    EXPECT_EQ(heard->failures, std::vector<const platform::WebView*>{other.get()});
    loader->webViewDidFailLoad(*pane.probeWebView.get());
    EXPECT_FALSE(pane.isLoadingPage.get());
    EXPECT_FALSE(loader->loadingStartTime());
    EXPECT_EQ(heard->failures.size(), 2u);

    // With no probe, another view's failure ends a loading indication nothing carries on.
    const SiteNode node = addSiteNode("Docs", {"https://docs.test/"});
    pane.probeWebView = nullptr;
    show(node);
    // Turns the indication on without starting any load, so the web view on screen is idle. When
    // another view then fails, nothing is left to justify the indication.
    loader->beginLoading();
    loader->webViewDidFailLoad(*other);
    EXPECT_FALSE(pane.isLoadingPage.get()) << "the view on screen has finished its load";
}

// ---- Load events of observed web views --------------------------------------------------

TEST_F(PageLoaderTest, ALoadThePageBeginsRunsUnderAProbeStartedOnceItHasAnAddress) {
    auto view = std::make_shared<test::FakeWebView>();
    registry->registerWebView(view);
    loader->setupURLObservation(view);
    loader->setupURLObservation(view);  // idempotent: one observation

    // The fake reports a load here before it has an address, and `setUrl` supplies it afterwards.
    // Exactly one recorded probe proves two things: the loader waited for the address, and
    // observing twice did not double the events.
    view->load(url("https://a.test/next"));
    view->setUrl(url("https://a.test/next"));
    EXPECT_EQ(heard->probesStarted, (std::vector<StartedProbe>{{view.get(), "https://a.test/next"}}))
        << "no address when the load began: the probe starts with the address, once";
    EXPECT_TRUE(loader->isAwaitingResponse(*view));
    loader->webViewDidCommit(*view);
    EXPECT_FALSE(loader->isAwaitingResponse(*view));
    EXPECT_EQ(heard->commits, std::vector<const platform::WebView*>{view.get()});

    // A load that finishes under its probe settles it, and is remembered.
    registry->startProbe(*view, ProbeNavigationInfo{});
    view->finishLoad(url("https://a.test/next"));
    EXPECT_EQ(heard->settledLoads, std::vector<const platform::WebView*>{view.get()});
    EXPECT_EQ(loader->lastFinishedURL(*view), url("https://a.test/next"));
    // Ending the observation also drops what was remembered of the view, so its last finished
    // address must be gone afterwards.
    loader->stopObserving(*view);
    EXPECT_FALSE(loader->lastFinishedURL(*view));
}

TEST_F(PageLoaderTest, AnAddressChangeWithoutALoadIsARouteOfTheSiteNodesPage) {
    const SiteNode app = addSiteNode("App", {"https://app.test/inbox"});
    auto view = bindInBackground(app, 0);
    loader->setupURLObservation(view);
    view->load(app.pages[0].url);
    view->finishLoad(app.pages[0].url);
    ASSERT_EQ(heard->probesStarted.size(), 1u) << "the load of the page itself";
    heard->probesStarted.clear();

    // Only the fragment differs from the address that finished loading, so this is movement within
    // the page and must not start a probe.
    view->setUrl(url("https://app.test/inbox#top"));
    EXPECT_TRUE(heard->probesStarted.empty()) << "the same page";
    view->setUrl(url("https://app.test/settings"));
    EXPECT_EQ(heard->probesStarted, (std::vector<StartedProbe>{{view.get(), "https://app.test/settings"}}));
    // This is what tells a route from a load: `navigationBegan` fills `probesStarted` alone, while
    // `routeChanged` fills both lists.
    EXPECT_EQ(heard->childSettlements, std::vector<const platform::WebView*>{view.get()});
    // No load ran, yet the route counts as finished and becomes the address remembered for the
    // view.
    EXPECT_EQ(loader->lastFinishedURL(*view), url("https://app.test/settings"));
}

TEST_F(PageLoaderTest, TheLiveAddressAndTitleFollowTheViewOnScreenWhileItServesTheNodeOnShow) {
    const SiteNode docs = addSiteNode("Docs", {"https://docs.test/a"});
    auto view = show(docs);
    loader->setupURLObservation(view);
    // The placeholder title must not be published as the live one.
    view->setTitle("Loading...");
    EXPECT_FALSE(pane.activeLiveTitle.get());
    view->setUrl(url("https://docs.test/b"));
    EXPECT_EQ(pane.activeLiveURL.get(), url("https://docs.test/b"));
    // Titles are taken once an interval. Waiting one out makes sure that "Page B" is handled at
    // once and not held back behind the title before it.
    scheduler.advance(PageLoader::kTitleUpdateInterval);
    view->setTitle("Page B");
    EXPECT_EQ(pane.activeLiveTitle.get(), std::optional<std::string>("Page B"));

    // Another node on show: the view's moves are not its.
    currentSiteNode = addSiteNode("Other", {"https://other.test/"});
    view->setUrl(url("https://docs.test/c"));
    // The address stays at `/b` although the view moved on to `/c`: the view is still on screen,
    // but it no longer serves the node that is published as current.
    EXPECT_EQ(pane.activeLiveURL.get(), url("https://docs.test/b"));
}

// A page that retitles itself in a loop, or sets a title of megabytes: the record takes
// one title an interval (the latest), cut to a title's length, and the log never holds
// its title.
TEST_F(PageLoaderTest, TitleFloodsAreCoalescedAndBoundedAndNeverLogged) {
    const SiteNode N = addSiteNode("Reading", {"https://news.example.com/a"});
    auto view = bindInBackground(N, 0);
    // Captures from before the observation begins, so that nothing logged while titles arrive can
    // be missed.
    test::LogCapture log;
    loader->setupURLObservation(view);
    // Each write of a new title to the record, as the graph announces it.
    std::size_t titleWrites = 0;
    std::string lastTitle = page(N).title;
    // The graph announces changes of every kind, so a write is counted only when the page's title
    // differs from the one seen last.
    auto watch = graph->changed().connect([&] {
        if (page(N).title == lastTitle) return;
        lastTitle = page(N).title;
        ++titleWrites;
    });
    const auto updates = [&] { return titleWrites; };

    // In the second case the number stands in front, so titles still differ once they are cut to
    // length, and "FLOODTAIL" stands at the very end, where the cut removes it. It could reach the
    // log only if an uncut title were written there.
    const struct {
        const char* name;
        std::function<std::string(int)> title;
        std::size_t maxBytes;
    } cases[] = {
        {"a loop of short titles", [](int n) { return "FLOODTITLE " + std::to_string(n); }, 64},
        {"megabyte titles", [](int n) { return std::to_string(n) + std::string(2 * 1024 * 1024, 'x') + "FLOODTAIL"; },
         platform::PageTitle::kMaxBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scheduler.advance(1.0);
        const auto before = updates();
        // The clock stands still during all 200 changes, so only title 0 is written now. After one
        // interval title 199 follows, and the 198 between them never reach the record: two writes
        // for each case.
        for (int n = 0; n < 200; ++n) view->setTitle(c.title(n));
        EXPECT_EQ(updates(), before + 1) << "the first change is handled at once, the others wait";
        EXPECT_EQ(page(N).title, platform::PageTitle::bounded(c.title(0)));
        scheduler.advance(PageLoader::kTitleUpdateInterval);
        scheduler.runUntilIdle();
        EXPECT_EQ(updates(), before + 2);
        EXPECT_EQ(page(N).title, platform::PageTitle::bounded(c.title(199))) << "the latest title wins";
        EXPECT_LE(page(N).title.size(), c.maxBytes);
        // Bytes and characters are bounded separately, because a character can take several bytes
        // and one limit does not imply the other.
        EXPECT_LE(unicode::characterCount(page(N).title), platform::PageTitle::kMaxCharacters);
    }
    // The watcher refers to locals of this test, so it is disconnected before they go out of
    // scope.
    watch.disconnect();
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("FLOOD"), std::string::npos) << line;
}

TEST_F(PageLoaderTest, TheFromCacheFlagBelongsToTheShownWebView) {
    const SiteNode N = addSiteNode("Reading", {"https://news.example.com/a"});
    auto view = bindInBackground(N, 0);
    view->scriptResult = "<html></html>";
    const SiteNode elsewhere = addSiteNode("Elsewhere", {"https://elsewhere.example/"});
    auto shown = show(elsewhere);
    pane.isLoadingFromCache = true;
    // A load finishing in a background web view neither consumes nor obeys the flag.
    loader->webViewDidFinishLoad(view);
    scheduler.runUntilIdle();
    EXPECT_TRUE(pane.isLoadingFromCache.get());
    // The shown web view's own load does.
    shown->scriptResult = "<html></html>";
    loader->webViewDidFinishLoad(shown);
    scheduler.runUntilIdle();
    EXPECT_FALSE(pane.isLoadingFromCache.get());
}

// A finished load of a bound page is a visit of that page; one at a page the web view
// went on to is none.
TEST_F(PageLoaderTest, AFinishedLoadOfABoundPageIsAVisitOfItsPageWhileItIsShown) {
    const SiteNode N = addSiteNode("Reading", {"https://news.example.com/a"});
    auto view = show(N);
    view->scriptResult = "<html></html>";
    loader->webViewDidFinishLoad(view);
    scheduler.runUntilIdle();
    ASSERT_TRUE(history->currentEntry());
    EXPECT_EQ(history->currentEntry()->pageId, N.pages[0].id);
    const auto visits = storedLedger().getEntryCount().total;

    // The web view stays bound to the page of `N` but now shows an address that is not that page.
    // The finished load must add nothing to the stored history, or the page would gain a visit it
    // never had.
    view->setUrl(url("https://news.example.com/elsewhere"));
    scheduler.advance(1.0);
    loader->webViewDidFinishLoad(view);
    scheduler.runUntilIdle();
    EXPECT_EQ(storedLedger().getEntryCount().total, visits) << "the web view shows another page";
    EXPECT_TRUE(heard->staleSummaries.empty()) << "ordinary loads keep the page's summary";

    // A reload past the cache may bring new content: the page's summary is asked for afresh.
    view->setUrl(url("https://news.example.com/a"));
    // Sets the hard reload flag for the shown view. The finish that follows is what reports the
    // summary as stale, for the bound page and just once.
    loader->hardReloadCurrentPage();
    loader->webViewDidFinishLoad(view);
    scheduler.runUntilIdle();
    EXPECT_EQ(heard->staleSummaries, std::vector<Uuid>{N.pages[0].id});
    // All three finishes are passed on, including the one that counted as no visit.
    EXPECT_EQ(heard->finished, (std::vector<const platform::WebView*>(3, view.get())));
}

// ---- The records of the pages loaded ----------------------------------------------------

TEST_F(PageLoaderTest, TheLastViewedPageFollowsOnlyAddressesOfTheNodesOwnPages) {
    // The node also holds a page of another site (a reshaping can leave one there).
    const SiteNode N = addSiteNode("Reading",
                                   {"https://news.example.com/a", "https://www.example.com/b", "https://other.org/b"});
    currentSiteNode = N;
    const auto b = N.pages[1];
    const struct {
        const char* address;
        std::optional<Uuid> lastViewed;  // none: unchanged
    } cases[] = {
        {"https://elsewhere.org/b", std::nullopt},           // another site
        {"https://other.org/b", std::nullopt},               // a page of the node, on another site
        {"about:blank", std::nullopt},                       // no host
        {"https://news.example.com/unknown", std::nullopt},  // no such page
        {"https://www.example.com/b#part", b.id},            // another subdomain of the site, same page
        {"https://news.example.com/a", N.pages[0].id},
    };
    // Carried from case to case: the first four leave it as it was at the start, the fifth sets it
    // to `b` and the last to the first page.
    std::optional<Uuid> expected = findSiteNodeById(N.id)->lastViewedPageId;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // Moves the clock so that a new visit gets a time different from the earlier one.
        // Otherwise an updated `lastVisitedAt` could not be told from an untouched one.
        scheduler.advance(10);
        const auto visitedBefore = findSiteNodeById(N.id)->pages;
        loader->visits().updateLastViewedPageForURL(url(c.address), N.id);
        if (c.lastViewed) expected = c.lastViewed;
        const auto node = findSiteNodeById(N.id).value();
        EXPECT_EQ(node.lastViewedPageId, expected);
        EXPECT_EQ(currentSiteNode.get()->lastViewedPageId, expected) << "the node on show follows";
        // The visit time must change for the page that was matched and for no other, so a refused
        // address leaves the times of all pages as they were.
        for (std::size_t i = 0; i < node.pages.size(); ++i)
            EXPECT_EQ(node.pages[i].lastVisitedAt != visitedBefore[i].lastVisitedAt,
                      c.lastViewed && node.pages[i].id == *c.lastViewed);
    }
}

TEST_F(PageLoaderTest, ASettledProbeBecomesANewTopicOrJoinsTheChildOfItsSiteMadeMeanwhile) {
    const SiteNode origin = addSiteNode("Reading", {"https://news.test/"});
    currentSiteNode = origin;
    // The ids of what the search creates are written into an existing record, so an empty one is
    // put in place first.
    pane.newSearchRestore = NewSearchRestore{};

    // A new search: a topic "Loading..." of its own, on show, its web view bound and pending.
    auto searched = std::make_shared<test::FakeWebView>();
    ProbeNavigationInfo search;
    search.isNewSearch = true;
    const auto made = loader->visits().createSiteNodeFromProbe(search, url("https://www.found.test/x"), searched);
    EXPECT_EQ(topic(made.branchId).name, "Loading...");
    EXPECT_EQ(currentSiteNode.get()->id, made.siteNodeId);
    EXPECT_EQ(pane.scrollToSiteNodeId.get(), made.siteNodeId);
    EXPECT_EQ(pane.newSearchRestore->createdSiteNodeId, made.siteNodeId);
    EXPECT_EQ(pane.newSearchRestore->createdBranchId, made.branchId);
    ASSERT_TRUE(registry->getWebViewId(*searched));
    EXPECT_EQ(boundPageOf(made.siteNodeId, *registry->getWebViewId(*searched)), made.pageId);
    EXPECT_EQ(registry->getPendingNavigation(*searched)->baseDomain, std::optional<std::string>("found.test"));

    // A click from the origin: a child of it; a second probe of that site joins the child.
    ProbeNavigationInfo click;
    click.originSiteNodeId = origin.id;
    click.originBranchId = topicOf(origin.id);
    click.isBackgroundLoad = true;
    const auto child = loader->visits().createSiteNodeFromProbe(click, url("https://docs.test/a"),
                                                                std::make_shared<test::FakeWebView>());
    EXPECT_EQ(child.branchId, topicOf(origin.id));
    EXPECT_EQ(findSiteNodeById(child.siteNodeId)->parentId, origin.id);
    EXPECT_EQ(currentSiteNode.get()->id, made.siteNodeId) << "a background load takes nothing on screen";
    // The same click information is used again, but the origin now has a child for `docs.test`.
    // The probe adds its address to that child as a second page and creates no sibling for the
    // same site.
    const auto joined = loader->visits().createSiteNodeFromProbe(click, url("https://docs.test/b"),
                                                                 std::make_shared<test::FakeWebView>());
    EXPECT_EQ(joined.siteNodeId, child.siteNodeId);
    EXPECT_EQ(findSiteNodeById(child.siteNodeId)->pages.size(), 2u);
}
