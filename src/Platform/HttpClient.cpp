/*
 * Runs HTTP exchanges on one worker thread that drives a libcurl multi handle, and hands their
 * results to the main thread as scheduled jobs. Requests become commands in a locked queue; the
 * worker opens the curl library on demand, sets up a transfer per request and turns curl's
 * callbacks into a response head, body pieces and a completion. The Exchange is shared by both
 * sides through its cancelled flag and its pending bytes, while a queued Transfer and its curl
 * handle belong to the worker. A cancelled exchange gets no further pieces but still ends in a
 * completion while the client lives. The coroutines at the end wrap this callback flow for tasks
 * that await a response.
 */
#include "Platform/HttpClient.h"

#include "Platform/CurlLibrary.h"
#include "Platform/Log.h"
#include "Platform/NamedThread.h"
#include "Platform/PublicAddress.h"
#include "Platform/ThreadCheck.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <variant>

namespace ombrel::platform {

namespace {

using Clock = std::chrono::steady_clock;

std::string lowerCased(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 may have.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Returns a view into the caller's text, so it must not outlive that text. The tail also loses CR
// and LF, since curl hands over header lines with their line ending.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Accepts letters, digits and the listed punctuation, and refuses an empty text. Methods and
// header names pass through here, so a space, colon or line break cannot get into the request line
// or split a header.
bool isToken(std::string_view text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

// An empty value passes. A line break would start a header of its own, and a NUL would cut the
// value short when the line is given to curl as a C string.
bool isHeaderValue(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c == '\r' || c == '\n' || c == 0; });
}

/// Where a request goes, for log lines: scheme and host only (paths and queries can
/// carry tokens).
std::string describeTarget(const HttpRequest& request) {
    return request.method + " " + request.url.scheme() + "://" + request.url.host().value_or("");
}

HttpTransportError::Kind kindOf(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return HttpTransportError::Kind::timedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return HttpTransportError::Kind::cannotResolveHost;
        case CURLE_COULDNT_CONNECT: return HttpTransportError::Kind::cannotConnect;
        case CURLE_TOO_MANY_REDIRECTS: return HttpTransportError::Kind::tooManyRedirects;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS: return HttpTransportError::Kind::tls;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: return HttpTransportError::Kind::unsupportedUrl;
        // Codes without a case of their own end here, for example CURLE_RECV_ERROR from a
        // connection that drops in the middle of a reply; the message text still tells them apart.
        default: return HttpTransportError::Kind::other;
    }
}

/// Whether the environment names a proxy that libcurl would use for `scheme`.
bool environmentNamesProxy(const std::string& scheme) {
    // For "https" the names tried are https_proxy, HTTPS_PROXY, all_proxy and ALL_PROXY. A
    // variable that is set but empty counts as not set.
    const std::string lower = scheme + "_proxy";
    std::string upper = lower;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const char* name : {lower.c_str(), upper.c_str(), "all_proxy", "ALL_PROXY"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

/// Loopback addresses never go through a proxy; keep whatever the environment excludes too.
std::string noProxyList() {
    std::string list = "localhost,127.0.0.1,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        if (const char* value = std::getenv(name); value && *value) {
            list += ",";
            list += value;
            break;
        }
    }
    return list;
}

}  // namespace

// ---------------------------------------------------------------------------------
// State shared by the worker and the main thread for one exchange.

struct HttpClient::Exchange {
    RequestId id = 0;
    bool streaming = false;
    // Filled before the transfer is queued and emptied by deliverCompletion. The worker looks at
    // it only before it posts the completion, so the two threads do not meet on it.
    StreamHandlers handlers;
    // Set by cancel() and read on both threads: the worker checks it before starting a transfer,
    // and main-thread jobs check it before calling a handler.
    std::atomic<bool> cancelled{false};
    bool finished = false;  // main thread only
    /// Body bytes received and not yet handed to `onChunk`, and whether a delivery of
    /// them is on its way to the main thread (guarded by `pendingMutex`).
    std::mutex pendingMutex;
    std::string pending;
    bool deliveryPosted = false;
};

namespace {
/// The most body bytes one delivery hands to `onChunk`: a reply that arrives faster than
/// the main thread takes it in is handed over in pieces of this size, one a turn.
constexpr std::size_t kMaxChunkDelivery = 32 * 1024;
}  // namespace

// One curl transfer; lives on the worker thread only.
struct HttpClient::Transfer {
    std::shared_ptr<Exchange> exchange;
    HttpRequest request;
    std::string userAgent;
    std::string noProxy;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    // curl writes into this buffer for as long as the easy handle uses it, so it lives in the same
    // object as the handle.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    /// A connection was refused because its address is not public (`publicAddressesOnly`).
    bool refusedAddress = false;
    // Keys are lower case, so look names up in lower case. Repeated headers are joined with ", "
    // under one key.
    std::map<std::string, std::string> headers;
    std::string lastHeaderName;
    std::string body;
    bool headPosted = false;
    Clock::time_point lastActivity = Clock::now();
    curl_off_t lastDownloaded = 0;
    curl_off_t lastUploaded = 0;
    Worker* worker = nullptr;
    const CurlLibrary* curl = nullptr;  // set on the worker before the easy handle

