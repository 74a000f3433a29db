// The real program with its MCP server turned on, driven by the MCP SDK's own client
// as an outside agent drives it: the token an older installation left in its file is
// taken over (and the file removed), serves the client, and still does after a restart.

#include "Support/ProgramUnderTest.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <sys/wait.h>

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

    /// Starts the program and waits for its server; the port it listens on.
    int startAndWaitForServer(const std::string& logName) {
        logName_ = logName;
        pid_ = ombrel::test::startProgram(home_.path(), {}, home_ / logName_);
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

}  // namespace mcp_server_end_to_end
