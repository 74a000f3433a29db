/*
 * Checks enrichImportedItems, which fetches imported links, removes pages that are gone, fills in
 * descriptions and sets apart hosts that do not resolve. Some tests use the real metadata service
 * against a local HTTP server, others a scripted fetcher that answers at once or HeldFetches,
 * which holds each answer until the test gives it. Most runs go through enrich() on the fixture,
 * which waits for the end and collects the progress reports; tests that must act in the middle of
 * a run spawn the task themselves and step the scheduler. Input order, the limit on fetches in
 * flight, the verdict that there is no connection, and cancelling are the main rules held here.
 */
#include "Services/Import/ImportLinkEnrichment.h"

#include "Platform/HttpClient.h"
#include "Platform/PublicAddress.h"
#include "Support/AwaitTask.h"
#include "Support/ImportItems.h"
#include "Support/LocalHttpServer.h"
#include "Support/LogCapture.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <memory>
#include <tuple>

namespace ombrel {
namespace {

using test::LocalHttpServer;
using EnrichOutcome = URLMetadataService::ImportOutcome;

std::vector<std::string> addressesOf(const std::vector<ImportedItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.url.absoluteString());
    return out;
}

struct ProgressReport {
    int done;
    int total;
    int pruned;
    std::string host;
    // Lets a test compare a whole report with a single EXPECT_EQ.
    bool operator==(const ProgressReport&) const = default;
};

class ImportLinkEnrichmentTest : public test::MainSchedulerTest {
protected:
    void TearDown() override {
        // The switch is set through a free function and not held by the fixture, so it would carry
        // over into later tests if it were not turned off here.
        platform::setLoopbackCountsAsPublicForTesting(false);
        test::MainSchedulerTest::TearDown();
    }
    // Runs one enrichment to its end. Reports are appended and not cleared, so a test that calls
    // this in a loop clears them itself if it reads them. A task that ends without a value yields
    // an empty result, which the comparisons of items then show.
    ImportEnrichmentResult enrich(std::vector<ImportedItem> items, ImportEnrichmentOptions options,
                                  ImportLinkFetcher fetcher = {}) {
        // With no fetcher given, the real service does the fetching under the same token as the
        // run, so one cancel reaches both.
        if (!fetcher) {
            fetcher = [this](Url url) { return service.fetchForImport(std::move(url), cancellation.token()); };
        }
        auto task = enrichImportedItems(
            std::move(items),
            [this](int done, int total, int pruned, const std::string& host) {
                reports.push_back({done, total, pruned, host});
            },
            options, cancellation.token(), std::move(fetcher));
        auto outcome = test::awaitTask(scheduler, std::move(task));
        return outcome.value.value_or(ImportEnrichmentResult{});
    }

