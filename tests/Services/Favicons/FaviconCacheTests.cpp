#include "Services/Favicons/FaviconCache.h"
#include "Platform/Notification.h"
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
