// The MCP server over loopback: 1,000 "tools/call" requests of a tool that returns at
// once, one after the other on one keep-alive connection, each timed from its first
// byte sent to the last byte of its answer read. Beside it the floor: the same requests
// answered by the bare framing (the server's socket thread cutting each request off
// the stream and writing a fixed answer, with no check, no JSON and no main-loop hop).
// The client's share is the same in both; what the first adds is the server's own time.

#include "MCP/Auth/MCPAuth.h"
#include "MCP/MCPProtocolHandlers.h"
#include "MCP/MCPServer.h"
#include "MCP/Server/HTTPBuilder.h"
#include "MCP/Server/HTTPParser.h"
#include "Platform/DefaultsStore.h"
#include "Platform/EncryptedFileSecretStore.h"
#include "Platform/LoopbackStreamServer.h"
#include "Platform/ManualScheduler.h"
#include "Platform/NamedThread.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrel {
namespace {

constexpr int kCalls = 1000;

int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

/// Sends `request` `kCalls` times on one connection, reading each answer (by its
/// content length) before the next; the round trips in microseconds.
std::vector<double> roundTrips(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<double> times;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return times;
    std::string buffer;
    char chunk[65536];
    for (int i = 0; i < kCalls; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) break;
        for (;;) {
            const auto parsed = HTTPParser::tryParseRequest(buffer);  // an answer frames like a request
            if (parsed) {
                buffer = parsed->second;
                break;
            }
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                ::close(fd);
                return times;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    ::close(fd);
    return times;
}

void report(benchmark::State& state, std::vector<double> times) {
    if (times.size() != static_cast<std::size_t>(kCalls)) {
        state.SkipWithError("the connection ended early");
        return;
    }
    std::sort(times.begin(), times.end());
    state.counters["median_us"] = times[times.size() / 2];
    state.counters["p99_us"] = times[times.size() * 99 / 100];
    state.counters["calls"] = static_cast<double>(times.size());
}

std::string toolsCall(const std::string& token, int port) {
    const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"noop","arguments":{}}})";
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " + token +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void BM_MCPToolsCall_Loopback(benchmark::State& state) {
    platform::ManualScheduler scheduler;
    platform::Scheduler::setMain(&scheduler);
    const auto folder = std::filesystem::temp_directory_path() / ("ombrel-mcp-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        platform::DefaultsStore defaults(folder / "defaults.json");
        auto auth = std::make_shared<MCPAuth>(
            defaults, std::make_shared<platform::EncryptedFileSecretStore>(folder / "s.bin", folder / "s.key"));
        auto registry = std::make_shared<MCPToolRegistry>();
        MCPProtocolHandlers::registerIn(*registry);
        registry->registerTool({"noop", MCPPermissionBucket::silent},
                               [](std::optional<nlohmann::json>, std::shared_ptr<MCPSession>)
                                   -> platform::Task<std::optional<nlohmann::json>> { co_return nlohmann::json{{"ok", true}}; });
        const int port = freeLoopbackPort();
        MCPServer server(registry, auth, {port});
        bool started = false;
        platform::spawn([&]() -> platform::Task<void> {
            co_await server.start();
            started = true;
        });
        while (!started && scheduler.waitForPosted(30.0)) scheduler.runUntilIdle();
        const std::string request = toolsCall(auth->ensureToken(), port);
        for (auto _ : state) {
            std::vector<double> times;
            std::atomic<bool> done{false};
            auto client = platform::startThread("mcp-bench-client", [&] {
                times = roundTrips(port, request);
                done = true;
                scheduler.post([] {});
            });
            while (!done) {
                scheduler.runUntilIdle();
                if (!done) scheduler.waitForPosted(30.0);
            }
            client.join();
            report(state, std::move(times));
        }
        server.stop();
        scheduler.runUntilIdle();
    }
    platform::Scheduler::setMain(nullptr);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_MCPToolsCall_Loopback)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_MCPBareFraming_LoopbackFloor(benchmark::State& state) {
    platform::LoopbackStreamServer stream("mcp-bench-floor", 0);
    const int port = freeLoopbackPort();
    if (!stream.bindFirstFree({port})) {
        state.SkipWithError("no port");
        return;
    }
    const std::string answer = HTTPBuilder::response(
        200, R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"{\"ok\":true}"}],"isError":false}})",
        "application/json");
    std::map<platform::LoopbackStreamServer::ConnectionId, std::string> buffers;  // the server's thread only
    stream.start({.received = [&](platform::LoopbackStreamServer::ConnectionId id, std::string_view bytes) {
        auto& buffer = buffers[id];
        buffer.append(bytes);
        for (;;) {
            const auto outcome = HTTPParser::parse(buffer, HTTPParser::Limits{});
            if (outcome.status != HTTPParser::Outcome::Status::complete) break;
            buffer.erase(0, outcome.consumed);
            stream.send(id, answer);
        }
    }});
    const std::string request = toolsCall(std::string(64, 'a'), port);
    for (auto _ : state) report(state, roundTrips(port, request));
    stream.stop();
}
BENCHMARK(BM_MCPBareFraming_LoopbackFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace ombrel