    // Must stay declared before service, which is built from it: members are initialised in order
    // of declaration and destroyed in reverse.
    platform::HttpClient client{"OmbrelTests/1"};
    URLMetadataService service{client};
    platform::CancellationSource cancellation;
    std::vector<ProgressReport> reports;
};

/// A server with a 404 page and a page with a description; with the loopback relaxed
/// for it, as the program never does.
LocalHttpServer::Handler sitePages() {
    return [](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        if (request.target == "/live") {
            response.body = R"(<html><head><title>Live</title><meta name="description" content="A live page"></head></html>)";
        } else {
            response.status = 404;
        }
        return response;
    };
}

TEST_F(ImportLinkEnrichmentTest, GonePagesGoUnresolvableHostsStayAndAreListedUnlessTheUserDropsThem) {
    platform::setLoopbackCountsAsPublicForTesting(true);
    LocalHttpServer server(sitePages());
    const auto gone = test::bookmark(server.url("/gone"), {"F"});
    // The .invalid top-level domain is reserved and never resolves, so this link fails at the
    // lookup without reaching any server.
    const auto dead = test::bookmark("http://no-such-host.invalid/page", {"F"});
    auto live = test::bookmark(server.url("/live"), {"F"});
    // The old description shows that the fetched one replaces what the import brought along.
    live.description = "stale";
    auto liveEnriched = live;
    liveEnriched.description = "A live page";

    struct Case {
        const char* what;
        bool dropDeadLinks;
        std::vector<ImportedItem> survivors;
        int prunedAtEnd;
    };
    // The 404 page is pruned in both cases, which gives 1. The unresolved host adds the second
    // only when dropping is chosen, yet it is listed in result.unresolved either way, so the
    // caller can still name it.
    const Case cases[] = {
        {"kept by default", false, {dead, liveEnriched}, 1},
        {"dropped when the user chose to", true, {liveEnriched}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture keeps reports across cases; without this a case that reported nothing would
        // pass on the reports of the one before.
        reports.clear();
        test::LogCapture log;
        // The platform switch alone does not let the import fetch from the local server: the
        // import has a loopback rule of its own, which this option relaxes.
        const auto result = enrich({gone, dead, live}, {.dropDeadLinks = c.dropDeadLinks, .loopbackAllowed = true});
        EXPECT_EQ(result.items, c.survivors);
        EXPECT_EQ(addressesOf(result.unresolved), (std::vector<std::string>{dead.url.absoluteString()}));
        EXPECT_EQ(result.unresolvedDropped, c.dropDeadLinks);
        EXPECT_FALSE(result.noConnection);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().done, 3);
        EXPECT_EQ(reports.back().total, 3);
        EXPECT_EQ(reports.back().pruned, c.prunedAtEnd);
        EXPECT_EQ(log.count("link(s) whose host did not resolve"), 1u);
        EXPECT_FALSE(log.contains("no working network"));
    }
}

// When no server answers at all the lookups say nothing of the links: there is no
// connection, and every link is kept without being listed as dead.
TEST_F(ImportLinkEnrichmentTest, WithNoServerReachedThereIsNoConnectionAndEveryLinkIsKept) {
    const std::vector<ImportedItem> links = {test::bookmark("https://first.invalid/"),
                                             test::tab("https://second.invalid/x"),
                                             test::bookmark("https://third.invalid/", {"A"})};
    test::LogCapture log;
    // Dropping is switched on, so links that survive show that the verdict of no connection
    // outranks the user's choice.
    const auto result = enrich(links, {.dropDeadLinks = true});
    EXPECT_EQ(result.items, links);
    EXPECT_TRUE(result.noConnection);
    EXPECT_TRUE(result.unresolved.empty());
    EXPECT_FALSE(result.unresolvedDropped);
    EXPECT_EQ(log.count("⚠️ import enrichment: no connection — kept 3 link(s) without checking them"), 1u);
    EXPECT_TRUE(enrich({}, {}).items.empty());
}

TEST_F(ImportLinkEnrichmentTest, OnlyPublicWebAddressesAreFetched) {
    // The platform's own check would let loopback through here: the import's must not.
    platform::setLoopbackCountsAsPublicForTesting(true);
    LocalHttpServer server(sitePages());
    // Nine links, none of which may be fetched. Six are http addresses of this computer or the
    // local network and make up result.local; the file, ftp and about links are no web addresses
    // and are left out of that count.
    const std::vector<ImportedItem> links = {
        test::bookmark("file:///etc/passwd"),
        test::bookmark(server.url("/live")),
        test::bookmark("http://localhost:" + std::to_string(server.port()) + "/live"),
        test::bookmark("http://192.168.1.1/admin"),
        test::bookmark("http://10.0.0.8/"),
        test::bookmark("http://printer.local/"),
        test::bookmark("http://[::1]:" + std::to_string(server.port()) + "/live"),
        test::bookmark("ftp://files.example.com/"),
        test::bookmark("about:blank"),
    };
    std::vector<std::string> fetched;
    // Answers "gone" on purpose: a link that slipped through would be missing from the items as
    // well as recorded in fetched.
    const auto result = enrich(links, {}, [&](Url url) -> platform::Task<URLMetadataService::ImportFetchOutcome> {
        fetched.push_back(url.absoluteString());
        co_return URLMetadataService::ImportFetchOutcome{EnrichOutcome::gone, std::nullopt};
    });
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(fetched.empty()) << fetched.front();
    EXPECT_EQ(result.items, links) << "links that may not be fetched stay as they are";
    EXPECT_EQ(result.local, 6) << "the web addresses of this computer and the local network";
    ASSERT_FALSE(reports.empty());
    // Links that are skipped still count as done, so the progress reaches its total of 9.
    EXPECT_EQ(reports.back().done, static_cast<int>(links.size()));
    EXPECT_TRUE(server.requests().empty());

    struct Case {
        const char* address;
        bool loopbackAllowed;
        bool fetchable;
    };
    const Case cases[] = {
        {"https://example.com/", false, true},   {"HTTP://Example.com/a", false, true},
        {"http://127.0.0.1:8080/", false, false}, {"http://127.0.0.1:8080/", true, true},
        {"http://172.20.1.1/", true, false},      {"http://169.254.169.254/latest", false, false},
        {"https:///nohost", false, false},        {"file:///tmp/x", true, false},
    };
    for (const auto& c : cases) {
        const auto parsed = Url::parse(c.address);
        if (!parsed) continue;  // an address that cannot even be read is never fetched
        EXPECT_EQ(isFetchableImportLink(*parsed, c.loopbackAllowed), c.fetchable) << c.address;
    }
}

/// A fetcher whose answers the test gives, one link at a time.
struct HeldFetches {
    std::vector<std::string> started;
    // Keyed by address, so the links of a test need distinct addresses: a second fetch of the same
    // one would overwrite the first reply and leave its coroutine suspended.
    std::map<std::string, std::function<void(URLMetadataService::ImportFetchOutcome)>> pending;
    std::size_t mostInFlight = 0;