    Transfer() = default;
    // curl is given this object's address for its callbacks and its private pointer, so a Transfer
    // must stay where it was built; it is passed around by unique_ptr instead.
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    // The handle goes first because it still refers to the header list. The request body, which
    // curl reads in place, is a member and so outlives this destructor's body. A transfer that was
    // not configured has neither pointer set and does not touch `curl`, which may be null then.
    ~Transfer() {
        if (easy) curl->easy_cleanup(easy);
        if (headerList) curl->slist_free_all(headerList);
    }

    void touch() { lastActivity = Clock::now(); }

    // The deadline moves on with each touch(), so it limits silence and not the whole duration:
    // with a timeout of 30 a slow download may run for minutes if bytes keep coming. Zero and
    // negative timeouts become one millisecond.
    Clock::time_point idleDeadline() const {
        const double seconds = std::max(0.001, request.timeout);
        return lastActivity + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    // Needs a live easy handle, so it runs on the worker. The headers are copied and not moved,
    // because a streamed exchange calls this once for onResponse and again for its completion.
    HttpResponse head() const {
        HttpResponse response;
        long status = 0;
        curl->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        response.status = static_cast<int>(status);
        response.headers = headers;
        char* effective = nullptr;
        curl->easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
        if (effective) {
            if (auto url = Url::parse(effective)) response.url = *url;
        }
        // The effective URL is the last one after redirects; the request's own URL stands in when
        // curl names none or it does not parse.
        if (response.url.isEmpty()) response.url = request.url;
        return response;
    }
};

// ---------------------------------------------------------------------------------
// The worker thread and its curl multi handle.

struct HttpClient::Worker {
    struct Add {
        std::unique_ptr<Transfer> transfer;
    };
    struct Cancel {
        RequestId id;
    };
    using Command = std::variant<Add, Cancel>;

    // A plain pointer that jobs on the main thread may follow only after they have seen `alive`
    // still true, since they can run after the client is gone.
    HttpClient* client;
    std::shared_ptr<std::atomic<bool>> alive;
    std::vector<std::string> libraryNames;  // empty: the process-wide library
    std::shared_ptr<const CurlLibrary> library;  // worker thread only
    const CurlLibrary* curl = nullptr;           // worker thread only
    std::string unavailable;                     // worker thread only: why there is no library
    // Guards the command queue, the three flags below and the moment `multi` becomes visible to
    // other threads.
    std::mutex mutex;
    std::condition_variable woken;  // until the library is open (the multi handle wakes it after)
    CURLM* multi = nullptr;         // written under `mutex` once, by the worker thread
    std::deque<Command> commands;
    bool stopping = false;
    bool loadAsked = false;
    bool held = false;  // transfers alone do not open the library
    std::unordered_map<RequestId, std::unique_ptr<Transfer>> transfers;  // worker thread only
    std::thread thread;

    Worker(HttpClient* owner, std::shared_ptr<std::atomic<bool>> aliveFlag, std::vector<std::string> names)
        : client(owner), alive(std::move(aliveFlag)), libraryNames(std::move(names)) {
        // Started in the constructor's body, once the other members are built, because run() uses
        // them straight away.
        thread = startThread("http-client", [this] { run(); });
    }

