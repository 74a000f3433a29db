/*
 * Exercises reading a web page's title, description and picture, both as pure parsing and against
 * small HTTP servers on the loopback network. fetchMetadata() answers with metadata or nothing and
 * remembers successes; fetchForImport() also tells in what way a fetch failed. Loopback counts as
 * local by default, so tests that need it treated as a public site flip a switch, which TearDown
 * turns back. Request counts on the servers show what was really asked and what was answered from
 * memory.
 */
#include "Services/URLMetadataService.h"

#include "Platform/HttpClient.h"
#include "Platform/PublicAddress.h"
#include "Support/AwaitTask.h"
#include "Support/LocalHttpServer.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

using namespace ombrel;
using ombrel::test::LocalHttpServer;

namespace {

using Outcome = URLMetadataService::ImportOutcome;
using Requester = URLMetadataService::Requester;

// type is a parameter so that a test can change the charset or leave it out, which decides how the
// bytes of the body are read.
LocalHttpServer::Response page(int status, std::string body, std::string type = "text/html; charset=utf-8") {
    LocalHttpServer::Response response;
    response.status = status;
    response.headers = {{"Content-Type", std::move(type)}};
    response.body = std::move(body);
    return response;
}

// The location may be relative, as /ok is, or a full address on another server.
LocalHttpServer::Response redirectTo(const std::string& location) {
    auto response = page(302, "");
    response.headers["Location"] = location;
    return response;
}

class URLMetadataServiceTest : public test::MainSchedulerTest {
protected:
    void TearDown() override {
        // The switch outlives a single test, and TearDown runs even after a failed assertion;
        // without this line a later test could find loopback still counted as public.
        platform::setLoopbackCountsAsPublicForTesting(false);
        test::MainSchedulerTest::TearDown();
    }
    // Folds a failed task and a fetch without metadata into nullopt. The address must be one that
    // Url::parse accepts, since its result is dereferenced.
    std::optional<URLMetadataService::Metadata> metadata(const std::string& address, Requester requester) {
        auto outcome = test::awaitTask(scheduler, service.fetchMetadata(*Url::parse(address), requester));
        return outcome.value ? *outcome.value : std::nullopt;
    }
    /// The title fetched, or "(nothing)" when the fetch brought no metadata.
    std::optional<std::string> title(const std::string& address, Requester requester) {
        // nullopt is kept for a page that was read but has no title, which is not the same as no
        // metadata at all.
        const auto found = metadata(address, requester);
        return found ? found->title : std::optional<std::string>("(nothing)");
    }
    URLMetadataService::ImportFetchOutcome forImport(const std::string& address) {
        auto outcome = test::awaitTask(scheduler, service.fetchForImport(*Url::parse(address)));
        // A task that threw gives a default-built outcome here, so its error text is not seen by
        // the test.
        return outcome.value.value_or(URLMetadataService::ImportFetchOutcome{});
    }

    // Declared before service because members are built in this order and service takes client in
    // its initialiser.
    platform::HttpClient client{"OmbrelTests/1"};
    URLMetadataService service{client};
};

}  // namespace

