/*
 * Exercises an HTTP client and the loader for libcurl against servers on this machine. Transfers
 * run on a network worker, and their callbacks reach the main thread while a test runs the
 * scheduler, so a test sends first and then waits with runUntil. The exchange helper does both for
 * one request; the streaming and coroutine tests wait for their own results. Servers record the
 * requests they receive, which lets a test tell a request refused before sending from one that
 * failed later.
 */
#include "Platform/CurlLibrary.h"
#include "Platform/HttpClient.h"
#include "Platform/PublicAddress.h"
#include "Support/AwaitTask.h"
#include "Support/LocalHttpServer.h"
#include "Support/LogCapture.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace ombrel;
using namespace ombrel::platform;
using ombrel::test::LocalHttpServer;

namespace {

Url urlOf(const std::string& text) { return *Url::parse(text); }

// Replaces the response's headers with the content type alone, so a test adds further headers
// afterwards.
LocalHttpServer::Response textResponse(int status, std::string body, std::string contentType = "text/plain") {
    LocalHttpServer::Response response;
    response.status = status;
    response.headers = {{"Content-Type", std::move(contentType)}};
    response.body = std::move(body);
    return response;
}

/// A host that takes connections and never answers, counting them: the listening socket
/// is polled here, so a connection the kernel has completed but nobody accepted yet is
/// found too.
class SilentHost {
public:
    explicit SilentHost(const char* address) {
        // Non-blocking, so that accepting returns at once with an error when no connection is
        // waiting.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // Zeroed, which leaves the port at 0: the kernel picks a free one on binding, and
        // getsockname reads it back into the same structure for the address below.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &addr.sin_addr);
        socklen_t length = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 64) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
            ADD_FAILURE() << "cannot listen on " << address;
        url_ = std::string("http://") + address + ":" + std::to_string(ntohs(addr.sin_port)) + "/";
    }
    ~SilentHost() {
        for (int client : clients_) ::close(client);
        ::close(fd_);
    }
    /// Takes every connection waiting now; how many were taken in all.
    std::size_t acceptWaiting() {
        // Ends at the first failed accept, which normally means that the queue is empty. Accepted
        // sockets are kept open and unanswered, so their transfers go on occupying connections
        // until the destructor closes them.
        for (int client; (client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) clients_.push_back(client);
        return clients_.size();
    }
    Url url(int index) const { return urlOf(url_ + std::to_string(index)); }

private:
    int fd_ = -1;
    std::string url_;
    std::vector<int> clients_;
};

}  // namespace

class HttpClientTest : public ombrel::test::MainSchedulerTest {
protected:
    /// Sends `request` and runs the main queue until its completion arrives.
    HttpResponse exchange(HttpRequest request) { return exchange(client, std::move(request)); }
    HttpResponse exchange(HttpClient& through, HttpRequest request) {
        std::optional<HttpResponse> result;
        through.send(std::move(request), [&](HttpResponse response) {
            EXPECT_TRUE(scheduler.isMainThread());
            result = std::move(response);
        });
        runUntil([&] { return result.has_value(); });
        // If nothing arrived, runUntil has already recorded the failure, and an empty response
        // lets the test carry on to its own checks.
        return result.value_or(HttpResponse{});
    }

    template <typename Predicate>
    void runUntil(Predicate done) {
        while (!done()) {
            // The ten seconds apply to one wait, not to the whole test: a slow stream can take
            // longer in total as long as something keeps arriving.
            if (!scheduler.waitForPosted(10.0)) {
                ADD_FAILURE() << "nothing arrived from the network worker";
                return;
            }
        }
    }

    HttpClient client{"OmbrelTests/1"};
};

