/*
 * Tests the fetching of search suggestions against a small HTTP server on this machine, so that
 * both the request sent and the treatment of the reply are checked. Each test starts a server with
 * a fixed reply, points a service at it and calls fetch, which starts the coroutine and waits on
 * the main scheduler until a result is there. Unusable replies and an unreachable server must end
 * in an empty list, with a log line for real failures.
 */
#include "Services/SearchSuggestionService.h"
#include "Platform/HttpClient.h"
#include "Support/LocalHttpServer.h"
#include "Support/LogCapture.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

using namespace ombrel;
using ombrel::test::LocalHttpServer;

namespace {

// The content type matters beyond its looks: the service decodes the body by the charset named in
// it.
LocalHttpServer::Response reply(std::string body, std::string contentType = "application/json") {
    LocalHttpServer::Response response;
    response.headers = {{"Content-Type", std::move(contentType)}};
    response.body = std::move(body);
    return response;
}

class SearchSuggestionServiceTest : public test::MainSchedulerTest {
protected:
    // Turns the coroutine into a plain call: spawn starts it, and the loop waits for posted work
    // until the coroutine has filled result.
    std::vector<std::string> fetch(SearchSuggestionService& service, SearchProvider provider, std::string query) {
        // Optional, so that an empty list counts as an answer and ends the loop; a plain vector
        // could not tell no reply yet from no suggestions.
        std::optional<std::vector<std::string>> result;
        platform::spawn([&]() -> platform::Task<void> {
            result = co_await service.fetchSuggestions(provider, query);
        });
        while (!result) {
            // The wait is bounded, so a missing reply gives a recorded failure instead of a
            // hanging test. ADD_FAILURE does not leave the function, hence the break.
            if (!scheduler.waitForPosted(10.0)) {
                ADD_FAILURE() << "no reply arrived";
                break;
            }
        }
        return result.value_or(std::vector<std::string>{});
    }

    platform::HttpClient client{"OmbrelTests/1"};
};

}  // namespace

// Eight suggestions are offered and the first five are kept in order. In the request, & and = are
// percent-encoded so that they cannot start another parameter, and + becomes %2B because a bare +
// in a query is often read as a space.
TEST_F(SearchSuggestionServiceTest, SendsTheQueryAsOneValueAndKeepsAtMostFive) {
    LocalHttpServer server([](const LocalHttpServer::Request&) {
        return reply(R"(["c++ & rust",["one","two","three","four","five","six","seven","eight"]])");
    });
    SearchSuggestionService service(client, server.url(""));
    const auto suggestions = fetch(service, SearchProvider::google, "c++ & rust=?");
    EXPECT_EQ(suggestions, (std::vector<std::string>{"one", "two", "three", "four", "five"}));
    // Stops the test on a wrong count, since the next lines index the first request.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/complete/search?client=firefox&q=c%2B%2B%20%26%20rust%3D%3F");
}

// In ISO-8859-1 the single bytes E9 and EF are é and ï, but where they stand here they are not
// valid UTF-8, so the first case passes only if the declared charset is used. The second case
// names no charset and is read as UTF-8.
TEST_F(SearchSuggestionServiceTest, RepliesAreDecodedByTheirDeclaredCharset) {
    struct Case {
        std::string contentType;
        std::string body;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"text/javascript; charset=ISO-8859-1", "[\"caf\",[\"caf\xe9\",\"na\xefve\"]]", {"café", "naïve"}},
        {"application/json", "[\"caf\",[\"café\",\"crème\"]]", {"café", "crème"}},
        {"application/json; charset=utf-8", "[\"x\",[\"日本\"]]", {"日本"}},
    };
    for (const auto& c : cases) {
        LocalHttpServer server([&](const LocalHttpServer::Request&) { return reply(c.body, c.contentType); });
        SearchSuggestionService service(client, server.url(""));
        EXPECT_EQ(fetch(service, SearchProvider::google, "caf"), c.expected) << c.contentType;
    }
}

// Valid JSON of another shape gives an empty list without a log line; only the body that is not
// JSON is logged. One entry that is not text, the 2 after "a", discards the whole list and not
// just itself.
TEST_F(SearchSuggestionServiceTest, UnusableRepliesGiveNothingAndOnlyFailuresAreLogged) {
    struct Case {
        std::string body;
        std::vector<std::string> expected;
        bool logged;
    };
    const Case cases[] = {
        {R"(["q",["a","b","c"]])", {"a", "b", "c"}, false},
        {R"(["q"])", {}, false},
        {R"(["q",{"a":1}])", {}, false},
        {R"(["q",["a",2]])", {}, false},
        {R"({"q":["a"]})", {}, false},
        {"<html>not json", {}, true},
    };
    for (const auto& c : cases) {
        LocalHttpServer server([&](const LocalHttpServer::Request&) { return reply(c.body); });
        SearchSuggestionService service(client, server.url(""));
        // A new capture for each case, so a line logged in one round cannot satisfy the next.
        test::LogCapture log;
        EXPECT_EQ(fetch(service, SearchProvider::google, "secret query"), c.expected) << c.body;
        EXPECT_EQ(log.contains("⚠️ Failed to fetch Google suggestions: "), c.logged) << c.body;
        // No reply body contains this word, so finding it in a line would mean that the user's
        // query was logged.
        for (const auto& line : log.lines()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
}

// The server would answer with a suggestion, so an empty result alone shows little; the empty
// request list proves that the other providers sent nothing.
TEST_F(SearchSuggestionServiceTest, OtherProvidersAndUnreachableServicesGiveNothing) {
    LocalHttpServer server([](const LocalHttpServer::Request&) { return reply(R"(["q",["a"]])"); });
    SearchSuggestionService service(client, server.url(""));
    for (auto provider : kSearchProviders.all()) {
        if (provider == SearchProvider::google) continue;
        EXPECT_TRUE(fetch(service, provider, "q").empty()) << searchProviderRaw(provider);
    }
    EXPECT_TRUE(server.requests().empty());

    // The inner scope destroys the server, leaving a port number that was just in use and no
    // longer has a listener. The port has to be read before the scope ends.
    int closedPort = 0;
    {
        LocalHttpServer gone([](const LocalHttpServer::Request&) { return reply("[]"); });
        closedPort = gone.port();
    }
    SearchSuggestionService unreachable(client, "http://127.0.0.1:" + std::to_string(closedPort));
    test::LogCapture log;
    EXPECT_TRUE(fetch(unreachable, SearchProvider::google, "q").empty());
    EXPECT_TRUE(log.contains("⚠️ Failed to fetch Google suggestions: "));
}
