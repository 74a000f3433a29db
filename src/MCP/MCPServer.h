#pragma once

#include "MCP/Auth/MCPAuth.h"
#include "MCP/MCPToolRegistry.h"
#include "Platform/SerialWorker.h"
#include "Platform/Task.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrel {

/// Where the MCP server listens.
struct MCPEndpoint {
    /// Ports tried in order: 45871 to 45880.
    static std::vector<int> portCandidates();
    static constexpr const char* kPath = "/mcp";
};

/// A failure of the MCP server; `domain` and `code` say which ("MCPServer", 1: no
/// free port).
class MCPServerError : public std::runtime_error {
public:
    MCPServerError(std::string domain, std::int64_t code, const std::string& message)
        : std::runtime_error(message), domain(std::move(domain)), code(code) {}
    std::string domain;
    std::int64_t code;
};

/// The local MCP server: a loopback listener over a tool registry and a token keeper.
/// Binding runs on the server's own serial worker; a listening server answers every
/// connection on its own acceptor thread. Until the tools can be served, each
/// request gets a JSON-RPC error over "503 Service Unavailable", so a client learns
/// at once that nothing is served rather than waiting on a silent port.
class MCPServer {
public:
    MCPServer(std::shared_ptr<MCPToolRegistry> registry, std::shared_ptr<MCPAuth> auth,
              std::vector<int> portCandidates = MCPEndpoint::portCandidates());
    ~MCPServer();
    MCPServer(const MCPServer&) = delete;
    MCPServer& operator=(const MCPServer&) = delete;

    /// Binds the listener on 127.0.0.1 to the first free candidate port. Throws
    /// `MCPServerError` ("No free port in [...]") when none is free. A server
    /// stopped before the binding finished closes it again and does not listen.
    platform::Task<void> start();

    /// Cancels the listener and forgets the sessions; the server stays stopped.
    void stop();

    std::optional<int> boundPort() const { return boundPort_; }
    bool isListening() const { return listener_ >= 0; }
    /// Connections answered so far (any thread).
    std::size_t answeredConnections() const { return answered_ ? answered_->load() : 0; }
    const std::shared_ptr<MCPToolRegistry>& registry() const { return registry_; }

private:
    std::shared_ptr<MCPToolRegistry> registry_;
    std::shared_ptr<MCPAuth> auth_;
    std::vector<int> portCandidates_;
    std::optional<int> boundPort_;
    int listener_ = -1;
    bool stopped_ = false;
    /// Written to wake the acceptor thread when the server stops.
    int wakeWrite_ = -1;
    std::thread acceptor_;
    std::shared_ptr<std::atomic<std::size_t>> answered_;
    /// Sessions by connection.
    std::map<int, nlohmann::json> sessions_;
    platform::SerialWorker queue_{"mcp-server"};
};

}  // namespace ombrel