TEST_F(HttpClientTest, GetAndPostCarryMethodHeadersBodyAndUserAgent) {
    LocalHttpServer server([](const LocalHttpServer::Request& request) {
        // Echoes what was received, so one string checks method, target and body. A request
        // without a body leaves the trailing space seen in "GET /items?q=1 ".
        auto response = textResponse(200, request.method + " " + request.target + " " + request.body);
        response.headers["X-Echo-Token"] = request.headers.count("x-token") ? request.headers.at("x-token") : "none";
        return response;
    });

    HttpRequest get = HttpRequest::get(urlOf(server.url("/items?q=1")));
    get.setHeader("X-Token", "abc");
    const HttpResponse got = exchange(get);
    ASSERT_FALSE(got.error) << got.error->message;
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "GET /items?q=1 ");
    EXPECT_EQ(got.headers.at("x-echo-token"), "abc");  // names come back lower-case
    EXPECT_EQ(got.header("X-Echo-Token"), "abc");
    EXPECT_EQ(got.url, get.url);

    HttpRequest post = HttpRequest::post(urlOf(server.url("/submit")), R"({"a":1})", "application/json");
    post.userAgent = "CustomAgent/2";
    const HttpResponse posted = exchange(post);
    ASSERT_FALSE(posted.error);
    EXPECT_EQ(posted.body, R"(POST /submit {"a":1})");

    HttpRequest put = post;
    put.method = "PUT";
    // The copy keeps the POST's address and headers but has nothing to send. The server must still
    // see a content length, "0", whereas the seven bytes of {"a":1} gave "7" before.
    put.body.clear();
    EXPECT_EQ(exchange(put).body, "PUT /submit ");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].headers.at("user-agent"), "OmbrelTests/1");
    EXPECT_EQ(requests[1].headers.at("user-agent"), "CustomAgent/2");
    EXPECT_EQ(requests[1].headers.at("content-type"), "application/json");
    EXPECT_EQ(requests[1].headers.at("content-length"), "7");
    EXPECT_EQ(requests[2].headers.at("content-length"), "0");
}

TEST_F(HttpClientTest, HttpErrorStatusIsAResponseNotATransportError) {
    LocalHttpServer server([](const LocalHttpServer::Request&) { return textResponse(404, "no such page"); });
    const HttpResponse response = exchange(HttpRequest::get(urlOf(server.url("/missing"))));
    EXPECT_FALSE(response.error);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "no such page");
    // The error field says whether the exchange itself failed, and isSuccess judges the status. A
    // caller that tests the error alone would take this 404 page for a good answer.
    EXPECT_FALSE(response.isSuccess());
}

TEST_F(HttpClientTest, RefusedConnectionIsATransportErrorAndLogsNoSecrets) {
    // Capturing starts before the request is made, so that anything logged while sending or
    // failing is included.
    ombrel::test::LogCapture log;
    // Secrets sit in the query, the body and a header, with a different word in each place, so a
    // failed check names the part that leaked into the log.
    HttpRequest request =
        HttpRequest::post(urlOf("http://127.0.0.1:" + std::to_string(LocalHttpServer::unusedPort()) + "/v1?key=QUERYSECRET"),
                          "BODYSECRET", "text/plain");
    request.setHeader("Authorization", "Bearer HEADERSECRET");
    const HttpResponse response = exchange(request);
    ASSERT_TRUE(response.error);
    EXPECT_EQ(response.error->kind, HttpTransportError::Kind::cannotConnect);
    EXPECT_FALSE(response.error->message.empty());
    // No response was received, so there is no status to report.
    EXPECT_EQ(response.status, 0);
    EXPECT_TRUE(log.contains("HttpClient"));
    for (const char* secret : {"QUERYSECRET", "BODYSECRET", "HEADERSECRET"}) EXPECT_FALSE(log.contains(secret)) << secret;
}

