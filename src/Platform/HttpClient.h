#pragma once

#include "Platform/HttpRequest.h"
#include "Platform/HttpResponse.h"
#include "Platform/Task.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ombrel::platform {

/// HTTP(S) over libcurl. Transfers run on the client's own worker thread (one
/// curl multi handle); every callback runs on the main thread through the main
/// scheduler, in order: the streamed chunks of a request as they arrive, then its
/// completion, exactly once.
///
/// libcurl is opened at run time (`CurlLibrary`), on the worker thread, when the
/// first transfer or `prepare` asks for it, so it costs the program's start nothing.
/// When it cannot be opened, every transfer completes with a transport error that
/// says why.
///
/// At most `kMaxConnectionsPerHost` connections to one host are open at once, whoever
/// asks (pictures, icons, page details, the AI backends); further transfers to it wait.
///
/// Only "http" and "https" URLs are fetched, on redirects too. Request bodies,
/// headers and URLs' queries are never logged.
///
/// Owns its worker thread. `send`, `stream` and `cancel` may be called from any
/// thread. Destroying the client aborts its transfers; their callbacks are then not
/// called (destroy it on the main thread).
class HttpClient {
public:
    using RequestId = std::uint64_t;
    using Completion = std::function<void(HttpResponse)>;

    /// Callbacks of a streamed exchange.
    struct StreamHandlers {
        /// Once, before the first chunk, with the final response's status, headers and
        /// URL (no body). Optional.
        std::function<void(const HttpResponse&)> onResponse;
        /// Each piece of the body, in order.
        std::function<void(std::string)> onChunk;
        /// Once at the end; its body is empty (the chunks carried it).
        Completion onComplete;
    };

    static constexpr long kMaxConnectionsPerHost = 10;

    explicit HttpClient(std::string defaultUserAgent = defaultUserAgentString());
    /// A client that opens libcurl from `libraryNames` (the first that loads) instead
    /// of the process-wide `CurlLibrary::shared()`.
    HttpClient(std::string defaultUserAgent, std::vector<std::string> libraryNames);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    /// The process-wide client.
    static HttpClient& shared();

    /// "Ombrel/<version>" with the platform, the default user agent.
    static std::string defaultUserAgentString();

    /// Opens the network library on the worker thread now, ahead of the first
    /// transfer, and ends a hold. Returns at once. Thread-safe.
    void prepare();
    /// Until `prepare` is called, the library stays closed and transfers wait for it
    /// (the program's start-up holds it until the first page has painted, so opening
    /// it does not compete with the first page). No effect once it is open.
    void holdLibraryUntilPrepared();

    /// Starts an exchange; `onComplete` gets the whole response. Thread-safe.
    RequestId send(HttpRequest request, Completion onComplete);

    /// Starts an exchange whose body is handed over in pieces as it arrives.
    RequestId stream(HttpRequest request, StreamHandlers handlers);

    /// Aborts an exchange: its transfer stops, no more chunks are delivered and its
    /// completion comes with a `cancelled` error. Unknown or finished ids are ignored.
    /// Thread-safe.
    void cancel(RequestId id);

    /// Awaitable form of `send`. Transport failures come back in the response's
    /// `error`; cancelling `token` aborts the transfer and throws `CancelledError`.
    Task<HttpResponse> perform(HttpRequest request, CancellationToken token = {});

    /// Awaitable form of `stream`: chunks go to `onChunk` on the main thread as they
    /// arrive; resumes with the response (empty body) at the end. Cancelling
    /// `token` aborts the transfer and throws `CancelledError`.
    Task<HttpResponse> performStreaming(HttpRequest request, std::function<void(std::string)> onChunk,
                                        CancellationToken token = {});

    /// What `performBounded` brings back: the response with its body, or, when the
    /// body grew past the bound, `tooLarge` set, the response's status, headers and URL,
    /// and the body's first `maxBytes` (the transfer is then aborted).
    struct BoundedResponse {
        HttpResponse response;
        std::string body;
        bool tooLarge = false;
    };
    /// `performStreaming` that keeps the body in memory up to `maxBytes`. Cancelling
    /// `token` aborts the transfer: the response then carries a `cancelled` error.
    Task<BoundedResponse> performBounded(HttpRequest request, std::size_t maxBytes, CancellationToken token = {});

    /// Exchanges started and not yet completed on the main thread.
    std::size_t activeCount() const;

private:
    struct Exchange;
    struct Transfer;
    struct Worker;

    RequestId start(HttpRequest request, std::shared_ptr<Exchange> exchange);
    void deliverCompletion(const std::shared_ptr<Exchange>& exchange, HttpResponse response);

    std::string defaultUserAgent_;
    std::shared_ptr<std::atomic<bool>> alive_;
    mutable std::mutex mutex_;
    std::unordered_map<RequestId, std::shared_ptr<Exchange>> active_;
    std::atomic<RequestId> nextId_{1};
    std::unique_ptr<Worker> worker_;
};

}  // namespace ombrel::platform
