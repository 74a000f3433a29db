#include "MCP/MCPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
    listener_ = outcome->bound.first;
    boundPort_ = outcome->bound.second;
}

void MCPServer::stop() {
    stopped_ = true;
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    sessions_.clear();
}

}  // namespace ombrel