TEST(URLMetadataServiceReading, TitleDescriptionAndPictureComeFromTheMarkupAsWritten) {
    const Url base = *Url::parse("https://news.example/articles/1");
    struct Case {
        const char* name;
        std::string html;
        std::optional<std::string> title;
        std::optional<std::string> description;
        std::optional<std::string> image;
    };
    // A title is trimmed and its entities decoded; an empty one is passed over for the next, and
    // one with a tag inside counts as none. og:description wins over the plain description even
    // when it comes second, and the attributes may stand in either order. A relative picture is
    // resolved against base, so /img/hero.jpg replaces /articles/1, while a file address is
    // dropped.
    const Case cases[] = {
        {"spaces, a line break and an entity", "<html><head><TITLE lang=en>  Ropes &amp; Knots\n</TITLE>", "Ropes & Knots",
         std::nullopt, std::nullopt},
        {"empty title", "<title></title><title>Second</title>", "Second", std::nullopt, std::nullopt},
        {"blank title", "<title>  \n </title>", std::nullopt, std::nullopt, std::nullopt},
        {"a tag inside the title", "<title>a <b>bold</b></title>", std::nullopt, std::nullopt, std::nullopt},
        {"open graph beats plain, whatever the order",
         R"(<meta name="description" content="Plain"><meta property="og:description" content="Open &quot;graph&quot;">)",
         std::nullopt, "Open \"graph\"", std::nullopt},
        {"content before property", R"(<meta content='Reversed' property='og:description'>)", std::nullopt, "Reversed",
         std::nullopt},
        {"plain alone", R"(<meta name="description" content="  Only plain  ">)", std::nullopt, "Only plain",
         std::nullopt},
        {"picture resolved", R"(<meta property="og:image" content="/img/hero.jpg">)", std::nullopt, std::nullopt,
         "https://news.example/img/hero.jpg"},
        {"a file picture is dropped", R"(<meta property="og:image" content="file:///etc/hero.jpg">)", std::nullopt,
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = URLMetadataService::readMetadata(c.html, base, base);
        EXPECT_EQ(read.title, c.title);
        EXPECT_EQ(read.description, c.description);
        EXPECT_EQ(read.imageURL ? std::optional(read.imageURL->absoluteString()) : std::nullopt, c.image);
        EXPECT_EQ(read.url, base);
    }
    // Each d is one byte, so size() can be compared with a limit given in characters. An overlong
    // description is cut to that limit, not dropped.
    const auto longDescription = URLMetadataService::descriptionOf(
        "<meta name=\"description\" content=\"" + std::string(5000, 'd') + "\">");
    ASSERT_TRUE(longDescription);
    EXPECT_EQ(longDescription->size(), URLMetadataService::kMaxDescriptionCharacters);
}

TEST(URLMetadataServiceReading, TypedTextBecomesAnAddress) {
    struct Case {
        const char* typed;
        std::optional<std::string> address;
    };
    // Surrounding blanks are removed and https is put in front where no scheme was typed, while a
    // typed http stays as it is. Blank input gives no address.
    const Case cases[] = {
        {"  example.com/path\t", "https://example.com/path"},
        {"https://example.com/a", "https://example.com/a"},
        {"http://example.com/", "http://example.com/"},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto url = URLMetadataService::urlFromQuery(c.typed);
        EXPECT_EQ(url ? std::optional(url->absoluteString()) : std::nullopt, c.address);
    }
}

TEST_F(URLMetadataServiceTest, ImportFetchesTellOkGoneDeadHostAndUnavailable) {
    // Without this the servers would count as local, and imports from them would end as
    // unavailable without a request, as the last test shows.
    platform::setLoopbackCountsAsPublicForTesting(true);
    LocalHttpServer other([](const LocalHttpServer::Request&) { return page(200, "<title>Elsewhere</title>"); },
                          "127.0.0.2");
    LocalHttpServer server([&](const LocalHttpServer::Request& request) {
        if (request.target == "/ok") return page(200, "<title>Kept</title>");
        if (request.target == "/moved") return redirectTo("/ok");
        if (request.target == "/away") return redirectTo(other.url("/"));
        if (request.target == "/latin") return page(200, "\xC9t\xE9", "text/html");
        // The remaining targets are read as a status, /404 as 404, so a new path in the table must
        // be handled above or be a number. The page carries a title to show that the one on an
        // error page is not reported.
        const int status = std::stoi(request.target.substr(1));
        return page(status, "<title>Status</title>");
    });
    struct Case {
        std::string address;
        Outcome outcome;
        std::optional<std::string> title;
    };
    // 404 and 410 mean the page is gone, while 403 and 500 say nothing final and stay unavailable.
    // A port where nobody listens is unavailable too; deadHost needs a name that does not resolve,
    // which the reserved .invalid domain provides.
    const Case cases[] = {
        {server.url("/ok"), Outcome::ok, "Kept"},
        {server.url("/moved"), Outcome::ok, "Kept"},
        {server.url("/404"), Outcome::gone, std::nullopt},
        {server.url("/410"), Outcome::gone, std::nullopt},
        {server.url("/403"), Outcome::unavailable, std::nullopt},
        {server.url("/500"), Outcome::unavailable, std::nullopt},
        {server.url("/away"), Outcome::unavailable, std::nullopt},  // sent to another site
        {server.url("/latin"), Outcome::unavailable, std::nullopt},  // not UTF-8, no charset declared
        {"http://127.0.0.1:" + std::to_string(LocalHttpServer::unusedPort()) + "/", Outcome::unavailable, std::nullopt},
        {"http://no-such-host.invalid/", Outcome::deadHost, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto result = forImport(c.address);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.metadata ? result.metadata->title : std::nullopt, c.title);
        if (result.metadata) {
            // For /moved this is the address before the redirect, not /ok, where the title came
            // from.
            EXPECT_EQ(result.metadata->url.absoluteString(), c.address) << "the address asked for";
        }
    }
}

TEST_F(URLMetadataServiceTest, ASuccessIsRememberedAFailureIsNotAndBodiesAreBounded) {
    platform::setLoopbackCountsAsPublicForTesting(true);
    int failures = 1;
    LocalHttpServer server([&](const LocalHttpServer::Request& request) {
        // Lets the first /flaky request fail and later ones succeed. The target is compared first,
        // so requests for other paths do not use up the failure.
        if (request.target == "/flaky" && failures-- > 0) return page(503, "");
        // More than three times the limit follows the title, which must still be found: a body
        // that is too long does not make the fetch fail.
        if (request.target == "/huge")
            return page(200, "<title>Huge</title>" + std::string(3 * URLMetadataService::kMaxBodyBytes, ' ') + "\xC3\xA9");
        // The byte E9 is é in ISO 8859-1 and the header names that charset, which is what the
        // /latin page of the import test lacks.
        if (request.target == "/latin") return page(200, "<title>Caf\xE9</title>", "text/html; charset=iso-8859-1");
        return page(200, "<title>Flaky</title>");
    });
    EXPECT_EQ(title(server.url("/flaky"), Requester::onBehalfOfOthers), "(nothing)");
    EXPECT_EQ(title(server.url("/flaky"), Requester::onBehalfOfOthers), "Flaky");
    EXPECT_EQ(title(server.url("/flaky"), Requester::onBehalfOfOthers), "Flaky");
    // One request brought the 503 and one the page; the third call made none.
    EXPECT_EQ(server.requests().size(), 2u) << "the failure was tried again, the success answered from memory";

    EXPECT_EQ(title(server.url("/huge"), Requester::onBehalfOfOthers), "Huge");
    EXPECT_EQ(title(server.url("/latin"), Requester::onBehalfOfOthers), "Caf\u00e9");
}

// The loopback switch stays off here, so both servers are local addresses and the requester
// decides whether the first one may be asked.
TEST_F(URLMetadataServiceTest, OnlyAnAddressTheUserTypedMayBeLocalAndRedirectsNeverLeadThere) {
    LocalHttpServer inside([](const LocalHttpServer::Request&) { return page(200, "<title>Router</title>"); },
                           "127.0.0.2");
    LocalHttpServer server([&](const LocalHttpServer::Request& request) {
        if (request.target == "/jump") return redirectTo(inside.url("/"));
        return page(200, "<title>Dev server</title>");
    });
    // This success is remembered, which sets up the next line: the same address asked on behalf of
    // others must still bring nothing.
    EXPECT_EQ(title(server.url("/"), Requester::user), "Dev server");
    EXPECT_FALSE(metadata(server.url("/"), Requester::onBehalfOfOthers)) << "not even from the cache";
    EXPECT_FALSE(metadata(server.url("/jump"), Requester::user));
    EXPECT_TRUE(inside.requests().empty());
    // The two are / and /jump, both for the user; the call on behalf of others added none.
    EXPECT_EQ(server.requests().size(), 2u);
    // An import takes no requester and is held to the same rule as a fetch on behalf of others.
    EXPECT_EQ(forImport(server.url("/")).outcome, Outcome::unavailable);
    EXPECT_EQ(server.requests().size(), 2u) << "a local address given by others is never asked";
}
