#pragma once

#include <atomic>
#include <functional>
#include <map>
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
    };
    using Handler = std::function<Response(const Request&)>;

    explicit LocalHttpServer(Handler handler);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return port_; }
    /// "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "/") const;

    /// Requests received so far.
    std::vector<Request> requests() const;

private:
    void serve();
    void handle(int client);

    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::thread thread_;
};

}  // namespace ombrel::test
