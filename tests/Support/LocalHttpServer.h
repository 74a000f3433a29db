#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ombrel::test {

/// A small HTTP/1.1 server on 127.0.0.1 (a free port) for tests of network clients
/// and web views. Each connection is served on the server's own thread, one request
/// per connection ("Connection: close").
class LocalHttpServer {
public:
    struct Request {
        std::string method;
        std::string target;  // path and query, as sent
        std::map<std::string, std::string> headers;  // names lower-case
        std::string body;
    };
    struct Response {
        int status = 200;
        std::map<std::string, std::string> headers = {{"Content-Type", "text/html; charset=utf-8"}};
        std::string body;
        /// When not empty, sent as separate chunks (chunked transfer encoding), with
        /// `chunkDelayMs` between them; `body` is then ignored.
        std::vector<std::string> chunks;
        int chunkDelayMs = 0;
        /// When set, the stream stalls after sending this many chunks, until the client
        /// goes away or the server stops (a reply that stops coming mid-way).
        std::optional<std::size_t> stallAfterChunks;
        /// Waits this long before answering (ends early when the server stops or the
        /// client goes away).
        int delayMs = 0;
        /// When set, "Content-Length" announces this many bytes while only `body` is
        /// sent before the connection closes (a reply cut mid-body).
        std::optional<std::size_t> announcedLength;
    };
    using Handler = std::function<Response(const Request&)>;

    explicit LocalHttpServer(Handler handler);
    /// A server on another loopback address (127.0.0.2, 127.0.1.7, …: all this
    /// machine), for tests that need several hosts.
    LocalHttpServer(Handler handler, std::string loopbackAddress);
    /// A server on a given port of a loopback address (a server started again where an
    /// earlier one listened).
    LocalHttpServer(Handler handler, std::string loopbackAddress, int port);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return port_; }
    /// "http://<address>:<port>" followed by `path`.
    std::string url(const std::string& path = "/") const;

    /// Requests received so far.
    std::vector<Request> requests() const;

    /// Responses the client broke off (the connection closed before all was sent).
    std::size_t abortedResponses() const;
    /// Waits (really) until `count` responses were broken off; false on time-out.
    bool waitForAbortedResponses(std::size_t count, double timeoutSeconds = 120.0) const;

    /// A port on 127.0.0.1 where nothing listens (connections are refused).
    static int unusedPort();

    /// A site of one page at `path`, never cached, counting in `served` each time it is
    /// sent (404 anywhere else); `served` must outlive the server.
    static Handler countedPage(std::string path, std::string html, std::atomic<int>& served) {
        return [path = std::move(path), html = std::move(html), &served](const Request& request) {
            Response response;
            response.headers["Cache-Control"] = "no-store";
            if (request.target != path) {
                response.status = 404;
                return response;
            }
            ++served;
            response.body = html;
            return response;
        };
    }

private:
    void serve();
    void handle(int client);
    /// Waits; false as soon as the client has closed its end.
    bool pause(int client, int milliseconds) const;
    void noteAborted();

    Handler handler_;
    std::string address_ = "127.0.0.1";
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable abortedChanged_;
    std::vector<Request> requests_;
    std::size_t aborted_ = 0;
    std::thread thread_;
};

}  // namespace ombrel::test
