#include "MCP/MCPServer.h"
#include "Platform/NamedThread.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace ombrel {

std::vector<int> MCPEndpoint::portCandidates() {
    std::vector<int> ports;
    for (int port = 45871; port <= 45880; ++port) ports.push_back(port);
    return ports;
}

MCPServer::MCPServer(std::shared_ptr<MCPToolRegistry> registry, std::shared_ptr<MCPAuth> auth,
                     std::vector<int> portCandidates)
    : registry_(std::move(registry)), auth_(std::move(auth)), portCandidates_(std::move(portCandidates)) {}

MCPServer::~MCPServer() { stop(); }

namespace {

// The listener for the first free candidate port: {socket, port}. Runs on the worker.
std::pair<int, int> bindFirstFreePort(const std::vector<int>& candidates) {
    for (int port : candidates) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        // Connections of an earlier run still closing must not keep the port.
        const int reuse = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 16) == 0)
            return {fd, port};
        ::close(fd);
    }
    std::string list = "[";
    for (std::size_t i = 0; i < candidates.size(); ++i) list += (i ? ", " : "") + std::to_string(candidates[i]);
    throw MCPServerError("MCPServer", 1, "No free port in " + list + "]");
}

// Answers one connection: what the client sent so far is read without waiting, the
// answer written, and the connection closed. Runs on the acceptor thread.
void answerNotServed(int connection) {
    static const std::string body =
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32000,"message":"Ombrel's MCP tools are not available yet"}})";
    static const std::string reply = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
                                     "Connection: close\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body;
    char scratch[4096];
    pollfd readable{connection, POLLIN, 0};
    // A short grace for the request to arrive, so that closing does not reset it.
    if (::poll(&readable, 1, 50) > 0)
        while (::recv(connection, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
        }
    std::size_t sent = 0;
    while (sent < reply.size()) {
        const ssize_t n = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(connection, SHUT_WR);
    ::close(connection);
}

// Accepts until the wake pipe is written or closed. Owns `listener` and `wakeRead`.
void acceptUntilWoken(int listener, int wakeRead, std::shared_ptr<std::atomic<std::size_t>> answered) {
    for (;;) {
        pollfd fds[2] = {{listener, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;
        if (fds[0].revents & POLLIN) {
            const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                // Counted before the reply goes out: a client holding its reply sees the count.
                answered->fetch_add(1);
                answerNotServed(connection);
            }
        } else if (fds[0].revents != 0) {
            break;
        }
    }
    ::close(listener);
    ::close(wakeRead);
}

struct BindOutcome {
    std::pair<int, int> bound{-1, 0};
    std::exception_ptr error;
};

}  // namespace

platform::Task<void> MCPServer::start() {
    // The awaiter is a named local: GCC 12 mishandles temporaries inside a co_await.
    auto binding = platform::awaitCallback<std::shared_ptr<BindOutcome>>(
        [this, candidates = portCandidates_](std::function<void(std::shared_ptr<BindOutcome>)> done) {
            queue_.submit([candidates, done] {
                auto outcome = std::make_shared<BindOutcome>();
                try {
                    outcome->bound = bindFirstFreePort(candidates);
                } catch (...) {
                    outcome->error = std::current_exception();
                }
                done(outcome);
            });
        });
    const auto outcome = co_await binding;
    if (outcome->error) std::rethrow_exception(outcome->error);
    if (stopped_) {
        // Stopped while binding: a stopped server stays stopped.
        ::close(outcome->bound.first);
        co_return;
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        ::close(outcome->bound.first);
        throw MCPServerError("MCPServer", 2, "Could not start the listener's thread");
    }
    listener_ = outcome->bound.first;
    boundPort_ = outcome->bound.second;
    wakeWrite_ = wake[1];
    answered_ = std::make_shared<std::atomic<std::size_t>>(0);
    acceptor_ = platform::startThread("mcp-accept", [listener = listener_, wake = wake[0], answered = answered_] {
        acceptUntilWoken(listener, wake, answered);
    });
}

void MCPServer::stop() {
    stopped_ = true;
    if (wakeWrite_ >= 0) {
        // The acceptor closes the listener itself; it wakes at once, so the join is short.
        ::close(wakeWrite_);
        wakeWrite_ = -1;
    }
    if (acceptor_.joinable()) acceptor_.join();
    listener_ = -1;
    sessions_.clear();
}

}  // namespace ombrel
