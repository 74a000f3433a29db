#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "MCP/ServerTestClient.h"
#include "MCP/Tools/MCPReadTools.h"
#include "Platform/AppIdentity.h"
#include "Support/ChildProcess.h"
#include "Support/ProgramUnderTest.h"

#include <algorithm>
#include <filesystem>

using namespace ombrel;
using namespace ombrel::test;
using nlohmann::json;

namespace {

const std::filesystem::path kClientFolder = std::filesystem::path(OMBREL_SOURCE_DIR) / "tests" / "mcp-client";

/// The last line a command printed (standard output and error together).
std::string lastLine(const std::string& output) {
    const std::string trimmed = output.substr(0, output.find_last_not_of('\n') + 1);
    return trimmed.substr(trimmed.find_last_of('\n') + 1);
}

class MCPServerSdkClient : public MCPServerFixture {};

}  // namespace

// The MCP SDK's own client (Streamable HTTP) initializes, lists the tools, pings, calls
// a tool and ends its session; with a wrong token it is turned away.
TEST_F(MCPServerSdkClient, TheSdksStreamableHttpClientWorksAgainstTheServer) {
    ASSERT_TRUE(std::filesystem::exists(kClientFolder / "node_modules" / "@modelcontextprotocol" / "sdk"))
        << "the SDK is installed by scripts/setup-deps.sh (npm ci in " << kClientFolder << ")";
    startServer();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
    const auto output = onClient([&] {
        return commandOutput("node " + (kClientFolder / "sdk-client.mjs").string() + " " + url + " " + token + " 2>&1");
    });
    const auto seen = json::parse(lastLine(output), nullptr, false);
    ASSERT_TRUE(seen.is_object()) << output;
    EXPECT_EQ(seen["serverInfo"]["name"], "ombrel");
    EXPECT_EQ(seen["protocolVersion"], "2024-11-05");
    EXPECT_EQ(seen["hasInstructions"], true);
    EXPECT_EQ(seen["sessionId"].get<std::string>().size(), 36u);
    EXPECT_EQ(seen["tools"], json::parse(R"(["echo","fail","nothing"])"));
    EXPECT_EQ(seen["ping"], json::object());
    EXPECT_EQ(seen["call"], json::parse(R"({"content":[{"type":"text","text":"{\"count\":2,\"topic\":\"Rust\"}"}],"isError":false})"));
    EXPECT_TRUE(seen["sessionAfterTerminate"].is_null());
    EXPECT_EQ(seen["wrongToken"], 401);
    EXPECT_TRUE(server->connectedSessions().empty());
}

namespace {

/// A server whose one tool asks the user first, each prompt waiting in `prompts`.
class MCPServerSdkConsent : public MCPServerSdkClient {
protected:
    void SetUp() override {
        MCPServerSdkClient::SetUp();
        registry = std::make_shared<MCPToolRegistry>(nullptr, &prompts, [] { return MCPPromptThreshold::all; });
        MCPProtocolHandlers::registerIn(*registry);
        using Result = platform::Task<std::optional<json>>;
        registry->registerTool(
            {"delete_topic", MCPPermissionBucket::perTool, MCPToolSensitivity::destructive, "Deletes"},
            [this](std::optional<json>, std::shared_ptr<MCPSession>) -> Result {
                ++deletions;
                co_return json{{"deleted", true}};
            });
        startServer();
    }
    void TearDown() override {
        // The prompts go before the server that asked them.
        prompts.cancelAll();
        MCPServerSdkClient::TearDown();
    }

    MCPPermissionPromptCoordinator prompts;
    int deletions = 0;
};

}  // namespace

// A client that asked for consent and then went (killed, or cancelling its call) takes
// its prompt with it: the card does not stay, and "Allow once" given to it afterwards
// runs nothing.
TEST_F(MCPServerSdkConsent, APromptEndsWithTheRequestThatAskedForIt) {
    ASSERT_TRUE(std::filesystem::exists(kClientFolder / "node_modules" / "@modelcontextprotocol" / "sdk"));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
    struct Ending {
        const char* name;
        std::function<void(ChildProcess&)> end;
    };
    const Ending endings[] = {
        {"the client is killed", [](ChildProcess& client) { client.kill(); }},
        {"the client cancels its call", [](ChildProcess& client) { client.sendLine("cancel"); }},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        ChildProcess client({"node", (kClientFolder / "consent.mjs").string(), url, token, "delete_topic"},
                            dir / "consent-client.log");
        ASSERT_TRUE(client.started());
        runMainUntil(scheduler, [&] { return !prompts.pendingPrompts().empty(); });
        ASSERT_EQ(prompts.pendingPrompts().size(), 1u) << client.output();
        const Uuid promptId = prompts.pendingPrompts().front().id;

        ending.end(client);
        runMainUntil(scheduler, [&] { return prompts.pendingPrompts().empty(); });
        EXPECT_FALSE(prompts.cardPrompt()) << "the card does not outlive the request";
        prompts.resolve(promptId, MCPPermissionDecision::once);
        scheduler.runUntilIdle();
        EXPECT_EQ(deletions, 0) << "an answer after the request ended runs nothing";
    }
}

// The "ping" tool, called by the SDK's client through the server, lists the tools an
// agent can call (never the protocol's own methods) and names the program's version.
TEST_F(MCPServerSdkClient, ThePingToolListsToolsAndTheVersion) {
    MCPReadTools::registerIn(*registry, std::weak_ptr<MCPGraphProvider>{});
    startServer();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
    const auto output = onClient([&] {
        return commandOutput("node " + (kClientFolder / "sdk-client.mjs").string() + " " + url + " " + token +
                             " ping 2>&1");
    });
    const auto seen = json::parse(lastLine(output), nullptr, false);
    ASSERT_TRUE(seen.is_object()) << output;
    const auto ping = json::parse(seen["call"]["content"][0]["text"].get<std::string>(), nullptr, false);
    ASSERT_TRUE(ping.is_object()) << seen.dump();
    EXPECT_EQ(ping["version"], platform::kApplicationVersion);
    EXPECT_EQ(ping["tools"], seen["tools"]) << "exactly the tools tools/list offers";
    for (const char* method : {"initialize", "notifications/initialized", "tools/list", "tools/call"})
        EXPECT_EQ(std::find(ping["tools"].begin(), ping["tools"].end(), method), ping["tools"].end()) << method;
}
