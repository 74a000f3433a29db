// The MCP server over loopback: 1,000 "tools/call" requests of a tool that returns at
// once, one after the other on one keep-alive connection, each timed from its first
// byte sent to the last byte of its answer read. Beside it the floor: the same requests
// answered by the bare framing (the server's socket thread cutting each request off
// the stream and writing a fixed answer, with no check, no JSON and no main-loop hop).
// The client's share is the same in both; what the first adds is the server's own time.
//
// Then 50 clients at once, 100 calls each on a connection of its own, of
// "get_current_state" over a 100,000-page map (the node on screen the map's last), beside
// the same load of the tool that returns at once: every answer checked, the longest
// turn of the main loop while they run, and the resident memory before and after.

#include "MCP/Auth/MCPAuth.h"
#include "MCP/MCPProtocolHandlers.h"
#include "MCP/MCPGraphProvider.h"
#include "MCP/MCPServer.h"
#include "MCP/Server/HTTPBuilder.h"
#include "MCP/Server/HTTPParser.h"
#include "MCP/Tools/MCPReadTools.h"
#include "Models/MindmapGraph.h"
#include "Platform/DefaultsStore.h"
#include "Platform/EncryptedFileSecretStore.h"
#include "Platform/LoopbackStreamServer.h"
#include "Platform/ManualScheduler.h"
#include "Platform/NamedThread.h"
#include "ResidentMemory.h"
#include "TimingScheduler.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

std::string toolsCall(const std::string& token, int port, const std::string& tool = "noop") {
    const std::string body =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":{}}})";
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " + token +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

/// Runs the main queue until `done`.
void serveUntil(platform::ManualScheduler& scheduler, const std::function<bool()>& done) {
    while (!done()) {
        scheduler.runUntilIdle();
        if (!done()) scheduler.waitForPosted(30.0);
    }
}

/// The server on a free loopback port, over a registry with the protocol's methods, the
/// tool "noop" that returns at once and whatever `more` registers, its token in a file
/// store of a folder of its own. The main scheduler must be set while it lives.
class BenchServer {
public:
    BenchServer(platform::ManualScheduler& scheduler, const std::string& name,
                const std::function<void(MCPToolRegistry&)>& more = {})
        : scheduler_(scheduler),
          folder_{std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))},
          defaults_((std::filesystem::create_directories(folder_.path), folder_.path / "defaults.json")),
          auth_(std::make_shared<MCPAuth>(defaults_, std::make_shared<platform::EncryptedFileSecretStore>(
                                                         folder_.path / "s.bin", folder_.path / "s.key"))),
          registry_(std::make_shared<MCPToolRegistry>()),
          port_(freeLoopbackPort()) {
        MCPProtocolHandlers::registerIn(*registry_);
        registry_->registerTool({"noop", MCPPermissionBucket::silent},
                                [](std::optional<nlohmann::json>, std::shared_ptr<MCPSession>)
                                    -> platform::Task<std::optional<nlohmann::json>> { co_return nlohmann::json{{"ok", true}}; });
        if (more) more(*registry_);
        server_ = std::make_unique<MCPServer>(registry_, auth_, std::vector<int>{port_});
        bool started = false;
        platform::spawn([this, &started]() -> platform::Task<void> {
            co_await server_->start();
            started = true;
        });
        serveUntil(scheduler_, [&] { return started; });
        token_ = auth_->ensureToken();
    }
    ~BenchServer() {
        server_->stop();
        scheduler_.runUntilIdle();
    }

    int port() const { return port_; }
    std::string request(const std::string& tool = "noop") const { return toolsCall(token_, port_, tool); }

private:
    /// Removed after everything kept in it.
    struct Folder {
        std::filesystem::path path;
        ~Folder() { std::filesystem::remove_all(path); }
    };

    platform::ManualScheduler& scheduler_;
    Folder folder_;
    platform::DefaultsStore defaults_;
    std::shared_ptr<MCPAuth> auth_;
    std::shared_ptr<MCPToolRegistry> registry_;
    int port_;
    std::unique_ptr<MCPServer> server_;
    std::string token_;
};

