#pragma once

#include "MCP/Auth/MCPAuth.h"
#include "MCP/MCPProtocolHandlers.h"
#include "MCP/MCPServer.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/EncryptedFileSecretStore.h"
#include "Platform/NamedThread.h"
#include "Support/AwaitTask.h"
#include "Support/HeldLoopbackPort.h"
#include "Support/LoopbackHttpConnection.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ombrel::test {

/// Starts `server` on the manual main scheduler; the failure's text, or "" when it listens.
std::string startOnMain(platform::ManualScheduler& scheduler, MCPServer& server);

/// A server over a registry with the protocol's methods and the tools "echo" (returns
/// its arguments), "fail" (fails with a not-found error) and "nothing" (returns
/// nothing), its token in an encrypted file store in a temporary folder.
class MCPServerFixture : public MainSchedulerTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void startServer(MCPServerOptions options = {});

    /// Runs `body` on a client thread while the main thread serves; returns its value.
    template <typename F>
    auto onClient(F body) -> decltype(body()) {
        std::optional<decltype(body())> result;
        std::atomic<bool> done{false};
        auto thread = platform::startThread("mcp-test-client", [&] {
            result.emplace(body());
            done = true;
            scheduler.post([] {});
        });
        runMainUntil(scheduler, [&] { return done.load(); });
        thread.join();
        return std::move(*result);
    }

    /// Sends one request on a new connection and reads its answer.
    HttpReply exchange(const std::string& request);
    /// The usual headers: a loopback host and the token.
    std::vector<std::string> authorized(std::vector<std::string> more = {}) const;

    TempDir dir;
    platform::DefaultsStore defaults{dir / "defaults.json"};
    std::shared_ptr<platform::EncryptedFileSecretStore> secrets;
    std::shared_ptr<MCPAuth> auth;
    std::shared_ptr<MCPToolRegistry> registry;
    std::unique_ptr<MCPServer> server;
    std::string token;
    int port = 0;
};

}  // namespace ombrel::test
