// Pictures of pages, taken by the page capture on its own: the screenshot after a load
// becomes the thumbnail of the page still on show, the picture a page puts forward is
// looked for at most twice, and the page on show refreshes the live tile of its site
// node, asking the page's server for its own markup when the page's tags are stale.

#include "ViewModels/Capture/PageCaptureFixture.h"

#include "Platform/Config.h"
#include "Services/HeroImageRules.h"
#include "Support/LocalHttpServer.h"
#include "Support/LogCapture.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

using namespace ombrel;
using test::PageCaptureTest;

TEST_F(PageCaptureTest, AScreenshotIsTakenOnlyOfThePageStillOnShowWhileTheCaptureLives) {
    const struct {
        const char* name;
        bool onScreen;        // the web view is the one on show when the screenshot is due
        bool captureClosed;   // the capture goes during the pause
        bool captured;
    } cases[] = {
        {"on show", true, false, true},
        {"another web view on show", false, false, false},
        {"the capture closed meanwhile", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        thumbnails = std::make_unique<ThumbnailService>(dir / c.name);
        ThumbnailService::setSharedForTesting(thumbnails.get());
        if (!capture) capture = std::make_unique<PageCapture>(host);
        platform::spawn(capture->runLoadScreenshotTask(view, url(kAddress)));
        scheduler.advance(1.4);
        EXPECT_FALSE(thumbnail(kAddress)) << "not before 1.5 s";
        host.onScreen = c.onScreen ? view : makeView("https://elsewhere.org/");
        if (c.captureClosed) capture.reset();
        scheduler.advance(0.2);
        scheduler.runUntilIdle();
        EXPECT_EQ(thumbnail(kAddress).has_value(), c.captured);
        host.onScreen = view;
    }
}

TEST_F(PageCaptureTest, ThePageOnShowRefreshesItsSiteNodesLiveTile) {
    const Url live = ThumbnailService::liveCursorKey(N.id);
    EXPECT_EQ(live.absoluteString(), "ombrel-live://" + N.id.toString());

    capture->captureActiveLiveThumbnail(view, 0.5);
    scheduler.advance(0.4);
    EXPECT_FALSE(thumbnails->cachedImage(ThumbnailService::ImageType::thumbnail, live));
    scheduler.advance(0.2);
    EXPECT_EQ(thumbnails->cachedImage(ThumbnailService::ImageType::thumbnail, live), "screenshot of a");
    EXPECT_EQ(thumbnail(kAddress), "screenshot of a");
    EXPECT_EQ(hero(live), "screenshot of a") << "without a hero image of its own the tile shows the screenshot";

    // With a hero image the tile takes it; a web view in the background refreshes nothing.
    thumbnails->saveHeroImage("hero of a", url(kAddress));
    view->nextSnapshot = std::make_shared<test::FakeWebViewImage>("second screenshot");
    capture->captureActiveLiveThumbnail(view, 0.5);
    scheduler.advance(0.6);
    EXPECT_EQ(hero(live), "hero of a");

    // A page still loading when the delay has passed is not captured.
    view->nextSnapshot = std::make_shared<test::FakeWebViewImage>("half loaded");
    capture->captureActiveLiveThumbnail(view, 0.5);
    view->load(url(kAddress));
    scheduler.advance(0.6);
    EXPECT_EQ(thumbnail(kAddress), "second screenshot");

    auto background = makeView("https://elsewhere.org/");
    background->nextSnapshot = std::make_shared<test::FakeWebViewImage>("background");
    capture->captureActiveLiveThumbnail(background, 0.5);
    scheduler.advance(0.6);
    EXPECT_FALSE(thumbnail("https://elsewhere.org/"));
}

TEST_F(PageCaptureTest, AHeroImageIsLookedForTwiceAtMostAndNotAfterThePageWasLeft) {
    view->scriptResult = nullptr;  // the page puts no picture forward
    // Each look asks the page the same scripts: the count of scripts run counts the looks.
    const auto asked = [&] { return view->evaluatedScripts.size(); };
    {
        test::LogCapture log;
        const auto before = asked();
        platform::spawn(capture->runLoadHeroTask(view, url(kAddress)));
        scheduler.runUntilIdle();
        scheduler.advance(1.6);
        scheduler.runUntilIdle();
        const auto perLook = asked() - before;
        ASSERT_GT(perLook, 0u) << "the first look";
        scheduler.advance(3.1);
        scheduler.runUntilIdle();
        EXPECT_EQ(asked() - before, 2 * perLook) << "the second look, after the pause";
        scheduler.advance(10);
        scheduler.runUntilIdle();
        EXPECT_EQ(asked() - before, 2 * perLook) << "no third look";
        EXPECT_FALSE(thumbnails->getCachedHeroImage(url(kAddress)));
    }
    {
        test::LogCapture log;
        const auto before = asked();
        platform::spawn(capture->runLoadHeroTask(view, url(kAddress)));
        view->setUrl(url("https://news.example.com/next"));
        scheduler.advance(1.6);
        scheduler.runUntilIdle();
        EXPECT_EQ(asked(), before) << "a page that was left is not looked at";
    }
    // A page that already has its hero image is not looked at again.
    thumbnails->saveHeroImage("kept", url("https://news.example.com/next"));
    const auto before = asked();
    platform::spawn(capture->runLoadHeroTask(view, url("https://news.example.com/next")));
    scheduler.advance(5);
    scheduler.runUntilIdle();
    EXPECT_EQ(asked(), before);
}

// A view bound to a page filed under another address (the page moved, or opened at
// another address of itself) carries the pictures taken of what it loaded to the page's
// own address once the hero search ends, found or not; a page at its own address has
// nothing to carry.
TEST_F(PageCaptureTest, ThePicturesOfAnotherAddressOfTheBoundPageAreKeptUnderThePagesOwn) {
    const std::string moved = "https://news.example.com/a/amp";
    view->setUrl(url(moved));
    thumbnails->saveThumbnail("shot of the moved page", url(moved));
    view->scriptResult = nullptr;  // no hero: the search ends after its second try
    platform::spawn(capture->runLoadHeroTask(view, url(moved)));
    scheduler.runUntilIdle();
    scheduler.advance(1.6);
    scheduler.runUntilIdle();
    EXPECT_FALSE(thumbnail(kAddress)) << "not before the search ends";
    scheduler.advance(3.1);
    scheduler.runUntilIdle();
    thumbnails->waitForBackgroundWork();
    EXPECT_EQ(thumbnail(kAddress), "shot of the moved page");
    EXPECT_EQ(thumbnail(moved), "shot of the moved page");
}

TEST_F(PageCaptureTest, APageNamesItselfThroughItsCanonicalLinkElseItsSharingAddress) {
    const Url base = url(kAddress);
    const struct {
        const char* html;
        const char* claim;  // nullptr: none
    } cases[] = {
        {R"(<link rel="canonical" href="https://news.example.com/b">)", "https://news.example.com/b"},
        {R"(<LINK REL='Canonical' HREF=/c?x=1&amp;y=2>)", "https://news.example.com/c?x=1&y=2"},
        {R"(<meta property="og:url" content="https://news.example.com/d"><link rel="canonical" href="/e">)",
         "https://news.example.com/e"},
        {R"(<meta content="https://news.example.com/f" property="og:url">)", "https://news.example.com/f"},
        {R"(<link rel="stylesheet" href="/s.css"><meta name="og:urlx" content="/g">)", nullptr},
        {R"(<link rel="canonical" href="  ">)", nullptr},
        // Only a public web address names a page: anything else counts as no claim.
        {R"(<link rel="canonical" href="file:///home/me/a.html">)", nullptr},
        {R"(<link rel="canonical" href="http://127.0.0.1:8080/">)", nullptr},
        {R"(<link rel="canonical" href="http://192.168.0.1/admin">)", nullptr},
        {R"h(<meta property="og:url" content="javascript:alert(1)">)h", nullptr},
        {R"(<link rel="canonical" href="file:///a.html"><meta property="og:url" content="https://news.example.com/h">)",
         "https://news.example.com/h"},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        const auto claim = ThumbnailService::canonicalURLClaim(c.html, base);
        if (!c.claim) {
            EXPECT_FALSE(claim);
            continue;
        }
        ASSERT_TRUE(claim);
        EXPECT_EQ(claim->absoluteString(), c.claim);
    }
}

TEST_F(PageCaptureTest, TheServerIsAskedOnlyForAPlainWebAddressWithinBounds) {
    const auto request = PageCapture::serverRenderedRequest(url("https://news.example.com/a#top"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->userAgent, Config::safariUserAgent());
    EXPECT_DOUBLE_EQ(request->timeout, 10.0);
    EXPECT_EQ(request->totalTimeout, std::optional<double>(10.0));
    for (const char* address : {"https://news.example.com/a?session=1", "https://news.example.com/a?",
                                "ftp://news.example.com/a", "file:///home/me/a.html", "about:blank"}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(PageCapture::serverRenderedRequest(url(address)));
    }
}

namespace {

/// A page server whose pages are set per path. Its replies can be held back, so a test
/// sees what stands in before the server answers however fast the machine is.
class PageServer {
public:
    PageServer()
        : server_([this](const test::LocalHttpServer::Request& request) {
              std::unique_lock lock(mutex_);
              released_.wait(lock, [this] { return !held_; });
              const std::string path = request.target.substr(0, request.target.find('?'));
              if (const auto found = pages_.find(path); found != pages_.end()) return found->second;
              test::LocalHttpServer::Response missing;
              missing.status = 404;
              return missing;
          }) {}
    ~PageServer() { releaseReplies(); }
    void page(const std::string& path, test::LocalHttpServer::Response response) {
        std::lock_guard lock(mutex_);
        pages_[path] = std::move(response);
    }
    void holdReplies() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void releaseReplies() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    void html(const std::string& path, const std::string& body, int status = 200) {
        test::LocalHttpServer::Response response;
        response.status = status;
        response.body = body;
        page(path, response);
    }
    std::string url(const std::string& path) const { return server_.url(path); }
    std::size_t requestsFor(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : server_.requests())
            if (request.target == path) ++count;
        return count;
    }
    std::vector<test::LocalHttpServer::Request> requests() const { return server_.requests(); }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    std::map<std::string, test::LocalHttpServer::Response> pages_;
    test::LocalHttpServer server_;
};

/// A PNG header declaring 1200 × 630 pixels, then a mark to recognise it by.
const std::string kServerHero =
    std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x04\xb0\0\0\x02\x76\x08\x06\0\0\0", 29) + "server hero";

class LiveHeroCapture : public PageCaptureTest {
protected:
    void SetUp() override {
        PageCaptureTest::SetUp();
        // The page server runs on 127.0.0.1, which hero pictures otherwise never come from.
        hero_image::setLoopbackAllowedForTesting(true);
        test::LocalHttpServer::Response picture;
        picture.headers = {{"Content-Type", "image/png"}};
        picture.body = kServerHero;
        server.page("/hero.png", picture);
        live = ThumbnailService::liveCursorKey(N.id);
    }
    /// Shows `address` in the view with `html` and captures it.
    void captureShown(const std::string& address, const std::string& html) {
        view->setUrl(url(address));
        view->scriptResult = html;
        capture->captureActiveLiveThumbnail(view, 0.5);
        scheduler.advance(0.6);
        scheduler.runUntilIdle();
    }
    /// Runs main-thread work (and the posts of the fetch threads) until `done` holds.
    void runUntilTrue(const std::function<bool()>& done, const std::string& what) {
        while (!done()) {
            if (!scheduler.waitForPosted(15.0)) {
                ADD_FAILURE() << "nothing arrived while waiting for " << what;
                return;
            }
            scheduler.runUntilIdle();
        }
    }
    /// Runs until every server-rendered hero fetch started has ended.
    void runUntilServerFetchesEnd() {
        runUntilTrue([&] { return capture->serverHeroFetchesEnded() == capture->serverHeroFetchesStarted(); },
                     "the server-rendered hero fetches");
    }
    void TearDown() override {
        hero_image::setLoopbackAllowedForTesting(false);
        PageCaptureTest::TearDown();
    }

    PageServer server;
    Url live = url("ombrel-live://unset");
};

}  // namespace

// The picture a page puts forward after its load is the page's hero image; its address
// goes into the page's record, and while the page is on show its live tile takes it.
TEST_F(LiveHeroCapture, AHeroFoundAfterTheLoadIsRecordedAndTakesTheLiveTileWhileShown) {
    const struct {
        const char* name;
        bool onScreen;
    } cases[] = {
        {"on show", true},
        {"in the background", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        thumbnails = std::make_unique<ThumbnailService>(dir / c.name);
        ThumbnailService::setSharedForTesting(thumbnails.get());
        graph().editBranch(graph().branchIndex(topic).value(),
                           [](Branch& branch) { branch.siteNodes[0].pages[0].heroImageURL.reset(); });
        thumbnails->saveHeroImage("earlier tile", live);
        host.onScreen = c.onScreen ? view : makeView("https://elsewhere.org/");
        const std::string picture = server.url("/hero.png");
        // The program's scripts read the page in a world of their own.
        view->worldScriptResult = R"(<html><head><meta property="og:image" content=")" + picture + R"("></head></html>)";
        test::LogCapture log;
        platform::spawn(capture->runLoadHeroTask(view, url(kAddress)));
        scheduler.advance(1.6);
        runUntilTrue([&] { return page().heroImageURL == url(picture); }, "the hero image's source recorded");
        EXPECT_EQ(hero(url(kAddress)), kServerHero);
        EXPECT_EQ(page().heroImageURL, url(picture));
        EXPECT_EQ(hero(live), c.onScreen ? kServerHero : "earlier tile");
    }
}

TEST_F(LiveHeroCapture, TheLiveTilesHeroIsThePagesOwnElseTheScreenshot) {
    const std::string elsewhere = R"(<link rel="canonical" href="/home">)";
    const struct {
        const char* name;
        const char* path;  // stale pages carry a query: the server is never asked for them
        std::string html;
        const char* storedHero;
        const char* liveHero;
        bool stale;
    } cases[] = {
        {"fresh, no picture", "/fresh", "<title>F</title>", nullptr, "screenshot of a", false},
        {"fresh, stored hero", "/kept", "<title>K</title>", "stored hero", "stored hero", false},
        {"fresh, canonical is itself", "/self#x", R"(<link rel="canonical" href="/self">)", nullptr,
         "screenshot of a", false},
        {"stale, stored hero", "/list?page=2", elsewhere, "stored hero", "stored hero", true},
        {"stale, no hero", "/list?page=3", elsewhere, nullptr, "screenshot of a", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        thumbnails = std::make_unique<ThumbnailService>(dir / c.name);
        ThumbnailService::setSharedForTesting(thumbnails.get());
        const Url page = url(server.url(c.path));
        if (c.storedHero) thumbnails->saveHeroImage(c.storedHero, page);
        test::LogCapture log;
        const auto fetchesBefore = capture->serverHeroFetchesStarted();
        captureShown(page.absoluteString(), c.html);
        EXPECT_EQ(thumbnails->cachedImage(ThumbnailService::ImageType::thumbnail, page), "screenshot of a");
        EXPECT_EQ(hero(live), c.liveHero);
        EXPECT_EQ(hero(page), c.storedHero ? std::optional<std::string>(c.storedHero) : std::nullopt)
            << "the screenshot is never the page's own hero image";
        EXPECT_EQ(capture->serverHeroFetchesStarted() - fetchesBefore, c.stale ? 1u : 0u);
        runUntilServerFetchesEnd();
    }
    EXPECT_TRUE(server.requests().empty()) << "nothing is sent for an address with a query";
}

// A page that names a local file as itself is not stale: its server is never asked
// again, however often it is captured.
TEST_F(LiveHeroCapture, ACanonicalLinkToALocalFileFetchesNothing) {
    server.html("/article", R"(<link rel="canonical" href="file:///home/me/article.html">)");
    const std::string page = server.url("/article");
    test::LogCapture log;
    for (int capture = 0; capture < 3; ++capture)
        captureShown(page, R"(<link rel="canonical" href="file:///home/me/article.html">)");
    EXPECT_EQ(capture->serverHeroFetchesStarted(), 0u) << "a local file is not stale";
    EXPECT_EQ(server.requestsFor("/article"), 0u);
    EXPECT_EQ(hero(live), "screenshot of a");
}

TEST_F(LiveHeroCapture, StaleMetadataFetchesTheServerPageOncePerAddress) {
    // The server's page names another page of the same site as canonical: still usable.
    server.html("/article", R"(<link rel="canonical" href="/article-amp"><meta property="og:image" content="/hero.png">)");
    const std::string page = server.url("/article");
    test::LogCapture log;
    server.holdReplies();
    captureShown(page, R"(<link rel="canonical" href="/">)");
    EXPECT_EQ(capture->serverHeroFetchesStarted(), 1u);
    EXPECT_EQ(hero(live), "screenshot of a") << "stands in until the server answers";
    server.releaseReplies();
    runUntilServerFetchesEnd();
    EXPECT_EQ(hero(url(page)), kServerHero);
    EXPECT_EQ(hero(live), kServerHero);
    ASSERT_EQ(server.requestsFor("/article"), 1u);
    for (const auto& request : server.requests()) {
        if (request.target == "/article") {
            EXPECT_EQ(request.headers.at("user-agent"), Config::safariUserAgent());
        }
    }

    // Later captures of the address (an anchor aside) copy the stored hero and ask nothing.
    view->nextSnapshot = std::make_shared<test::FakeWebViewImage>("second screenshot");
    thumbnails->saveHeroImage("other", live);
    captureShown(page + "#comments", R"(<link rel="canonical" href="/">)");
    EXPECT_EQ(hero(live), kServerHero);
    scheduler.advance(1);
    scheduler.runUntilIdle();
    EXPECT_EQ(server.requestsFor("/article"), 1u);
    EXPECT_EQ(capture->serverHeroFetchesStarted(), 1u) << "no second fetch is started";
}

TEST_F(LiveHeroCapture, AServerAnswerThatCannotServeFailsAndIsAskedAgainNextTime) {
    const std::string hint = R"(<meta property="og:image" content="/hero.png">)";
    test::LocalHttpServer::Response oversized;
    oversized.chunks = {std::string(1024 * 1024, 'a') + hint, std::string(1024 * 1024, 'b'), std::string(1024, 'c')};
    // A real PNG header declaring 16 × 16 pixels: an icon, not a hero.
    test::LocalHttpServer::Response icon;
    icon.headers = {{"Content-Type", "image/png"}};
    icon.body = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 29);
    server.page("/icon.png", icon);
    const struct {
        const char* name;
        std::function<void(const std::string& path)> serve;
    } cases[] = {
        {"not found, with a picture in its error page", [&](const std::string& p) { server.html(p, hint, 404); }},
        {"server error", [&](const std::string& p) { server.html(p, hint, 503); }},
        {"canonical on another site",
         [&](const std::string& p) { server.html(p, R"(<link rel="canonical" href="https://elsewhere.org/x">)" + hint); }},
        {"no picture", [&](const std::string& p) { server.html(p, "<title>plain</title>"); }},
        {"empty", [&](const std::string& p) { server.html(p, ""); }},
        {"larger than 2 MB", [&](const std::string& p) { server.page(p, oversized); }},
        {"a picture too small to stand for the page",
         [&](const std::string& p) { server.html(p, R"(<meta property="og:image" content="/icon.png">)"); }},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/failing" + std::to_string(index++);
        c.serve(path);
        const std::string page = server.url(path);
        for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
            test::LogCapture log;
            captureShown(page, R"(<link rel="canonical" href="/">)");
            runUntilServerFetchesEnd();
            EXPECT_EQ(server.requestsFor(path), attempt) << "a failed fetch may be repeated";
            EXPECT_FALSE(hero(url(page)));
            EXPECT_EQ(hero(live), "screenshot of a");
        }
    }
}