void BM_MCPToolsCall_Loopback(benchmark::State& state) {
    platform::ManualScheduler scheduler;
    platform::Scheduler::setMain(&scheduler);
    {
        BenchServer server(scheduler, "ombrel-mcp-bench");
        const std::string request = server.request();
        for (auto _ : state) {
            std::vector<double> times;
            std::atomic<bool> done{false};
            auto client = platform::startThread("mcp-bench-client", [&] {
                times = roundTrips(server.port(), request);
                done = true;
                scheduler.post([] {});
            });
            serveUntil(scheduler, [&] { return done.load(); });
            client.join();
            report(state, std::move(times));
        }
    }
    platform::Scheduler::setMain(nullptr);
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

constexpr int kClients = 50;
constexpr int kCallsPerClient = 100;

/// A 100,000-page map held in memory (500 topics, 40 site nodes each, 5 pages a node),
/// the node on screen the last one.
class LargeMapProvider final : public MCPGraphProvider {
public:
    LargeMapProvider() {
        std::vector<Branch> branches;
        for (int t = 0; t < 500; ++t) {
            Branch topic("Topic " + std::to_string(t), 1, t % 12, (t % 12) * 0.5);
            for (int n = 0; n < 40; ++n) {
                std::vector<Page> pages;
                const std::string host = "https://site" + std::to_string(t * 40 + n) + ".example";
                for (int p = 0; p < 5; ++p)
                    pages.emplace_back(*Url::parse(host + "/article/" + std::to_string(p)), "Article " + std::to_string(p));
                SiteNode node(std::move(pages));
                node.topic = topic.name;
                node.lastViewedPageId = node.pages.front().id;
                topic.siteNodes.push_back(std::move(node));
            }
            branches.push_back(std::move(topic));
        }
        node_ = branches.back().siteNodes.back().id;
        url_ = branches.back().siteNodes.back().pages.front().url;
        graph_.setBranches(std::move(branches));
        Map map;
        map.id = Map::kDefaultMapId;
        map.name = "Default Map";
        graph_.maps = std::vector<Map>{map};
    }

    const MindmapGraph* graph() const override { return &graph_; }
    std::int64_t currentMapId() const override { return 1; }
    std::optional<Uuid> currentSiteNodeId() const override { return node_; }
    std::optional<Url> currentURL() const override { return url_; }
    std::optional<std::string> currentTitle() const override { return std::string("Article 0"); }
    platform::Task<std::optional<MCPLiveDocument>> liveHTML(Uuid) override { co_return std::nullopt; }
    std::vector<MCPNavigationEntry> recentNavigationHistory(int) override { return {}; }
    platform::Task<std::vector<SemanticTopicMatch>> findSemanticMatches(std::string, std::optional<std::int64_t>,
                                                                         int) override {
        co_return std::vector<SemanticTopicMatch>{};
    }
    platform::Task<PageSearchOutcome> searchPages(std::string, SearchMode mode, std::optional<std::int64_t>,
                                                  int) override {
        co_return PageSearchOutcome{mode, {}, false};
    }
    platform::Task<std::optional<MCPPageImage>> pageImage(Url) override { co_return std::nullopt; }

    /// What every answer must hold: the node on screen, found among the 20,000.
    std::string expectedNode() const { return node_.toString(); }

private:
    MindmapGraph graph_;
    Uuid node_;
    Url url_;
};

/// `kCallsPerClient` calls of `request` on one connection; how many answers were whole,
/// not errors, and held `mustHold`.
int rightAnswers(int port, const std::string& request, const std::string& mustHold) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int right = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return 0;
    }
    std::string buffer;
    char chunk[65536];
    for (int i = 0; i < kCallsPerClient; ++i) {
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) break;
        std::optional<std::string> body;
        while (!body) {
            const auto outcome = HTTPParser::parse(buffer, HTTPParser::Limits{});
            if (outcome.status == HTTPParser::Outcome::Status::complete) {
                body = outcome.request.body;
                buffer.erase(0, outcome.consumed);
                break;
            }
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        if (!body) break;
        if (body->find(R"("isError":false)") != std::string::npos && body->find(mustHold) != std::string::npos)
            ++right;
        else if (std::getenv("OMBREL_BENCH_SHOW_WRONG"))
            std::fprintf(stderr, "%s\n", body->substr(0, 600).c_str());
    }
    ::close(fd);
    return right;
}

void runManyClients(benchmark::State& state, const std::string& tool) {
    platform::ManualScheduler manual;
    bench::TimingScheduler timing(manual);
    platform::Scheduler::setMain(&timing);
    {
        auto provider = std::make_shared<LargeMapProvider>();
        double before = 0;
        {
            BenchServer server(manual, "ombrel-mcp-load", [&](MCPToolRegistry& registry) {
                MCPReadTools::registerIn(registry, std::weak_ptr<MCPGraphProvider>(provider));
            });
            const int port = server.port();
            const std::string request = server.request(tool);
            const std::string mustHold = tool == "noop" ? std::string(R"(\"ok\":true)") : provider->expectedNode();
            // One call first, so what the first call makes once is not counted as growth.
            std::atomic<int> warm{0};
            auto warming = platform::startThread("mcp-load-warm", [&] {
                warm = rightAnswers(port, request, mustHold) > 0 ? 1 : -1;
                manual.post([] {});
            });
            serveUntil(manual, [&] { return warm != 0; });
            warming.join();
            before = bench::residentMiB();
            timing.takeStepMillis();
            for (auto _ : state) {
                std::atomic<int> right{0};
                std::atomic<int> finished{0};
                std::vector<std::thread> clients;
                for (int c = 0; c < kClients; ++c)
                    clients.push_back(platform::startThread("mcp-load-client", [&] {
                        right += rightAnswers(port, request, mustHold);
                        ++finished;
                        manual.post([] {});
                    }));
                serveUntil(manual, [&] { return finished == kClients; });
                for (auto& client : clients) client.join();
                manual.runUntilIdle();
                auto turns = timing.takeStepMillis();
                std::sort(turns.begin(), turns.end());
                state.counters["right_answers"] = right.load();
                state.counters["calls"] = kClients * kCallsPerClient;
                state.counters["longest_turn_ms"] = turns.empty() ? 0 : turns.back();
                state.counters["p99_turn_ms"] = turns.empty() ? 0 : turns[turns.size() * 99 / 100];
            }
        }
        // The server stopped and its sessions gone.
        state.counters["rss_before_MiB"] = before;
        state.counters["rss_after_MiB"] = bench::residentMiB();
    }
    platform::Scheduler::setMain(nullptr);
}

void BM_MCP50Clients_GetCurrentState_100kPages(benchmark::State& state) { runManyClients(state, "get_current_state"); }
BENCHMARK(BM_MCP50Clients_GetCurrentState_100kPages)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_MCP50Clients_TrivialToolFloor(benchmark::State& state) { runManyClients(state, "noop"); }
BENCHMARK(BM_MCP50Clients_TrivialToolFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace ombrel
