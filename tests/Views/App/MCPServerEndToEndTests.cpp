// The real program with its MCP server turned on, driven by the MCP SDK's own client
// as an outside agent drives it: the token an older installation left in its file is
// taken over (and the file removed), serves the client, and still does after a restart;
// the client reads the map and the page on screen, whose password never reaches it.

#include "Support/LocalHttpServer.h"
#include "Support/ProgramUnderTest.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <vector>

// A namespace of its own: the test binary is built in batches that share one scope.
namespace mcp_server_end_to_end {

using ombrel::test::TempDir;
using ombrel::test::waitFor;

const std::filesystem::path kClientFolder = std::filesystem::path(OMBREL_SOURCE_DIR) / "tests" / "mcp-client";
const std::string kToken = "5e1f0c0ffee5e1f0c0ffee5e1f0c0ffee5e1f0c0ffee5e1f0c0ffee5e1f0c0ff";

class MCPServerProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(ombrel::test::programPath()));
        ASSERT_TRUE(std::filesystem::exists(kClientFolder / "node_modules" / "@modelcontextprotocol" / "sdk"))
            << "the SDK is installed by scripts/setup-deps.sh";
        ombrel::test::writeProgramDefaults(home_.path(), R"({"SuppressDefaultBrowserPrompt": true, "mcpServerEnabled": true})");
        std::filesystem::create_directories(legacyFile().parent_path());
        std::ofstream(legacyFile()) << R"({"token": ")" << kToken << R"("})";
    }
    void TearDown() override { ombrel::test::killProgram(pid_); }

    std::filesystem::path legacyFile() const { return home_ / "data" / "app.ombrel.Ombrel" / "mcp.json"; }
    std::string log() const { return ombrel::test::readProgramLog(home_ / logName_); }

    /// Starts the program (on `args`) and waits for its server; the port it listens on.
    int startAndWaitForServer(const std::string& logName, const std::vector<std::string>& args = {}) {
        logName_ = logName;
        pid_ = ombrel::test::startProgram(home_.path(), args, home_ / logName_);
        const auto at = ombrel::test::waitForLogText(home_ / logName_, "MCP: server started on 127.0.0.1:", 0, 90);
        if (!at) return 0;
        std::smatch match;
        const std::string text = log();
        if (!std::regex_search(text, match, std::regex("MCP: server started on 127\\.0\\.0\\.1:(\\d+)"))) return 0;
        return std::stoi(match[1]);
    }
    void quit() {
        ASSERT_EQ(::kill(pid_, SIGTERM), 0);
        int status = 0;
        ASSERT_TRUE(waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 60)) << log();
        pid_ = -1;
    }
    /// What the SDK client printed against the port (its errors included).
    std::string runClient(int port, const std::string& tool) {
        return ombrel::test::commandOutput("node " + (kClientFolder / "sdk-client.mjs").string() + " http://127.0.0.1:" +
                                           std::to_string(port) + "/mcp " + kToken + " " + tool + " 2>&1");
    }

    TempDir home_;
    pid_t pid_ = -1;
    std::string logName_ = "first.log";
};

TEST_F(MCPServerProgram, TheSdkClientIsServedWithTheAdoptedTokenBeforeAndAfterARestart) {
    for (const char* run : {"first.log", "second.log"}) {
        SCOPED_TRACE(run);
        const int port = startAndWaitForServer(run);
        ASSERT_NE(port, 0) << log();
        EXPECT_FALSE(std::filesystem::exists(legacyFile())) << "the older installation's file is removed once adopted";
        // A tool the program does not have fails as the call's own result, not as a protocol error.
        const auto output = runClient(port, "no_such_tool");
        EXPECT_NE(output.find(R"("serverInfo":{"name":"ombrel")"), std::string::npos) << output;
        EXPECT_NE(output.find(R"("isError":true)"), std::string::npos) << output;
        EXPECT_NE(output.find(R"("wrongToken":401)"), std::string::npos) << output;
        EXPECT_EQ(log().find(kToken), std::string::npos) << "the token never reaches the log";
        quit();
    }
}

