#include "Services/Favicons/FaviconCache.h"
#include "Platform/Notification.h"
#include "Platform/SvgRasterizer.h"
#include "Support/FakeWebView.h"
#include "Support/LocalHttpServer.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace ombrel;
using ombrel::test::LocalHttpServer;

namespace {

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-image";

class FaviconCacheTest : public test::MainSchedulerTest {
protected:
    /// A cache that asks `server` for "/<host>.ico".
    FaviconCache makeCache(const LocalHttpServer& server) {
        return FaviconCache(client, [&server](const std::string& host, int) { return Url::parse(server.url("/" + host + ".ico")); },
                            center);
    }
    /// Runs the main loop until `count` announcements arrived.
    void waitForAnnouncements(std::size_t count) {
        while (announced.size() < count)
            if (!scheduler.waitForPosted(10.0)) {
                ADD_FAILURE() << "no announcement";
                return;
            }
        scheduler.runUntilIdle();
    }

    platform::HttpClient client{"OmbrelTests/1"};
    platform::NotificationCenter center;
    std::vector<std::string> announced;
    platform::ObserverToken token = center.addObserver(FaviconCache::kUpdatedNotification, [this](const platform::Notification& n) {
        announced.push_back(n.userInfo.value("host", ""));
    });
};

}  // namespace

TEST_F(FaviconCacheTest, AnAnsweredHostIsFetchedOnceWhateverTheAnswer) {
    LocalHttpServer server([](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        response.headers = {{"Content-Type", "image/png"}};
        if (request.target == "/icon.test.ico") response.body = kPng;
        else if (request.target == "/html.test.ico") response.body = "<html>not found</html>";
        else response.status = 404;
        return response;
    });
    auto cache = makeCache(server);
    for (const char* host : {"icon.test", "html.test", "none.test"}) {
        cache.resolve(host, 64);
        cache.resolve(host, 64);  // a second view appearing while the first fetch runs
    }
    waitForAnnouncements(3);
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(cache.image("icon.test"), kPng);
    EXPECT_FALSE(cache.image("html.test"));
    EXPECT_TRUE(cache.isKnownMissing("html.test"));
    EXPECT_TRUE(cache.isKnownMissing("none.test"));

    // Views rebuilt by the announcements ask again: answered at once, no fetch, no announcement.
    for (const char* host : {"icon.test", "html.test", "none.test"}) cache.resolve(host, 64);
    scheduler.runUntilIdle();
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(announced.size(), 3u);

    // A while later the hosts without icons are asked again; the one with an icon is not.
    scheduler.advance(FaviconCache::kMissRetrySeconds);
    for (const char* host : {"icon.test", "html.test", "none.test"}) cache.resolve(host, 64);
    waitForAnnouncements(5);
    EXPECT_EQ(server.requests().size(), 5u);
}

TEST_F(FaviconCacheTest, AFailedRequestMarksTheHostMissing) {
    FaviconCache cache(client, [](const std::string&, int) {
        return Url::parse("http://127.0.0.1:" + std::to_string(LocalHttpServer::unusedPort()) + "/favicon.ico");
    }, center);
    cache.resolve("down.test", 64);
    waitForAnnouncements(1);
    EXPECT_EQ(announced, std::vector<std::string>{"down.test"});
    EXPECT_TRUE(cache.isKnownMissing("down.test"));

    // Offline at launch is not remembered for the run: the host is asked again after a minute.
    cache.resolve("down.test", 64);
    EXPECT_EQ(cache.fetchCount(), 1u);
    scheduler.advance(FaviconCache::kFailureRetrySeconds);
    cache.resolve("down.test", 64);
    EXPECT_EQ(cache.fetchCount(), 2u);
    waitForAnnouncements(2);
}