TEST(CurlLibrary, OpensTheFirstUsableFileAndSaysWhyOthersWereRefused) {
    struct Case {
        std::vector<std::string> names;
        bool opens;
        std::vector<std::string> inError;
    };
    // Names are tried in order. The fourth row passes over a missing file and a library without
    // curl's functions before it reaches a usable one, and its error must then be empty.
    const Case cases[] = {
        {CurlLibrary::standardNames(), true, {}},
        {{"libombrel-no-such-curl.so.9"}, false, {"libcurl", "libombrel-no-such-curl.so.9"}},
        // A library that loads but is not libcurl.
        {{"libm.so.6"}, false, {"libm.so.6: lacks curl_global_init"}},
        {{"libombrel-no-such-curl.so.9", "libm.so.6", CurlLibrary::standardNames().front()}, true, {}},
        {{}, false, {"libcurl"}},
    };
    for (const Case& c : cases) {
        const CurlLibrary::Loaded loaded = CurlLibrary::load(c.names);
        const std::string label = c.names.empty() ? "(none)" : c.names.front();
        ASSERT_EQ(loaded.library != nullptr, c.opens) << label << ": " << loaded.error;
        for (const auto& part : c.inError) EXPECT_NE(loaded.error.find(part), std::string::npos) << loaded.error;
        if (!loaded.library) continue;
        EXPECT_TRUE(loaded.error.empty());
        // Creating and freeing a handle shows that the functions found in the library can really
        // be called.
        CURLM* multi = loaded.library->multi_init();
        ASSERT_NE(multi, nullptr);
        EXPECT_EQ(loaded.library->multi_cleanup(multi), CURLM_OK);
    }
}

TEST_F(HttpClientTest, WithoutTheNetworkLibraryEveryTransferFailsWithTheReason) {
    LocalHttpServer server([](const LocalHttpServer::Request&) { return textResponse(200, "ok"); });
    HttpClient offline("OmbrelTests/1", {"libombrel-no-such-curl.so.9"});
    offline.prepare();
    // Tried twice, because a failed load must be reported for later transfers too, not just for
    // the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const HttpResponse response = exchange(offline, HttpRequest::get(urlOf(server.url("/"))));
        ASSERT_TRUE(response.error) << attempt;
        EXPECT_EQ(response.error->kind, HttpTransportError::Kind::other);
        EXPECT_NE(response.error->message.find("libombrel-no-such-curl.so.9"), std::string::npos)
            << response.error->message;
        EXPECT_EQ(response.url.absoluteString(), server.url("/"));
    }
    EXPECT_EQ(offline.activeCount(), 0u);
    // Proves that the transfers failed before reaching the network: the server was running and
    // would have answered.
    EXPECT_TRUE(server.requests().empty());
    // The usual client still reaches the server: its library opens on its first transfer.
    EXPECT_EQ(exchange(HttpRequest::get(urlOf(server.url("/")))).body, "ok");
}

TEST_F(HttpClientTest, AHeldLibraryKeepsTransfersWaitingUntilPrepared) {
    LocalHttpServer server([](const LocalHttpServer::Request&) { return textResponse(200, "ok"); });
    {
        // Destroyed while its transfer waits for the library: no completion, no hang.
        HttpClient abandoned("OmbrelTests/1");
        abandoned.holdLibraryUntilPrepared();
        abandoned.send(HttpRequest::get(urlOf(server.url("/abandoned"))),
                       [](HttpResponse) { ADD_FAILURE() << "a destroyed client's completion ran"; });
    }
    HttpClient held("OmbrelTests/1");
    held.holdLibraryUntilPrepared();
    std::optional<HttpResponse> result;
    held.send(HttpRequest::get(urlOf(server.url("/held"))), [&](HttpResponse response) { result = std::move(response); });
    // A transfer that waits for the library already counts as active.
    EXPECT_EQ(held.activeCount(), 1u);
    held.prepare();
    runUntil([&] { return result.has_value(); });
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->error) << result->error->message;
    EXPECT_EQ(result->body, "ok");
    // One request in all, so the abandoned client's transfer did not slip out when it was
    // destroyed.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().target, "/held");
}

