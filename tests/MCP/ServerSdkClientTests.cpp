#include "MCP/ServerTestClient.h"
#include "Support/ProgramUnderTest.h"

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