    // The lambda keeps a pointer to this object, which must therefore outlive the run and its
    // fetches. Each call records the address, stores the reply callback and suspends until
    // answer() calls it.
    ImportLinkFetcher fetcher() {
        return [this](Url url) -> platform::Task<URLMetadataService::ImportFetchOutcome> {
            const std::string address = url.absoluteString();
            started.push_back(address);
            auto answer = platform::awaitCallback<URLMetadataService::ImportFetchOutcome>(
                [this, address](std::function<void(URLMetadataService::ImportFetchOutcome)> reply) {
                    pending[address] = std::move(reply);
                    // Measured right after the insert, so it holds the largest number of fetches
                    // that were waiting together.
                    mostInFlight = std::max(mostInFlight, pending.size());
                });
            auto outcome = co_await answer;
            co_return outcome;
        };
    }
    /// `reached`: a server answered (whatever it said).
    void answer(const std::string& address, EnrichOutcome outcome, bool reached = true) {
        auto reply = std::move(pending.at(address));
        // Erased before the reply runs, so a fetch that starts as a result is not counted together
        // with the one just answered.
        pending.erase(address);
        reply(URLMetadataService::ImportFetchOutcome{outcome, std::nullopt, reached});
    }
};

TEST_F(ImportLinkEnrichmentTest, SixteenFetchesAtATimeStartInOrderAndTheOutputKeepsInputOrder) {
    std::vector<ImportedItem> links;
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        links.push_back(test::bookmark("https://site" + std::to_string(i) + ".example/"));
        expected.push_back(links.back().url.absoluteString());
    }
    HeldFetches held;
    auto task = enrichImportedItems(links, {}, {}, {}, held.fetcher());
    auto outcome = std::make_shared<test::TaskOutcome<ImportEnrichmentResult>>();
    // Spawned directly and not through enrich(), which would wait for an end that cannot come
    // until this test gives the answers.
    platform::spawn(test::detail::driveTask(std::move(task), outcome, std::make_shared<bool>(false)));
    scheduler.runUntilIdle();
    // Nothing has been answered yet, so this is the limit itself: 16 of 40 links are under way and
    // the other 24 wait for a free place.
    ASSERT_EQ(held.started.size(), 16u);
    // Answer the newest first, so fetches end out of order.
    while (!held.pending.empty()) {
        // The map sorts by text, so while site0 to site15 are held the last key is site9, not
        // site15. The answers thus come out of input order, and each one frees a place for the
        // next link.
        held.answer(held.pending.rbegin()->first, EnrichOutcome::unavailable);
        scheduler.runUntilIdle();
    }
    ASSERT_TRUE(outcome->value.has_value());
    EXPECT_EQ(held.mostInFlight, 16u);
    EXPECT_EQ(held.started, expected) << "each link is fetched once, in input order";
    EXPECT_EQ(outcome->value->items, links);
}

