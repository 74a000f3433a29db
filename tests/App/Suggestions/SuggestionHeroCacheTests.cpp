// The suggested sites' hero pictures, fetched from a real server on 127.0.0.1 (let
// through as public for the test): each address is downloaded once, a failure of any
// kind is remembered and never tried again, and each download is announced once.

#include "App/Suggestions/SuggestionHeroCache.h"

#include "Platform/HttpClient.h"
#include "Platform/PublicAddress.h"
#include "Services/HeroImageRules.h"
#include "Support/AwaitTask.h"
#include "Support/LocalHttpServer.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/ImageHeaders.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace ombrel;

namespace {

// Joins a local server, an HTTP client and the cache, and counts both requests and announcements.
// Tests compare the two counts to tell a download from an answer already held.
class SuggestionHeroCacheTest : public test::MainSchedulerTest {
protected:
    void SetUp() override {
        test::MainSchedulerTest::SetUp();
        hero_image::setLoopbackAllowedForTesting(true);
    }
    // The allowance is global state and would otherwise carry over into later tests.
    void TearDown() override {
        hero_image::setLoopbackAllowedForTesting(false);
        test::MainSchedulerTest::TearDown();
    }
    // Gives a task without a result the value true, so that awaitTask has something to hand back
    // once it is done.
    static platform::Task<bool> finished(platform::Task<void> task) {
        co_await task;
        co_return true;
    }
    void resolveAddress(const std::string& address) {
        auto outcome = test::awaitTask(scheduler, finished(cache.resolve(*Url::parse(address))));
        EXPECT_FALSE(outcome.error) << address;
    }
    /// Resolves `path` of the server; the announcements it made.
    int resolve(const std::string& path) {
        // The counter runs on for the whole test, so the difference is what this one call
        // announced.
        const int before = announced;
        resolveAddress(server.url(path));
        return announced - before;
    }
    Url at(const std::string& path) const { return *Url::parse(server.url(path)); }

    // Declared ahead of the server so that it outlives the handler that raises it. The other
    // members follow the same rule: the client precedes the cache that is given its address, and
    // the cache precedes the connection to its signal.
    std::atomic<int> requests{0};
    // Every reply claims to be a PNG, so the header alone cannot tell good from bad. "/created"
    // sends a valid picture header with status 201, which leaves the status as the reason for
    // refusing it, and a path not listed gets 404.
    test::LocalHttpServer server{[this](const test::LocalHttpServer::Request& request) {
        ++requests;
        test::LocalHttpServer::Response response;
        response.headers = {{"Content-Type", "image/png"}};
        if (request.target == "/hero.png") response.body = test::pngHeader(40, 20);
        else if (request.target == "/zero-width.png") response.body = test::pngHeader(0, 20);
        else if (request.target == "/html") response.body = "<!doctype html><title>not a picture</title>";
        else if (request.target == "/not-modified") response.status = 304;
        else if (request.target == "/no-content") response.status = 204;
        else if (request.target == "/created") { response.status = 201; response.body = test::pngHeader(4, 4); }
        else response.status = 404;
        return response;
    }};
    platform::HttpClient http{"OmbrelTests/1"};
    SuggestionHeroCache cache{SuggestionHeroCache::Environment{&http, {}}};
    int announced = 0;
    sigc::connection counting = cache.changed().connect([this] { ++announced; });
};

}  // namespace

TEST_F(SuggestionHeroCacheTest, APictureIsDownloadedOnceAndKeptWithItsToken) {
    // Tokens are compared before anything is resolved; once a picture is held, repeated calls must
    // give the same one.
    EXPECT_NE(cache.token(at("/hero.png")), cache.token(at("/hero.png"))) << "no picture: a new token each time";
    EXPECT_EQ(resolve("/hero.png"), 1);
    ASSERT_TRUE(cache.picture(at("/hero.png")));
    EXPECT_EQ(cache.picture(at("/hero.png"))->width(), 40);
    const Uuid token = cache.token(at("/hero.png"));
    EXPECT_EQ(cache.token(at("/hero.png")), token);
    // Held: no second download, no announcement.
    EXPECT_EQ(resolve("/hero.png"), 0);
    // Two resolves of the same address have reached the server once.
    EXPECT_EQ(requests.load(), 1);
    EXPECT_EQ(cache.downloads(), 1u);
}

TEST_F(SuggestionHeroCacheTest, EveryKindOfFailureIsRememberedAndNeverTriedAgain) {
    // "/gone" has no branch in the server's handler and stands for the plain 404.
    for (const char* path : {"/zero-width.png", "/html", "/not-modified", "/no-content", "/created", "/gone"}) {
        SCOPED_TRACE(path);
        const int before = requests.load();
        EXPECT_EQ(resolve(path), 1);
        EXPECT_FALSE(cache.picture(at(path)));
        EXPECT_TRUE(cache.isMissing(at(path)));
        // A remembered failure is silent: the second resolve announces nothing, and the request
        // count below has risen by one for both calls together.
        EXPECT_EQ(resolve(path), 0);
        EXPECT_EQ(requests.load(), before + 1);
    }
    // A server that does not answer at all is a failure too.
    const auto closed = "http://127.0.0.1:" + std::to_string(test::LocalHttpServer::unusedPort()) + "/hero.png";
    resolveAddress(closed);
    EXPECT_TRUE(cache.isMissing(*Url::parse(closed)));
}

TEST_F(SuggestionHeroCacheTest, AddressesOffThePublicWebAreNeverFetched) {
    // Withdraws the allowance made in SetUp, so the test server's own address is refused like the
    // private one, although it would answer with a picture.
    hero_image::setLoopbackAllowedForTesting(false);
    for (const auto& address : {server.url("/hero.png"), std::string("file:///etc/passwd"),
                                std::string("javascript:alert(1)"), std::string("http://192.168.1.1/x.png")}) {
        resolveAddress(address);
        EXPECT_TRUE(cache.isMissing(*Url::parse(address))) << address;
    }
    // This count sees only the test server; the cache's own download count below also covers the
    // addresses that would never reach it.
    EXPECT_EQ(requests.load(), 0);
    EXPECT_EQ(cache.downloads(), 0u);
}
