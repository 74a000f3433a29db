#include "MCP/ServerTestClient.h"

#include <cstdio>
#include <filesystem>

using namespace ombrel;
using namespace ombrel::test;
using nlohmann::json;

namespace {

const std::filesystem::path kClientFolder = std::filesystem::path(OMBREL_SOURCE_DIR) / "tests" / "mcp-client";

/// What a command printed on standard output, and its exit status.
std::pair<std::string, int> runCommand(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {"", -1};
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    return {output, ::pclose(pipe)};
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
    const auto [output, status] = onClient([&] {
        return runCommand("node " + (kClientFolder / "sdk-client.mjs").string() + " " + url + " " + token);
    });
    ASSERT_EQ(status, 0) << output;
    const auto seen = json::parse(output, nullptr, false);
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