    // The thread may be asleep in multi_poll or on `woken`, so both are signalled before the join.
    // Only after the join may this thread touch the worker's transfers. Handles leave the multi
    // handle and are freed before it is cleaned up, and the library itself is released later, as a
    // member. Transfers still running here get no completion.
    ~Worker() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            if (multi) curl->multi_wakeup(multi);
        }
        woken.notify_all();
        thread.join();
        if (multi) {
            for (auto& [id, transfer] : transfers) curl->multi_remove_handle(multi, transfer->easy);
        }
        transfers.clear();
        commands.clear();
        if (multi) curl->multi_cleanup(multi);
    }

    void enqueue(Command command) {
        {
            std::lock_guard lock(mutex);
            commands.push_back(std::move(command));
            // Once `multi` is set the worker sleeps in multi_poll and no longer waits on `woken`,
            // so the signal has to match. Testing it under the same lock as the push keeps a
            // command from falling between the two kinds of sleep. If the library failed to open,
            // `multi` stays null and `woken` remains the right signal.
            if (multi) {
                curl->multi_wakeup(multi);
                return;
            }
        }
        woken.notify_all();
    }

    // Returns without waiting: the worker thread does the opening. Calls after the first do
    // nothing, and a request made here also overrides hold().
    void askForLibrary() {
        {
            std::lock_guard lock(mutex);
            if (loadAsked) return;
            loadAsked = true;
        }
        woken.notify_all();
    }

    // Wakes nobody, because it makes the worker's wait condition stricter. It has no effect once
    // the worker has gone on to open the library.
    void hold() {
        std::lock_guard lock(mutex);
        held = true;
    }

    // --- posting to the main thread -------------------------------------------

    /// Hands `job` to the main thread; dropped when no main scheduler is installed
    /// (the program is shutting down).
    static void postToMain(Scheduler::Job job) noexcept {
        // This is reached from inside curl's callbacks, and an exception must not unwind through
        // libcurl's C frames.
        try {
            Scheduler::main().post(std::move(job));
        } catch (...) {
        }
    }

    static void postCompletionJob(std::shared_ptr<std::atomic<bool>> alive, HttpClient* client,
                                  std::shared_ptr<Exchange> exchange, HttpResponse response) {
        // A completion that finds bytes left posts itself again behind the waiting delivery. With
        // 80 KiB pending, deliveries take 32, 32 and 16 KiB, and the completion goes through once
        // the last one has emptied the buffer. A cancelled or finished exchange does not wait, as
        // its bytes would be dropped.
        postToMain([alive, client, exchange, response = std::move(response)]() mutable {
            if (!alive->load()) return;
            {
                // The body's last pieces are delivered first: the completion waits its turn.
                std::lock_guard lock(exchange->pendingMutex);
                if (!exchange->pending.empty() && !exchange->finished && !exchange->cancelled.load()) {
                    postCompletionJob(alive, client, exchange, std::move(response));
                    return;
                }
            }
            client->deliverCompletion(exchange, std::move(response));
        });
    }

    void postCompletion(const std::shared_ptr<Exchange>& exchange, HttpResponse response) {
        postCompletionJob(alive, client, exchange, std::move(response));
    }

    // Runs at most once per transfer: from the first body bytes, or from finish() when the reply
    // had none. The head is copied here on the worker, because the job on the main thread must not
    // touch the curl handle.
    void postHead(Transfer& transfer) {
        if (transfer.headPosted) return;
        transfer.headPosted = true;
        if (!transfer.exchange->handlers.onResponse) return;
        postToMain([alive = alive, exchange = transfer.exchange, head = transfer.head()] {
            if (!alive->load() || exchange->finished || exchange->cancelled.load()) return;
            if (exchange->handlers.onResponse) exchange->handlers.onResponse(head);
        });
    }

    /// Hands the exchange's received bytes to `onChunk`, at most `kMaxChunkDelivery` a
    /// turn: pieces that come while one delivery waits for the main thread join it, so a
    /// fast body is not a job per piece.
    static void postDelivery(std::shared_ptr<std::atomic<bool>> alive, std::shared_ptr<Exchange> exchange) {
        postToMain([alive, exchange] {
            std::string piece;
            {
                std::lock_guard lock(exchange->pendingMutex);
                const auto size = std::min(exchange->pending.size(), kMaxChunkDelivery);
                piece.assign(exchange->pending, 0, size);
                exchange->pending.erase(0, size);
                // The flag stays true while bytes remain, and the next delivery is posted before
                // the lock is released, so an exchange has one delivery waiting at most.
                exchange->deliveryPosted = !exchange->pending.empty();
                if (exchange->deliveryPosted) postDelivery(alive, exchange);
            }
            // Checked after the bytes were taken out, so the buffer drains even for a cancelled
            // exchange. The lock is no longer held here, and the worker can append more while the
            // handler runs.
            if (!alive->load() || exchange->finished || exchange->cancelled.load() || piece.empty()) return;
            if (exchange->handlers.onChunk) exchange->handlers.onChunk(std::move(piece));
        });
    }

    void postChunk(Transfer& transfer, std::string_view chunk) {
        auto& exchange = *transfer.exchange;
        // The append and the flag test share one lock with the delivery that clears the flag.
        // Without that, a chunk could arrive just after a delivery found the buffer empty and be
        // left with no job to hand it over.
        std::lock_guard lock(exchange.pendingMutex);
        exchange.pending.append(chunk);
        if (exchange.deliveryPosted) return;
        exchange.deliveryPosted = true;
        postDelivery(alive, transfer.exchange);
    }

    // --- curl callbacks ----------------------------------------------------------

    static size_t onWrite(char* data, size_t size, size_t count, void* context) {
        auto& transfer = *static_cast<Transfer*>(context);
        const size_t length = size * count;
        transfer.touch();
        if (transfer.exchange->streaming) {
            // The head is posted before the chunk so that onResponse comes ahead of onChunk.
            transfer.worker->postHead(transfer);
            if (length > 0) transfer.worker->postChunk(transfer, std::string_view(data, length));
        } else {
            transfer.body.append(data, length);
        }
        // curl takes a count other than the one it passed in as a failure and ends the transfer
        // with a write error.
        return length;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* context) {
        auto& transfer = *static_cast<Transfer*>(context);
        const size_t length = size * count;
        transfer.touch();
        const std::string_view line(data, length);
        if (line.starts_with("HTTP/")) {
            // A new response (a redirect hop or an interim 1xx): its headers replace the last.
            transfer.headers.clear();
            // Forgotten together with the headers, so that a continuation line cannot attach
            // itself to a name from the previous response.
            transfer.lastHeaderName.clear();
            return length;
        }
        // A line that starts with a blank continues the header before it: "X-Note: one" followed
        // by " two" is stored as "one two".
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            if (!transfer.lastHeaderName.empty()) {
                auto& value = transfer.headers[transfer.lastHeaderName];
                value += " ";
                value += trimmed(line);
            }
            return length;
        }
        const auto colon = line.find(':');
        // Lines without a colon are passed over, among them the blank line that ends the headers.
        if (colon == std::string_view::npos) return length;
        std::string name = lowerCased(trimmed(line.substr(0, colon)));
        const std::string_view value = trimmed(line.substr(colon + 1));
        // Two lines "Vary: Accept" and "vary: Origin" end as one entry "vary" with the value
        // "Accept, Origin".
        auto [it, inserted] = transfer.headers.try_emplace(name, value);
        if (!inserted) {
            it->second += ", ";
            it->second += value;
        }
        transfer.lastHeaderName = std::move(name);
        return length;
    }

    // curl calls this repeatedly even when nothing moves, so only a changed byte count renews the
    // idle time. It also keeps an upload alive, during which no body or header may arrive for a
    // long while.
    static int onProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
        auto& transfer = *static_cast<Transfer*>(context);
        if (downloaded != transfer.lastDownloaded || uploaded != transfer.lastUploaded) {
            transfer.lastDownloaded = downloaded;
            transfer.lastUploaded = uploaded;
            transfer.touch();
        }
        // Any value other than zero would make curl abort the transfer.
        return 0;
    }

    /// Opens the socket of a connection, unless the request keeps to public addresses
    /// and this one is not: the check sees the address actually connected to.
    static curl_socket_t onOpenSocket(void* context, curlsocktype, curl_sockaddr* address) {
        auto& transfer = *static_cast<Transfer*>(context);
        if (!isPublicInternetAddress(&address->addr)) {
            // curl may go on to another address of the same host, so this flag can be set on a
            // transfer that still succeeds. For that reason finish() looks at it only when the
            // result is a failed connection.
            transfer.refusedAddress = true;
            return CURL_SOCKET_BAD;
        }
        // SOCK_CLOEXEC keeps the socket from being inherited by programs this process starts.
        return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    }

    // --- setting up a transfer ------------------------------------------------

    /// Configures the easy handle; returns an error text when the request cannot be sent.
    std::optional<HttpTransportError> configure(Transfer& t) {
        const HttpRequest& r = t.request;
        // The request is checked before a handle exists, so a refusal here leaves nothing to clean
        // up in curl.
        if (!r.url.isHttpOrHttps())
            return HttpTransportError{HttpTransportError::Kind::unsupportedUrl, "Only http and https URLs can be fetched"};
        if (!isToken(r.method)) return HttpTransportError{HttpTransportError::Kind::other, "Invalid request method"};
        for (const auto& [name, value] : r.headers) {
            if (!isToken(name) || !isHeaderValue(value))
                return HttpTransportError{HttpTransportError::Kind::other, "Invalid request header"};
        }
        if (t.userAgent.find_first_of("\r\n") != std::string::npos)
            return HttpTransportError{HttpTransportError::Kind::other, "Invalid user agent"};

        t.easy = t.curl->easy_init();
        if (!t.easy) return HttpTransportError{HttpTransportError::Kind::other, "Could not start the request"};
        CURL* e = t.easy;
        // curl copies string options, so a temporary is enough here. The request body and the
        // header list further down are not copied and have to stay alive with the handle.
        t.curl->easy_setopt(e, CURLOPT_URL, r.url.absoluteString().c_str());
        // Lets run() get from a finished easy handle back to its Transfer.
        t.curl->easy_setopt(e, CURLOPT_PRIVATE, &t);
        // Keeps libcurl from using signals for its timeouts, which does not work in a program with
        // several threads.
        t.curl->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        t.curl->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        t.curl->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        t.curl->easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.followRedirects ? 1L : 0L);
        // curl reads -1 as no limit on redirects, so negative values are raised to 0.
        t.curl->easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, r.maxRedirects)));
        t.curl->easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        t.curl->easy_setopt(e, CURLOPT_USERAGENT, t.userAgent.c_str());
        t.curl->easy_setopt(e, CURLOPT_NOPROXY, t.noProxy.c_str());
        t.curl->easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
        if (r.publicAddressesOnly && !environmentNamesProxy(r.url.scheme())) {
            t.curl->easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Worker::onOpenSocket);
            t.curl->easy_setopt(e, CURLOPT_OPENSOCKETDATA, &t);
        }
        t.curl->easy_setopt(e, CURLOPT_WRITEFUNCTION, &Worker::onWrite);
        t.curl->easy_setopt(e, CURLOPT_WRITEDATA, &t);
        t.curl->easy_setopt(e, CURLOPT_HEADERFUNCTION, &Worker::onHeader);
        t.curl->easy_setopt(e, CURLOPT_HEADERDATA, &t);
        t.curl->easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Worker::onProgress);
        t.curl->easy_setopt(e, CURLOPT_XFERINFODATA, &t);
        // curl leaves onProgress uncalled unless this is 0, and the idle timeout relies on that
        // callback.
        t.curl->easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        // Seconds become milliseconds, at least 1, because curl reads 0 as its own default: 1.5
        // gives 1500, while 0.0004 rounds to 0 and is raised to 1. The total timeout below gets
        // the same floor, since 0 there would mean no limit.
        const long idleMs = std::max(1L, std::lround(r.timeout * 1000.0));
        t.curl->easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, idleMs);
        if (r.totalTimeout) t.curl->easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(1L, std::lround(*r.totalTimeout * 1000.0)));

        const std::string method = r.method;
        // POST, PUT and PATCH go the body way even when the body is empty, so that a length of
        // zero is sent. DELETE without a body just has its name set, and a GET with a body is sent
        // as a POST renamed to GET. Method names are compared with their case.
        const bool sendsBody = !r.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
        if (method == "GET" && r.body.empty()) {
            t.curl->easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            t.curl->easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else {
            if (sendsBody) {
                // POSTFIELDS makes the request a POST; another method is named on top.
                t.curl->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
                // curl keeps this pointer and does not copy the bytes; they belong to the
                // Transfer's own request. The explicit size lets a body contain NUL bytes.
                t.curl->easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
            }
            if (method != "POST") t.curl->easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        // No "Expect: 100-continue" round trip before bodies.
        t.headerList = t.curl->slist_append(t.headerList, "Expect:");
        for (const auto& [name, value] : r.headers) {
            // For curl "Name:" with nothing behind it means leave that header out, while "Name;"
            // sends it with an empty value. So X-Flag with an empty value becomes "X-Flag;".
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            t.headerList = t.curl->slist_append(t.headerList, line.c_str());
        }
        t.curl->easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
        return std::nullopt;
    }

    // --- the loop ------------------------------------------------------------------

    void finish(RequestId id, std::optional<HttpTransportError> error, CURLcode code = CURLE_OK) {
        // An unknown id is normal: a cancel can arrive after its transfer has ended. Taking the
        // transfer out of the map first means it is completed here just once.
        auto it = transfers.find(id);
        if (it == transfers.end()) return;
        std::unique_ptr<Transfer> transfer = std::move(it->second);
        transfers.erase(it);
        curl->multi_remove_handle(multi, transfer->easy);

        HttpResponse response;
        if (!error && code != CURLE_OK) {
            // The error buffer holds curl's detailed text when there is one; otherwise the general
            // text for the code is used.
            std::string message = transfer->errorBuffer[0] ? std::string(transfer->errorBuffer) : curl->easy_strerror(code);
            if (transfer->refusedAddress && code == CURLE_COULDNT_CONNECT)
                message = "The host's address is not on the public internet";
            error = HttpTransportError{kindOf(code), std::move(message)};
        }
        if (error) {
            if (error->kind != HttpTransportError::Kind::cancelled)
                logLine("⚠️ HttpClient: " + describeTarget(transfer->request) + " failed: " + error->message);
            // A failed exchange reports the requested URL and the error, without status, headers
            // or the part of the body already collected.
            response.url = transfer->request.url;
            response.error = std::move(error);
        } else {
            // A streamed reply without body bytes has not passed through onWrite, so its head is
            // still to be posted, ahead of the completion.
            if (transfer->exchange->streaming) postHead(*transfer);
            response = transfer->head();
            response.body = std::move(transfer->body);
        }
        postCompletion(transfer->exchange, std::move(response));
    }

    void addTransfer(std::unique_ptr<Transfer> transfer) {
        transfer->worker = this;
        transfer->curl = curl;
        transfer->touch();
        const RequestId id = transfer->exchange->id;
        auto error = configure(*transfer);
        // A cancel may have come while the request was still queued. The Cancel command that
        // follows then finds no transfer, and finish() ignores it.
        if (!error && transfer->exchange->cancelled.load())
            error = HttpTransportError{HttpTransportError::Kind::cancelled, "Cancelled"};
        if (error) {
            HttpResponse response;
            response.url = transfer->request.url;
            response.error = std::move(error);
            // The transfer is not in the map yet, so finish() could not report this; the
            // completion is posted directly.
            postCompletion(transfer->exchange, std::move(response));
            return;
        }
        if (curl->multi_add_handle(multi, transfer->easy) != CURLM_OK) {
            HttpResponse response;
            response.url = transfer->request.url;
            response.error = HttpTransportError{HttpTransportError::Kind::other, "Could not start the request"};
            postCompletion(transfer->exchange, std::move(response));
            return;
        }
        // Moving the unique_ptr leaves the Transfer at its address, so the pointers given to curl
        // stay valid.
        transfers.emplace(id, std::move(transfer));
    }

    /// Waits until a transfer (unless held) or `prepare` asks for the library, then
    /// opens it. Returns false when the client is being destroyed first.
    bool openLibrary() {
        {
            std::unique_lock lock(mutex);
            // Queued transfers open the library by themselves unless hold() was called; then they
            // stay in the queue until askForLibrary().
            woken.wait(lock, [this] { return stopping || loadAsked || (!held && !commands.empty()); });
            if (stopping) return false;
        }
        // The lock is not held while the library loads, so callers can go on queueing requests in
        // the meantime.
        CurlLibrary::Loaded loaded =
            libraryNames.empty() ? CurlLibrary::shared() : CurlLibrary::load(libraryNames);
        if (!loaded.library) {
            // Returns true although there is no library: `curl` stays null, and run() sees that
            // and goes on to refuse transfers.
            unavailable = std::move(loaded.error);
            return true;
        }
        CURLM* handle = loaded.library->multi_init();
        if (!handle) {
            unavailable = "The network library could not start its transfer loop";
            return true;
        }
        // Further transfers to a host wait in the library's queue; their idle time
        // counts while they wait.
        loaded.library->multi_setopt(handle, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxConnectionsPerHost);
        library = std::move(loaded.library);
        curl = library.get();
        // `multi` is published last and under the lock, because enqueue() and the destructor use
        // `curl` as soon as they see it set.
        std::lock_guard lock(mutex);
        multi = handle;
        return true;
    }

    /// Without a library every transfer fails, with the reason, as it comes.
    void refuseTransfers() {
        logLine("⚠️ HttpClient: " + unavailable);
        for (;;) {
            std::deque<Command> pending;
            {
                std::unique_lock lock(mutex);
                woken.wait(lock, [this] { return stopping || !commands.empty(); });
                if (stopping) return;
                // Taking the whole queue at once keeps the lock short, and completions are posted
                // without it.
                pending.swap(commands);
            }
            for (auto& command : pending) {
                auto* add = std::get_if<Add>(&command);
                if (!add) continue;  // a cancel of a transfer already refused
                HttpResponse response;
                response.url = add->transfer->request.url;
                response.error = HttpTransportError{HttpTransportError::Kind::other, unavailable};
                postCompletion(add->transfer->exchange, std::move(response));
            }
        }
    }

    // Each round takes the queued commands, lets curl work, completes what has ended, times out
    // what has been silent and then sleeps until something happens. Everything that touches curl's
    // transfers runs on this thread, including the callbacks, which curl calls from within
    // multi_perform.
    void run() {
        if (!openLibrary()) return;
        if (!curl) {
            refuseTransfers();
            return;
        }
        for (;;) {
            std::deque<Command> pending;
            {
                std::lock_guard lock(mutex);
                // Commands still queued when the client stops are not started; the destructor
                // frees them after the join.
                if (stopping) return;
                pending.swap(commands);
            }
            for (auto& command : pending) {
                if (auto* add = std::get_if<Add>(&command)) {
                    addTransfer(std::move(add->transfer));
                } else if (auto* cancel = std::get_if<Cancel>(&command)) {
                    finish(cancel->id, HttpTransportError{HttpTransportError::Kind::cancelled, "Cancelled"});
                }
            }

            int running = 0;
            curl->multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl->multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                Transfer* transfer = nullptr;
                curl->easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
                // The result is passed by value, because the message is no longer valid once
                // finish() has removed the handle from the multi handle.
                if (transfer) finish(transfer->exchange->id, std::nullopt, message->data.result);
            }

            // Transfers that made no progress for their whole time-out.
            const auto now = Clock::now();
            // The ids are gathered first, since finish() erases from the map this loop walks over.
            std::vector<RequestId> idle;
            auto nextDeadline = now + std::chrono::seconds(1);
            for (const auto& [id, transfer] : transfers) {
                const auto deadline = transfer->idleDeadline();
                if (deadline <= now) idle.push_back(id);
                else nextDeadline = std::min(nextDeadline, deadline);
            }
            for (RequestId id : idle)
                finish(id, HttpTransportError{HttpTransportError::Kind::timedOut, "The request timed out"});

            // The cast drops fractions of a millisecond, so one is added to avoid waking just
            // before the deadline: 250.7 ms left becomes 250 and then 251. The clamp turns a
            // deadline already past into a wait of 1 ms.
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextDeadline - Clock::now()).count();
            // Socket activity or multi_wakeup ends the wait early. curl remembers a wakeup sent
            // before the poll begins, so a command queued since the swap above is not left until
            // the timeout.
            curl->multi_poll(multi, nullptr, 0, static_cast<int>(std::clamp<long long>(wait + 1, 1, 1000)), nullptr);
        }
    }
};