TEST_F(MCPServerProgram, AnOutsideAgentReadsTheMapAndThePageOnScreenWithoutItsPassword) {
    using nlohmann::json;
    constexpr const char* kPassword = "HUNTER2TYPED";
    constexpr const char* kScriptPassword = "SETBYSCRIPT77";
    ombrel::test::LocalHttpServer site([&](const ombrel::test::LocalHttpServer::Request& request) {
        ombrel::test::LocalHttpServer::Response response;
        if (request.target.starts_with("/favicon")) {
            response.status = 404;
            return response;
        }
        response.body = std::string("<!doctype html><title>Sourdough starter notes</title>"
                                    "<h1>Sourdough</h1><p>Feed the starter every twelve hours.</p>"
                                    "<form><input name=user value=baker>"
                                    "<input type=password name=pw value=") +
                        kPassword +
                        "><input type=password id=later></form>"
                        "<script>document.getElementById('later').value = '" + kScriptPassword + "';</script>";
        return response;
    });
    const int port = startAndWaitForServer("reads.log", {site.url("/starter.html")});
    ASSERT_NE(port, 0) << log();
    // The page is filed and on show.
    ASSERT_TRUE(waitFor(
        [&] {
            const auto file = ombrel::test::databaseFileUnder(home_.path());
            return !file.empty() &&
                   !ombrel::test::firstColumn(file, "SELECT id FROM pages WHERE url LIKE '%/starter.html'").empty();
        },
        ombrel::test::kProgramWaitSeconds))
        << log();

    // The state names the page on show once the program has settled on it.
    json seen;
    std::string output;
    ASSERT_TRUE(waitFor(
        [&] {
            output = ombrel::test::commandOutput(
                "node " + (kClientFolder / "reads.mjs").string() + " http://127.0.0.1:" + std::to_string(port) +
                "/mcp " + kToken + " Sourdough 2>&1");
            seen = json::parse(output, nullptr, false);
            return seen.is_object() && seen.contains("read_page_content");
        },
        ombrel::test::kProgramWaitSeconds))
        << output << "\n" << log();

    EXPECT_EQ(seen["ping"], json::object());
    for (const char* tool : {"list_maps", "get_current_state", "list_topics", "get_topic", "search_pages",
                             "read_page_content"}) {
        SCOPED_TRACE(tool);
        EXPECT_NE(std::find(seen["tools"].begin(), seen["tools"].end(), tool), seen["tools"].end());
        ASSERT_TRUE(seen.contains(tool));
        EXPECT_FALSE(seen[tool]["isError"].get<bool>()) << seen[tool].dump();
    }
    ASSERT_TRUE(seen["list_maps"]["value"].is_array());
    EXPECT_GE(seen["list_maps"]["value"].size(), 1u);
    ASSERT_TRUE(seen["list_topics"]["value"].is_array());
    ASSERT_GE(seen["list_topics"]["value"].size(), 1u);
    EXPECT_NE(seen["get_current_state"]["value"].dump().find("starter.html"), std::string::npos)
        << seen["get_current_state"].dump();
    EXPECT_NE(seen["get_topic"]["value"].dump().find("starter.html"), std::string::npos) << seen["get_topic"].dump();
    EXPECT_NE(seen["search_pages"]["value"].dump().find("starter.html"), std::string::npos)
        << seen["search_pages"].dump();

    const json& content = seen["read_page_content"]["value"];
    EXPECT_NE(content.dump().find("twelve hours"), std::string::npos) << content.dump();
    EXPECT_EQ(content.value("redactionsApplied", false), true) << content.dump();
    const std::string everything = seen.dump();
    EXPECT_EQ(everything.find(kPassword), std::string::npos) << "a password field's value never reaches an agent";
    EXPECT_EQ(everything.find(kScriptPassword), std::string::npos);
    EXPECT_EQ(log().find(kPassword), std::string::npos);
}

}  // namespace mcp_server_end_to_end