TEST_F(HttpClientTest, UnsupportedSchemesAndHeaderInjectionAreRefused) {
    const HttpResponse file = exchange(HttpRequest::get(urlOf("file:///etc/passwd")));
    ASSERT_TRUE(file.error);
    EXPECT_EQ(file.error->kind, HttpTransportError::Kind::unsupportedUrl);

    LocalHttpServer server([](const LocalHttpServer::Request&) { return textResponse(200, "ok"); });
    HttpRequest injected = HttpRequest::get(urlOf(server.url("/")));
    // The line break would end this header and start a second one of the value's choosing. The
    // request has to fail before anything is sent, which the empty request list confirms.
    injected.setHeader("X-Test", "a\r\nX-Evil: 1");
    const HttpResponse response = exchange(injected);
    ASSERT_TRUE(response.error);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, FollowsRedirectsUnlessTurnedOff) {
    LocalHttpServer server([](const LocalHttpServer::Request& request) {
        if (request.target == "/old") {
            auto response = textResponse(302, "");
            response.headers["Location"] = "/new";
            return response;
        }
        return textResponse(200, "arrived");
    });

    const HttpResponse followed = exchange(HttpRequest::get(urlOf(server.url("/old"))));
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "arrived");
    // The response reports the address finally reached, not the one asked for.
    EXPECT_EQ(followed.url.path(), "/new");
    EXPECT_FALSE(followed.headers.count("location"));  // headers are the final response's

    HttpRequest manual = HttpRequest::get(urlOf(server.url("/old")));
    // With following turned off, the redirect itself is the result, and its Location header is
    // left for the caller to handle.
    manual.followRedirects = false;
    const HttpResponse stopped = exchange(manual);
    EXPECT_EQ(stopped.status, 302);
    EXPECT_EQ(stopped.header("location"), "/new");
}

TEST_F(HttpClientTest, SilentServerTimesOutButSteadyStreamDoesNot) {
    LocalHttpServer server([](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        if (request.target == "/silent") {
            response.delayMs = 5000;
        } else {
            // Six pieces 80 ms apart take about 400 ms, more than the 0.3 s time-out, while no
            // single gap comes near it. The time-out therefore has to measure silence, not the
            // length of the transfer.
            response.chunks = {"a", "b", "c", "d", "e", "f"};
            response.chunkDelayMs = 80;
        }
        return response;
    });

    HttpRequest silent = HttpRequest::get(urlOf(server.url("/silent")));
    silent.timeout = 0.3;
    const HttpResponse timedOut = exchange(silent);
    ASSERT_TRUE(timedOut.error) << "the server's answer after 5 s came first";
    EXPECT_EQ(timedOut.error->kind, HttpTransportError::Kind::timedOut);
    ASSERT_TRUE(server.waitForAbortedResponses(1));  // the server finds the connection gone

    // Data keeps flowing for longer than the time-out: no time-out.
    HttpRequest steady = HttpRequest::get(urlOf(server.url("/steady")));
    steady.timeout = 0.3;
    const HttpResponse streamed = exchange(steady);
    ASSERT_FALSE(streamed.error) << streamed.error->message;
    EXPECT_EQ(streamed.body, "abcdef");
}