// A page shown on a port of its own (here plain http on the test server's port) has its
// site's "/favicon.ico" asked there, not at https on 443; the icon the engine then
// reports for the page wins, and one far too large is not taken. Another port of the
// same host is another site, with an icon of its own.
TEST_F(FaviconCacheTest, ASiteIsAskedOnItsOwnOriginAndTheEnginesIconWins) {
    LocalHttpServer server([](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        response.headers = {{"Content-Type", "image/png"}};
        if (request.target == "/favicon.ico") response.body = kPng;
        else response.status = 404;
        return response;
    });
    FaviconCache cache(client, FaviconCache::siteOwnIcon, center);
    test::FakeWebView view;
    auto following = cache.follow(view);
    const Url page = *Url::parse(server.url("/deep/page?q=1"));
    const std::string site = FaviconCache::siteKey(page);
    EXPECT_EQ(site, "http://127.0.0.1:" + std::to_string(server.port()));
    view.finishLoad(page);
    cache.resolve(site, 64);
    waitForAnnouncements(1);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/favicon.ico");
    EXPECT_EQ(cache.image(site), kPng);

    const std::string engineIcon = std::string("\x89PNG\r\n\x1a\n", 8) + "the-engine's";
    view.setFavicon(std::make_shared<test::FakeWebViewImage>(engineIcon, 32, 32));
    cache.waitForEngineIcons();
    waitForAnnouncements(2);
    EXPECT_EQ(cache.image(site), engineIcon);

    view.setFavicon(std::make_shared<test::FakeWebViewImage>(std::string("\x89PNG\r\n\x1a\n", 8) + "huge",
                                                             FaviconCache::kMaxEngineIconPixels + 1, 16));
    cache.waitForEngineIcons();
    scheduler.runUntilIdle();
    EXPECT_EQ(cache.image(site), engineIcon);
    EXPECT_EQ(announced.size(), 2u);

    // The same host on another port: a site of its own, without this one's icon.
    test::FakeWebView other;
    auto followingOther = cache.follow(other);
    const std::string otherSite = "http://127.0.0.1:" + std::to_string(server.port() + 1);
    other.finishLoad(*Url::parse(otherSite + "/page"));
    other.setFavicon(std::make_shared<test::FakeWebViewImage>(std::string("\x89PNG\r\n\x1a\n", 8) + "other", 16, 16));
    cache.waitForEngineIcons();
    waitForAnnouncements(3);
    EXPECT_EQ(cache.image(otherSite), std::string("\x89PNG\r\n\x1a\n", 8) + "other");
    EXPECT_EQ(cache.image(site), engineIcon) << "each port keeps its own";
    EXPECT_FALSE(cache.image("127.0.0.1")) << "nothing under the bare host";
    followingOther.disconnect();
    following.disconnect();
}

