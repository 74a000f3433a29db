#include "Services/Favicons/FaviconCache.h"
#include "Platform/Notification.h"
#include "Support/FakeWebView.h"
#include "Support/LocalHttpServer.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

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
// reports for the page wins, and one far too large is not taken.
TEST_F(FaviconCacheTest, AHostIsAskedOnTheOriginOfItsPagesAndTheEnginesIconWins) {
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
    view.finishLoad(*Url::parse(server.url("/deep/page?q=1")));
    cache.resolve("127.0.0.1", 64);
    waitForAnnouncements(1);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/favicon.ico");
    EXPECT_EQ(cache.image("127.0.0.1"), kPng);

    const std::string engineIcon = std::string("\x89PNG\r\n\x1a\n", 8) + "the-engine's";
    view.setFavicon(std::make_shared<test::FakeWebViewImage>(engineIcon, 32, 32));
    cache.waitForEngineIcons();
    waitForAnnouncements(2);
    EXPECT_EQ(cache.image("127.0.0.1"), engineIcon);

    view.setFavicon(std::make_shared<test::FakeWebViewImage>(std::string("\x89PNG\r\n\x1a\n", 8) + "huge",
                                                             FaviconCache::kMaxEngineIconPixels + 1, 16));
    cache.waitForEngineIcons();
    scheduler.runUntilIdle();
    EXPECT_EQ(cache.image("127.0.0.1"), engineIcon);
    EXPECT_EQ(announced.size(), 2u);
    following.disconnect();
}

TEST(FaviconCacheOrigin, KeepsTheSchemeHostAndPortOfWebPagesOnly) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"http://127.0.0.1:8080/a/b?c#d", "http://127.0.0.1:8080"},
        {"https://site.test:8443/", "https://site.test:8443"},
        {"https://site.test/page", "https://site.test"},
        {"http://user:secret@site.test:81/p", "http://site.test:81"},
        {"file:///home/me/page.html", std::nullopt},
        {"ombrel://downloads/", std::nullopt},
        {"http://[::1]:8080/", std::nullopt},
    };
    platform::HttpClient client{"OmbrelTests/1"};
    for (const auto& [page, origin] : cases) {
        FaviconCache cache(client);
        const auto url = Url::parse(page);
        ASSERT_TRUE(url) << page;
        cache.noteOrigin(*url);
        const auto host = url->host().value_or("");
        EXPECT_EQ(cache.originOf(host), origin) << page;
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