// ---------------------------------------------------------------------------------

HttpClient::HttpClient(std::string defaultUserAgent) : HttpClient(std::move(defaultUserAgent), {}) {}

HttpClient::HttpClient(std::string defaultUserAgent, std::vector<std::string> libraryNames)
    : defaultUserAgent_(std::move(defaultUserAgent)), alive_(std::make_shared<std::atomic<bool>>(true)) {
    // This starts the thread but does not yet open the curl library; the worker waits for
    // prepare() or a first request.
    worker_ = std::make_unique<Worker>(this, alive_, std::move(libraryNames));
}

void HttpClient::prepare() { worker_->askForLibrary(); }

// Call this before the first request, otherwise that request may already have opened the library.
void HttpClient::holdLibraryUntilPrepared() { worker_->hold(); }

HttpClient::~HttpClient() {
    // The flag falls before the worker is joined, so jobs already waiting on the main thread find
    // it false and leave the client alone. The handlers of requests still under way are therefore
    // not called.
    alive_->store(false);
    worker_.reset();
}

HttpClient& HttpClient::shared() {
    static HttpClient client;
    return client;
}

std::string HttpClient::defaultUserAgentString() { return "Ombrel/0.1 (X11; Linux)"; }

HttpClient::RequestId HttpClient::start(HttpRequest request, std::shared_ptr<Exchange> exchange) {
    const RequestId id = nextId_.fetch_add(1);
    exchange->id = id;
    {
        std::lock_guard lock(mutex_);
        // Registered before the command is queued, so that cancel() can find the id and the
        // completion has an entry to remove.
        active_.emplace(id, exchange);
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->exchange = std::move(exchange);
    transfer->userAgent = request.userAgent.value_or(defaultUserAgent_);
    transfer->noProxy = noProxyList();
    // Moved last, because the user agent above is still read from the request.
    transfer->request = std::move(request);
    worker_->enqueue(Worker::Add{std::move(transfer)});
    return id;
}

// The body is gathered whole on the worker and arrives inside the completion's response.
HttpClient::RequestId HttpClient::send(HttpRequest request, Completion onComplete) {
    auto exchange = std::make_shared<Exchange>();
    exchange->handlers.onComplete = std::move(onComplete);
    return start(std::move(request), std::move(exchange));
}

// The body goes to onChunk in pieces, so the response given to onComplete has an empty body.
HttpClient::RequestId HttpClient::stream(HttpRequest request, StreamHandlers handlers) {
    auto exchange = std::make_shared<Exchange>();
    exchange->streaming = true;
    exchange->handlers = std::move(handlers);
    return start(std::move(request), std::move(exchange));
}

// Unknown and finished ids are ignored, and so is a second cancel of the same one. The flag stops
// heads and chunks at once; the command then makes the worker drop the transfer, and onComplete
// still comes, with a cancelled error.
void HttpClient::cancel(RequestId id) {
    {
        std::lock_guard lock(mutex_);
        auto it = active_.find(id);
        if (it == active_.end()) return;
        if (it->second->cancelled.exchange(true)) return;
    }
    worker_->enqueue(Worker::Cancel{id});
}

void HttpClient::deliverCompletion(const std::shared_ptr<Exchange>& exchange, HttpResponse response) {
    OMBREL_ASSERT_THREAD(Scheduler::main().isMainThread(), "the main thread");
    // Guards against a second completion, so onComplete runs once at most.
    if (exchange->finished) return;
    exchange->finished = true;
    {
        std::lock_guard lock(mutex_);
        active_.erase(exchange->id);
    }
    if (exchange->cancelled.load() && !response.wasCancelled()) {
        // Cancelled after the transfer ended but before its result reached us.
        HttpResponse cancelled;
        cancelled.url = response.url;
        cancelled.error = HttpTransportError{HttpTransportError::Kind::cancelled, "Cancelled"};
        response = std::move(cancelled);
    }
    // The handlers are emptied before the call, which frees what they captured even though the
    // worker or a waiting job may still hold the exchange. No lock is held by now, so the callback
    // can start or cancel other requests.
    Completion onComplete = std::move(exchange->handlers.onComplete);
    exchange->handlers = {};
    if (onComplete) onComplete(std::move(response));
}

// A request counts from start() until its completion is delivered on the main thread, and so still
// counts while it is being cancelled.
std::size_t HttpClient::activeCount() const {
    std::lock_guard lock(mutex_);
    return active_.size();
}

namespace {

/// Awaits the exchange that `begin` starts with the completion it is handed; cancelling
/// `token` cancels the exchange through `client`, and the task then throws
/// `CancelledError`.
Task<HttpResponse> awaitHttpExchange(HttpClient& client, CancellationToken token,
                                 std::function<HttpClient::RequestId(std::function<void(HttpResponse)>)> begin) {
    token.throwIfCancelled();
    std::size_t cancelHook = 0;
    auto awaitable = awaitCallback<HttpResponse>([&](std::function<void(HttpResponse)> done) {
        const HttpClient::RequestId id = begin(std::move(done));
        // The hook needs the id, so it can be set only after the exchange has started. If the
        // exchange has ended by the time it fires, cancel() finds no such id and does nothing.
        cancelHook = token.onCancel([&client, id] { client.cancel(id); });
    });
    HttpResponse response = co_await awaitable;
    token.removeCallback(cancelHook);
    // Both conditions are needed: an exchange cancelled by its id, without the token, returns its
    // response with the cancelled error and does not throw.
    if (response.wasCancelled() && token.isCancelled()) throw CancelledError();
    co_return response;
}

}  // namespace

Task<HttpResponse> HttpClient::perform(HttpRequest request, CancellationToken token) {
    // The lambda is mutable so that it can move the request out, which means it is good for one
    // call.
    return awaitHttpExchange(*this, std::move(token), [this, request = std::move(request)](auto done) mutable {
        return send(std::move(request), std::move(done));
    });
}

Task<HttpResponse> HttpClient::performStreaming(HttpRequest request, std::function<void(std::string)> onChunk,
                                                CancellationToken token) {
    return awaitHttpExchange(*this, std::move(token),
                         [this, request = std::move(request), onChunk = std::move(onChunk)](auto done) mutable {
                             StreamHandlers handlers;
                             handlers.onChunk = std::move(onChunk);
                             handlers.onComplete = std::move(done);
                             return stream(std::move(request), std::move(handlers));
                         });
}

Task<HttpClient::BoundedResponse> HttpClient::performBounded(HttpRequest request, std::size_t maxBytes,
                                                             CancellationToken token) {
    struct Received {
        std::optional<HttpResponse> head;
        std::string body;
        bool tooLarge = false;
        RequestId id = 0;
        std::size_t cancelCallback = 0;
    };
    // Shared with the handlers, which are stored in the exchange and run later from main-thread
    // jobs.
    auto received = std::make_shared<Received>();
    auto awaitable = awaitCallback<HttpResponse>([&](std::function<void(HttpResponse)> done) {
        StreamHandlers handlers;
        handlers.onResponse = [received](const HttpResponse& head) { received->head = head; };
        handlers.onChunk = [this, received, maxBytes](std::string chunk) {
            if (received->tooLarge) return;
            // With a limit of 100 and 90 bytes held, a chunk of 32 adds its first 10 bytes, marks
            // the result too large and cancels. A body of exactly 100 is not too large. The held
            // size stays at or below the limit, so the subtraction cannot wrap around.
            if (received->body.size() + chunk.size() > maxBytes) {
                // Keep what fits and stop the transfer: nothing more is read.
                received->body.append(chunk, 0, maxBytes - received->body.size());
                received->tooLarge = true;
                cancel(received->id);
                return;
            }
            received->body.append(chunk);
        };
        handlers.onComplete = std::move(done);
        received->id = stream(std::move(request), std::move(handlers));
        // The hook checks the alive flag because the token may be cancelled after the client is
        // gone.
        received->cancelCallback = token.onCancel([this, alive = alive_, id = received->id] {
            if (alive->load()) cancel(id);
        });
    });
    HttpResponse response = co_await awaitable;
    token.removeCallback(received->cancelCallback);
    BoundedResponse result;
    result.tooLarge = received->tooLarge;
    // Stopping at the limit ends the exchange with a cancelled error, so the head saved from
    // onResponse is returned in its place, with the real status and headers. Otherwise the
    // completion's own response is used, including its error when the token was cancelled; unlike
    // perform(), this does not turn it into CancelledError.
    result.response = received->tooLarge && received->head ? std::move(*received->head) : std::move(response);
    result.body = std::move(received->body);
    co_return result;
}

}  // namespace ombrel::platform