// A page's declared SVG icon is fetched from its own origin and drawn (off the main
// thread) as its site's icon; one on another local origin is never asked for, and a
// body that is no SVG is not drawn.
TEST_F(FaviconCacheTest, ADeclaredSvgIconIsDrawnFromThePagesOwnOriginOnly) {
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 8 8'><rect width='8' height='8'/></svg>";
    const auto serving = [](std::string body) {
        return [body](const LocalHttpServer::Request&) {
            LocalHttpServer::Response response;
            response.headers = {{"Content-Type", "image/svg+xml"}};
            response.body = body;
            return response;
        };
    };
    LocalHttpServer own(serving(svg)), other(serving(svg)), notSvg(serving("<html>no icon</html>"));
    std::vector<std::pair<std::string, int>> drawn;
    std::mutex drawnLock;
    auto& rasterizer = platform::svgRasterizer();
    const auto before = rasterizer;
    rasterizer = [&](const std::string& document, int side) -> std::optional<std::string> {
        std::lock_guard guard(drawnLock);
        drawn.emplace_back(document, side);
        return kPng;
    };
    FaviconCache cache(client, FaviconCache::siteOwnIcon, center);
    const Url page = *Url::parse(own.url("/page.html"));
    const std::string site = FaviconCache::siteKey(page);
    // localhost is another origin than 127.0.0.1, and a local one.
    const Url elsewhere = *Url::parse("http://localhost:" + std::to_string(other.port()) + "/icon.svg");
    cache.takeDeclaredSvgIcon(page, elsewhere);
    const Url notSvgPage = *Url::parse(notSvg.url("/page.html"));
    cache.takeDeclaredSvgIcon(notSvgPage, *Url::parse(notSvg.url("/icon.svg")));
    cache.takeDeclaredSvgIcon(page, *Url::parse(own.url("/img/icon.svg")));
    waitForAnnouncements(1);
    while (client.activeCount() > 0)
        if (!scheduler.waitForPosted(10.0)) break;
    cache.waitForEngineIcons();
    scheduler.runUntilIdle();
    EXPECT_EQ(client.activeCount(), 0u);
    EXPECT_EQ(announced, std::vector<std::string>{site});
    EXPECT_EQ(cache.image(site), kPng);
    EXPECT_TRUE(other.requests().empty()) << "another local origin is never asked";
    ASSERT_EQ(own.requests().size(), 1u);
    EXPECT_EQ(own.requests()[0].target, "/img/icon.svg");
    EXPECT_FALSE(cache.image(FaviconCache::siteKey(notSvgPage)));
    {
        std::lock_guard guard(drawnLock);
        ASSERT_EQ(drawn.size(), 1u) << "only the SVG document is drawn";
        EXPECT_EQ(drawn[0], std::make_pair(svg, FaviconCache::kSvgIconPixels));
    }
    rasterizer = before;
}

TEST(FaviconCacheSite, IsTheSchemeHostAndPortOfWebPagesAndFilesAreOne) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://127.0.0.1:8080/a/b?c#d", "http://127.0.0.1:8080"},
        {"https://site.test:8443/", "https://site.test:8443"},
        {"https://site.test/page", "https://site.test"},
        {"http://user:secret@site.test:81/p", "http://site.test:81"},
        {"file:///home/me/page.html", "filesystem"},
        {"ombrel://downloads/", ""},
        {"http://[::1]:8080/", ""},
    };
    for (const auto& [page, site] : cases) {
        const auto url = Url::parse(page);
        ASSERT_TRUE(url) << page;
        EXPECT_EQ(FaviconCache::siteKey(*url), site) << page;
    }
}

TEST(FaviconCacheAddress, OnlyPlainHostsAreAskedAndLocalFilesNever) {
    struct Case {
        std::string host;
        std::optional<std::string> address;
    };
    const Case cases[] = {
        {"example.com", "https://example.com/favicon.ico"},
        {"sub-1.example.co.uk", "https://sub-1.example.co.uk/favicon.ico"},
        {"", std::nullopt},
        {"evil.com/x?", std::nullopt},
        {"user@evil.com", std::nullopt},
        {"evil.com:8080", std::nullopt},
        {"a..b", std::nullopt},
        {"evil.com#frag", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto url = FaviconCache::siteOwnIcon(c.host, 64);
        EXPECT_EQ(url ? std::optional<std::string>(url->absoluteString()) : std::nullopt, c.address) << c.host;
    }
    platform::HttpClient client{"OmbrelTests/1"};
    int asked = 0;
    FaviconCache cache(client, [&asked](const std::string&, int) {
        ++asked;
        return std::optional<Url>{};
    });
    cache.resolve(FaviconCache::kFilesystemHost, 64);
    cache.resolve("", 64);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(cache.fetchCount(), 0u);
}

TEST(FaviconCacheImages, KnowsImageFilesFromTheirFirstBytes) {
    const std::pair<std::string, bool> cases[] = {
        {kPng, true},
        {std::string("\0\0\1\0\1\0", 6), true},
        {"GIF89a....", true},
        {"\xFF\xD8\xFF\xE0....", true},
        {"RIFF1234WEBPVP8 ", true},
        {"<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>", true},
        {"<!DOCTYPE html><html>", false},
        {"", false},
        {"{\"error\":1}", false},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(FaviconCache::looksLikeImage(body), expected) << body;
}