TEST_F(HttpClientTest, AtMostTenConnectionsToOneHostAreOpenAtOnceAndOthersWait) {
    SilentHost busy("127.0.0.1");
    // Another loopback address counts as another host, so its connection is not held back by the
    // ten open to the first.
    SilentHost other("127.0.0.2");
    std::vector<HttpClient::RequestId> ids;
    for (int i = 0; i < 12; ++i) ids.push_back(client.send(HttpRequest::get(busy.url(i)), [](HttpResponse) {}));
    // Started after the twelve: once it has its connection, the two past the limit
    // would have theirs too.
    ids.push_back(client.send(HttpRequest::get(other.url(0)), [](HttpResponse) {}));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Stops at ten and one, or after two minutes. Accepting happens inside the condition, so both
    // hosts are polled as the loop goes round.
    while ((busy.acceptWaiting() < 10 || other.acceptWaiting() < 1) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(other.acceptWaiting(), 1u);
    // Twelve transfers were started. An eleventh connection here would mean that the limit was not
    // kept.
    EXPECT_EQ(busy.acceptWaiting(), static_cast<std::size_t>(HttpClient::kMaxConnectionsPerHost));

    // The hosts never answer, so cancelling is what ends these thirteen transfers, the ones with a
    // connection as well as the two still waiting for one.
    for (const auto id : ids) client.cancel(id);
    // The body is empty because waiting for posted work, done in the condition, is also what runs
    // the completions.
    while (client.activeCount() > 0 && scheduler.waitForPosted(10.0)) {
    }
    EXPECT_EQ(client.activeCount(), 0u) << "the waiting transfers are cancelled too";
}

TEST_F(HttpClientTest, StreamDeliversChunksInOrderOnTheMainThreadThenCompletes) {
    const std::vector<std::string> sent = {"data: one\n\n", "data: two\n\n", "data: three\n\n", "data: four\n\n"};
    LocalHttpServer server([&](const LocalHttpServer::Request&) {
        LocalHttpServer::Response response;
        response.headers = {{"Content-Type", "text/event-stream"}};
        response.chunks = sent;
        response.chunkDelayMs = 40;
        return response;
    });

    std::vector<std::string> events;
    std::string received;
    std::optional<HttpResponse> completion;
    HttpClient::StreamHandlers handlers;
    handlers.onResponse = [&](const HttpResponse& head) {
        EXPECT_TRUE(scheduler.isMainThread());
        events.push_back("response " + std::to_string(head.status) + " " + head.header("content-type").value_or(""));
    };
    handlers.onChunk = [&](std::string chunk) {
        EXPECT_TRUE(scheduler.isMainThread());
        events.push_back("chunk");
        received += chunk;
    };
    handlers.onComplete = [&](HttpResponse response) {
        events.push_back("complete");
        completion = std::move(response);
    };
    client.stream(HttpRequest::get(urlOf(server.url("/events"))), std::move(handlers));
    runUntil([&] { return completion.has_value(); });

    EXPECT_EQ(received, "data: one\n\ndata: two\n\ndata: three\n\ndata: four\n\n");
    // One response, at least two chunks and one completion. The number of chunks is not fixed,
    // since neighbouring pieces may arrive joined, so the text is compared as a whole.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front(), "response 200 text/event-stream");
    EXPECT_EQ(events.back(), "complete");
    EXPECT_GE(std::count(events.begin(), events.end(), "chunk"), 2);  // pieces came as they were sent
    EXPECT_FALSE(completion->error);
    EXPECT_EQ(completion->status, 200);
    // The data went to onChunk and is not collected a second time for the completion.
    EXPECT_TRUE(completion->body.empty());
    EXPECT_EQ(client.activeCount(), 0u);
}

TEST_F(HttpClientTest, CancelAbortsTheTransferAndCompletesAsCancelled) {
    LocalHttpServer server([](const LocalHttpServer::Request&) {
        LocalHttpServer::Response response;
        // A hundred pieces at 30 ms intervals last about three seconds, long enough for the
        // cancellation to fall in the middle.
        response.chunks = std::vector<std::string>(100, std::string(64, 'x'));
        response.chunkDelayMs = 30;
        return response;
    });

    std::size_t chunksAfterCancel = 0;
    bool cancelled = false;
    std::optional<HttpResponse> completion;
    // Captured by reference and filled in when stream returns, before runUntil lets the first
    // chunk be delivered.
    HttpClient::RequestId id = 0;
    HttpClient::StreamHandlers handlers;
    handlers.onChunk = [&](std::string) {
        // Chunks may already be queued for the main thread when the transfer is cancelled. They
        // have to be dropped, so reaching this branch is counted as an error.
        if (cancelled) {
            ++chunksAfterCancel;
            return;
        }
        cancelled = true;
        client.cancel(id);
    };
    handlers.onComplete = [&](HttpResponse response) { completion = std::move(response); };
    id = client.stream(HttpRequest::get(urlOf(server.url("/long"))), std::move(handlers));
    runUntil([&] { return completion.has_value(); });

    EXPECT_TRUE(completion->wasCancelled());
    EXPECT_EQ(chunksAfterCancel, 0u);
    // The server sees the connection go before its 3 s of chunks are out.
    EXPECT_TRUE(server.waitForAbortedResponses(1));
    client.cancel(id);  // a finished id is ignored
}

TEST_F(HttpClientTest, AwaitableFormReturnsResponseAndThrowsWhenCancelled) {
    LocalHttpServer server([](const LocalHttpServer::Request& request) {
        if (request.target == "/quick") return textResponse(200, "quick");
        LocalHttpServer::Response slow;
        slow.chunks = std::vector<std::string>(100, "tick");
        slow.chunkDelayMs = 30;
        return slow;
    });

    std::optional<std::string> body;
    // The coroutine writes to local variables through references, so the test has to wait for its
    // result before it leaves their scope.
    spawn([&]() -> Task<void> {
        HttpResponse response = co_await client.perform(HttpRequest::get(urlOf(server.url("/quick"))));
        body = response.body;
    });
    runUntil([&] { return body.has_value(); });
    EXPECT_EQ(body, "quick");

    CancellationSource source;
    std::string outcome;
    int chunks = 0;
    spawn([&]() -> Task<void> {
        try {
            co_await client.performStreaming(
                HttpRequest::get(urlOf(server.url("/slow"))),
                [&](std::string) {
                    // Cancels from inside the chunk callback. The count must stay at two
                    // afterwards, and the awaiting coroutine gets a CancelledError instead of a
                    // response.
                    if (++chunks == 2) source.cancel();
                },
                source.token());
            outcome = "finished";
        } catch (const CancelledError&) {
            outcome = "cancelled";
        }
    });
    runUntil([&] { return !outcome.empty(); });
    EXPECT_EQ(outcome, "cancelled");
    EXPECT_EQ(chunks, 2);
    EXPECT_TRUE(server.waitForAbortedResponses(1));

    // An already-cancelled token never starts the request.
    std::string early;
    spawn([&]() -> Task<void> {
        try {
            co_await client.perform(HttpRequest::get(urlOf(server.url("/quick"))), source.token());
        } catch (const CancelledError&) {
            early = "cancelled";
        }
    });
    // Checked without running the queue: the exception has to come while spawn is still starting
    // the coroutine, before it waits for anything.
    EXPECT_EQ(early, "cancelled");
}

TEST_F(HttpClientTest, BodyIsDecodedByItsDeclaredCharset) {
    LocalHttpServer server([](const LocalHttpServer::Request& request) {
        if (request.target == "/latin1") return textResponse(200, "caf\xE9 cr\xE8me", "application/json; charset=ISO-8859-1");
        return textResponse(200, "caf\xC3\xA9", "application/json");
    });
    const HttpResponse latin1 = exchange(HttpRequest::get(urlOf(server.url("/latin1"))));
    // The charset name comes back in lower case although the server sent it in capitals.
    EXPECT_EQ(latin1.declaredCharset(), "iso-8859-1");
    EXPECT_EQ(latin1.text(), "café crème");
    const HttpResponse undeclared = exchange(HttpRequest::get(urlOf(server.url("/utf8"))));
    EXPECT_EQ(undeclared.declaredCharset(), std::nullopt);
    // Without a declared charset the bytes are read as UTF-8, where C3 A9 is one letter.
    EXPECT_EQ(undeclared.text(), "café");
}

TEST(HttpTextDecoding, DecodesDeclaredCharsetsAndReplacesBadBytes) {
    struct Case {
        const char* contentType;
        std::string bytes;
        std::string expected;
    };
    // The charset parameter may be quoted and written in either case. A leading byte order mark is
    // dropped, a byte that does not decode becomes U+FFFD, and an unknown charset is read as
    // UTF-8. Text declared as latin1 is decoded as windows-1252, in which 93 and 94 are curly
    // quotes.
    const Case cases[] = {
        {"text/plain", "plain \xC3\xA9", "plain é"},
        {"text/html; charset=\"UTF-8\"", "\xEF\xBB\xBFok", "ok"},
        {"text/plain;charset=windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
        {"text/plain; Charset='iso-8859-15'", "\xA4", "€"},
        {"text/plain; charset=latin1", "\x93quoted\x94", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
        {"text/plain; charset=utf-8", "bad \xFF end", "bad \xEF\xBF\xBD end"},
        {"text/plain; charset=shift_jis", "\x82\xA0\xFF", "あ\xEF\xBF\xBD"},
        {"text/plain; charset=no-such-charset", "caf\xC3\xA9", "café"},
    };
    for (const Case& c : cases) {
        HttpResponse response;
        // Set under a lower-case name, the form in which the client stores the headers it
        // receives.
        response.headers["content-type"] = c.contentType;
        response.body = c.bytes;
        EXPECT_EQ(response.text(), c.expected) << c.contentType;
    }
}

TEST_F(HttpClientTest, AFetchKeptToPublicAddressesNeverConnectsToThisMachine) {
    LocalHttpServer server([](const LocalHttpServer::Request&) { return textResponse(200, "secret"); });
    // By number and by a name that resolves to loopback: the address connected to is what counts.
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        auto request = HttpRequest::get(urlOf("http://" + host + ":" + std::to_string(server.port()) + "/"));
        request.publicAddressesOnly = true;
        const HttpResponse refused = exchange(request);
        ASSERT_TRUE(refused.error);
        EXPECT_EQ(refused.error->kind, HttpTransportError::Kind::cannotConnect);
        EXPECT_TRUE(refused.body.empty());
    }
    // The server would have answered "secret", so the empty list shows that the refusal came
    // before a request was sent.
    EXPECT_TRUE(server.requests().empty());

    setLoopbackCountsAsPublicForTesting(true);
    auto allowed = HttpRequest::get(urlOf(server.url("/")));
    allowed.publicAddressesOnly = true;
    const HttpResponse fetched = exchange(allowed);
    // The allowance is not tied to this client, so it is withdrawn before the first assertion that
    // could end the test early and leave it on for others.
    setLoopbackCountsAsPublicForTesting(false);
    ASSERT_FALSE(fetched.error) << fetched.error->message;
    EXPECT_EQ(fetched.body, "secret");
    EXPECT_EQ(exchange(HttpRequest::get(urlOf(server.url("/")))).body, "secret") << "other requests are not affected";
}

TEST_F(HttpClientTest, ABoundedFetchKeepsTheResponseAndTheBodysStartWhenTheBodyIsTooLarge) {
    LocalHttpServer server([](const LocalHttpServer::Request& request) {
        auto response = textResponse(200, std::string(200000, 'x'), "text/html; charset=utf-8");
        if (request.target == "/small") response.body = "small";
        return response;
    });
    // The body is 200,000 bytes and the limit 1,000. Going over is not an error: the result is
    // flagged as too large and still carries the status, the headers and exactly the first 1,000
    // bytes.
    auto large = test::awaitTask(scheduler, client.performBounded(HttpRequest::get(urlOf(server.url("/large"))), 1000));
    ASSERT_TRUE(large.value);
    EXPECT_TRUE(large.value->tooLarge);
    EXPECT_EQ(large.value->response.status, 200);
    EXPECT_EQ(large.value->response.declaredCharset(), "utf-8");
    EXPECT_EQ(large.value->body, std::string(1000, 'x'));

    auto small = test::awaitTask(scheduler, client.performBounded(HttpRequest::get(urlOf(server.url("/small"))), 1000));
    ASSERT_TRUE(small.value);
    EXPECT_FALSE(small.value->tooLarge);
    EXPECT_EQ(small.value->body, "small");
    // Neither fetch may leave a transfer behind, including the one that stopped at its limit.
    EXPECT_EQ(client.activeCount(), 0u);
}