TEST_F(ImportLinkEnrichmentTest, ALongRunOfAnswersThatComeAtOnceKeepsEveryLink) {
    std::vector<ImportedItem> links;
    for (int i = 0; i < 20000; ++i) links.push_back(test::bookmark("https://q" + std::to_string(i) + ".example/"));
    int fetched = 0;
    // This coroutine never suspends, so each fetch is over as soon as it starts. With 20000 of
    // them, a run that started each fetch from inside the completion of the last would nest ever
    // deeper on the stack.
    const auto result = enrich(links, {}, [&](Url) -> platform::Task<URLMetadataService::ImportFetchOutcome> {
        ++fetched;
        co_return URLMetadataService::ImportFetchOutcome{EnrichOutcome::unavailable, std::nullopt, true};
    });
    EXPECT_EQ(fetched, 20000);
    EXPECT_EQ(result.items.size(), links.size());
    ASSERT_FALSE(reports.empty());
    // The last report carries the full count and the host of the last link.
    EXPECT_EQ(reports.back(), (ProgressReport{20000, 20000, 0, "q19999.example"}));
}

// A site is asked once before its other links: one that reached no server gives its
// verdict to its other links without a fetch, one that answered has each link fetched.
// When the first sites asked all reach no server, or the system has no network, there
// is no connection: nothing more is asked and every link is kept as it came.
TEST_F(ImportLinkEnrichmentTest, ASitesFailureIsRememberedAndNoConnectionIsFoundOnce) {
    const auto on = [](const std::string& host, int n) {
        std::vector<ImportedItem> links;
        for (int i = 0; i < n; ++i) links.push_back(test::bookmark("https://" + host + "/" + std::to_string(i)));
        return links;
    };
    const auto join = [](std::vector<std::vector<ImportedItem>> parts) {
        std::vector<ImportedItem> all;
        for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    std::vector<std::vector<ImportedItem>> manySites;
    // 40 sites of two links each, more sites than are asked at a time, so the run can be seen to
    // stop after the first 16.
    for (int i = 0; i < 40; ++i) manySites.push_back(on("down" + std::to_string(i) + ".example", 2));
    struct Case {
        const char* what;
        std::vector<ImportedItem> links;
        /// What each site's fetches answer: deadHost (no server) or ok.
        std::set<std::string> answering;
        bool networkUp;
        std::size_t fetches;
        bool noConnection;
        std::size_t unresolved;
    };
    // First case: one fetch settles all five links of dead.example and live.example takes three,
    // so 4 fetches and 5 unresolved. Second: 16 different sites are asked once each, none answers,
    // and the other 24 sites are not asked. Third: networkUp says no, so not even a live site is
    // fetched. With no connection, unresolved stays empty, because the failures say nothing about
    // the links.
    const std::vector<Case> cases{
        {"a dead site is asked once, a live one for each link", join({on("dead.example", 5), on("live.example", 3)}),
         {"live.example"}, true, 1 + 3, false, 5},
        {"the first sixteen sites reach nothing: no connection", join(manySites), {}, true, 16, true, 0},
        {"no network at all: nothing is asked", join({on("live.example", 3)}), {"live.example"}, false, 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> fetched;
        ImportEnrichmentOptions options;
        // Keeps the five dead links among the items, so one comparison with the input serves every
        // case.
        options.dropDeadLinks = false;
        options.networkUp = [&c] { return c.networkUp; };
        const auto result = enrich(c.links, options, [&](Url url) -> platform::Task<URLMetadataService::ImportFetchOutcome> {
            fetched.push_back(url.absoluteString());
            // One flag drives both the outcome and whether a server was reached. The metadata is
            // empty, so an ok answer leaves its link unchanged.
            const bool answers = c.answering.count(url.host().value_or("")) > 0;
            co_return URLMetadataService::ImportFetchOutcome{answers ? EnrichOutcome::ok : EnrichOutcome::deadHost,
                                                             std::nullopt, answers};
        });
        EXPECT_EQ(fetched.size(), c.fetches);
        EXPECT_EQ(result.noConnection, c.noConnection);
        EXPECT_EQ(result.items, c.links) << "every link is kept";
        EXPECT_EQ(result.unresolved.size(), c.unresolved);
    }
}

TEST_F(ImportLinkEnrichmentTest, CancellingEndsTheRunAtOnceAndKeepsTheLinksNotChecked) {
    std::vector<ImportedItem> links;
    for (int i = 0; i < 20; ++i) links.push_back(test::bookmark("https://c" + std::to_string(i) + ".example/"));
    HeldFetches held;
    auto task = enrichImportedItems(links, {}, {}, cancellation.token(), held.fetcher());
    auto outcome = std::make_shared<test::TaskOutcome<ImportEnrichmentResult>>();
    platform::spawn(test::detail::driveTask(std::move(task), outcome, std::make_shared<bool>(false)));
    scheduler.runUntilIdle();
    // Frees one of the 16 places, so the 17th link starts and the count below is 17.
    held.answer(links[0].url.absoluteString(), EnrichOutcome::gone);
    scheduler.runUntilIdle();
    ASSERT_EQ(held.started.size(), 17u);
    cancellation.cancel();
    scheduler.runUntilIdle();
    ASSERT_TRUE(outcome->value.has_value()) << "the run does not wait for the fetches under way";
    EXPECT_TRUE(outcome->value->cancelled);
    // Link 0 was found gone before the cancel and stays removed. The other 19 are kept: links 1 to
    // 16 were under way and links 17 to 19 had not started.
    EXPECT_EQ(outcome->value->items, std::vector<ImportedItem>(links.begin() + 1, links.end()));
    held.answer(links[1].url.absoluteString(), EnrichOutcome::gone);  // a late answer changes nothing
    scheduler.runUntilIdle();
    EXPECT_EQ(held.started.size(), 17u) << "no fetch starts after the cancel";
    while (!held.pending.empty()) {  // the rest end too (their coroutines finish)
        held.answer(held.pending.begin()->first, EnrichOutcome::unavailable);
        scheduler.runUntilIdle();
    }
    EXPECT_EQ(held.started.size(), 17u);
}

TEST_F(ImportLinkEnrichmentTest, CancellingAbortsTheTransfersUnderWay) {
    platform::setLoopbackCountsAsPublicForTesting(true);
    // Atomic because the server's handler adds to it while the main loop reads it.
    std::atomic<int> asked{0};
    LocalHttpServer server([&](const LocalHttpServer::Request&) {
        ++asked;
        scheduler.post([] {});  // wakes the test's main loop to look
        LocalHttpServer::Response response;
        response.delayMs = 10 * 60 * 1000;  // answers only when the client gives up
        response.body = "<title>Slow</title>";
        return response;
    });
    test::LogCapture log;
    // The server answers one connection at a time: one slow link is under way.
    const std::vector<ImportedItem> links = {test::bookmark(server.url("/a"))};
    // Run through the real service so that the token has an actual transfer to abort. Calling
    // enrich() would block here and leave no moment for the cancel.
    auto task = enrichImportedItems(links, {}, {.loopbackAllowed = true}, cancellation.token(),
                                    [this](Url url) { return service.fetchForImport(std::move(url), cancellation.token()); });
    auto outcome = std::make_shared<test::TaskOutcome<ImportEnrichmentResult>>();
    auto done = std::make_shared<bool>(false);
    platform::spawn(test::detail::driveTask(std::move(task), outcome, done));
    // Cancelling before the server has the request would end the run with no transfer under way,
    // and nothing would be tested.
    test::runMainUntil(scheduler, [&] { return asked.load() == 1; });
    cancellation.cancel();
    test::runMainUntil(scheduler, [&] { return *done; });
    ASSERT_TRUE(outcome->value);
    EXPECT_TRUE(outcome->value->cancelled);
    EXPECT_EQ(outcome->value->items, links);
    // The run ends without waiting for its transfers, so the client may still be winding this one
    // down; its count of active transfers is awaited separately.
    test::runMainUntil(scheduler, [&] { return client.activeCount() == 0; });
    EXPECT_TRUE(server.waitForAbortedResponses(1)) << "the transfer was broken off";
    EXPECT_FALSE(log.contains("timed out")) << "by the cancel, not by its time-out";
}

}  // namespace
}  // namespace ombrel
