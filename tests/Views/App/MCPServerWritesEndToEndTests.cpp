// The real program with its MCP server turned on, changed by the MCP SDK's own client as
// an outside agent changes it: a topic made, two pages of a local site filed into it,
// renamed, a page moved and pinned, two topics merged and one deleted, each consent
// card answered by a real click; the stored rows then hold that map, and so does the
// program after a restart. A file address is refused, and so is a service on this
// machine the user never visited (the same page's path on another port).

#include "Support/LocalHttpServer.h"
#include "Support/ProgramUnderTest.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

// A namespace of its own: the test binary is built in batches that share one scope.
namespace mcp_server_writes_end_to_end {

using nlohmann::json;
using ombrel::test::commandOutput;
using ombrel::test::TempDir;
using ombrel::test::waitFor;

const std::filesystem::path kClientFolder = std::filesystem::path(OMBREL_SOURCE_DIR) / "tests" / "mcp-client";
const std::string kToken = "7a1f0c0ffee5e1f0c0ffee5e1f0c0ffee5e1f0c0ffee5e1f0c0ffee5e1f0c0ff";

class MCPServerWrites : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(ombrel::test::programPath()));
        ASSERT_TRUE(std::filesystem::exists(kClientFolder / "node_modules" / "@modelcontextprotocol" / "sdk"))
            << "the SDK is installed by scripts/setup-deps.sh";
        ombrel::test::writeProgramDefaults(home_.path(),
                                           R"({"SuppressDefaultBrowserPrompt": true, "mcpServerEnabled": true})");
        // The token as an older installation left it, taken over at the start.
        const auto legacy = home_ / "data" / "app.ombrel.Ombrel" / "mcp.json";
        std::filesystem::create_directories(legacy.parent_path());
        std::ofstream(legacy) << R"({"token": ")" << kToken << R"("})";
    }
    void TearDown() override { ombrel::test::killProgram(pid_); }

    std::string log() const { return ombrel::test::readProgramLog(home_ / logName_); }
    std::filesystem::path database() const { return ombrel::test::databaseFileUnder(home_.path()); }

    int startAndWaitForServer(const std::string& logName, const std::vector<std::string>& args = {}) {
        logName_ = logName;
        pid_ = ombrel::test::startProgram(home_.path(), args, home_ / logName_);
        if (!ombrel::test::waitForLogText(home_ / logName_, "MCP: server started on 127.0.0.1:", 0, 90)) return 0;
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
    std::string serverURL(int port) const { return "http://127.0.0.1:" + std::to_string(port) + "/mcp"; }

    /// The client's lines so far, each parsed.
    std::vector<json> clientLines() const {
        std::ifstream in(clientOutput());
        std::vector<json> lines;
        for (std::string line; std::getline(in, line);) {
            auto parsed = json::parse(line, nullptr, false);
            if (parsed.is_object()) lines.push_back(std::move(parsed));
        }
        return lines;
    }
    std::optional<json> stepAnswer(const std::string& step) const {
        for (const auto& line : clientLines())
            if (line.value("step", "") == step) return line;
        return std::nullopt;
    }
    bool waitingFor(const std::string& tool) const {
        for (const auto& line : clientLines())
            if (line.value("waiting", "") == tool) return true;
        return false;
    }
    std::filesystem::path clientOutput() const { return home_ / "writes.out"; }

    /// Waits for the client to ask for `tool`, then clicks "Allow once" on the consent
    /// card over the window: the card's right-most button, at its bottom right. The
    /// pointer goes down the card's right edge (a click on the card's text or the scrim
    /// does nothing) until the call has its answer.
    void allowOnceWhenAsked(const std::string& tool) {
        ASSERT_TRUE(waitFor([&] { return waitingFor(tool) || stepAnswer(tool); }, ombrel::test::kProgramWaitSeconds))
            << log();
        const std::string window = ombrel::test::programWindow(pid_, 30);
        ASSERT_FALSE(window.empty());
        const auto [width, height] = ombrel::test::windowSize(window);
        commandOutput("xdotool windowactivate --sync " + window + " 2>/dev/null");
        // The card is 480 points wide and centred; its buttons end near its right edge.
        const int x = width / 2 + 240 - 40;
        bool answered = false;
        for (int round = 0; round < 20 && !answered; ++round) {
            for (int y = height / 2; y < height && !answered; y += 8) {
                commandOutput("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                              " click 1");
                answered = waitFor([&] { return stepAnswer(tool).has_value(); }, 0.3);
            }
        }
        ASSERT_TRUE(answered) << "the consent card for " << tool << " was never answered\n"
                              << ombrel::test::screenPicture("mcp-writes-" + tool) << "\n" << log();
    }

    TempDir home_;
    pid_t pid_ = -1;
    std::string logName_ = "first.log";
};

TEST_F(MCPServerWrites, AnOutsideAgentReshapesTheMapWithTheUsersConsentAndTheMapIsKept) {
    ombrel::test::LocalHttpServer site([](const ombrel::test::LocalHttpServer::Request& request) {
        ombrel::test::LocalHttpServer::Response response;
        if (request.target.starts_with("/favicon")) {
            response.status = 404;
            return response;
        }
        const bool shops = request.target.starts_with("/shops");
        response.body = std::string("<!doctype html><title>") + (shops ? "Kite shops" : "Kite designs") +
                        "</title><h1>Kites</h1><p>Deltas, sleds and boxes.</p>";
        return response;
    });
    const std::string kites = site.url("/kites.html");
    const std::string shops = site.url("/shops.html");
    ombrel::test::LocalHttpServer unvisited([](const ombrel::test::LocalHttpServer::Request&) {
        ombrel::test::LocalHttpServer::Response response;
        response.body = "<!doctype html><title>Router admin</title><p>admin password: hunter2</p>";
        return response;
    });
    // The user's own visits put both pages of this local site in the map.
    const int port = startAndWaitForServer("first.log", {kites, shops});
    ASSERT_NE(port, 0) << log();
    ASSERT_TRUE(waitFor(
        [&] {
            const auto file = database();
            return !file.empty() &&
                   ombrel::test::firstColumn(file, "SELECT id FROM pages WHERE url LIKE '%/kites.html' OR url LIKE "
                                                   "'%/shops.html'")
                           .size() >= 2;
        },
        ombrel::test::kProgramWaitSeconds))
        << log();

    commandOutput("node " + (kClientFolder / "writes.mjs").string() + " " + serverURL(port) + " " + kToken + " " +
                  kites + " " + shops + " " + unvisited.url("/kites.html") + " > " + clientOutput().string() +
                  " 2>&1 &");
    ASSERT_TRUE(waitFor([&] { return stepAnswer("pin_page").has_value(); }, ombrel::test::kProgramWaitSeconds))
        << commandOutput("cat " + clientOutput().string()) << log();
    allowOnceWhenAsked("merge_topics");
    allowOnceWhenAsked("delete_topic");
    ASSERT_TRUE(waitFor([&] { return !clientLines().empty() && clientLines().back().contains("done"); },
                        ombrel::test::kProgramWaitSeconds))
        << commandOutput("cat " + clientOutput().string());

    for (const char* step : {"create_topic", "add_first", "add_second", "rename_topic", "create_scratch", "move_page",
                             "pin_page", "merge_topics", "delete_topic", "get_topic"}) {
        SCOPED_TRACE(step);
        const auto answer = stepAnswer(step);
        ASSERT_TRUE(answer);
        EXPECT_FALSE((*answer)["isError"].get<bool>()) << answer->dump();
    }
    const auto refused = stepAnswer("add_file");
    ASSERT_TRUE(refused);
    EXPECT_TRUE((*refused)["isError"].get<bool>()) << refused->dump();
    EXPECT_EQ((*refused)["value"], "url required (valid URL)");
    const auto unvisitedAnswer = stepAnswer("add_unvisited");
    ASSERT_TRUE(unvisitedAnswer);
    EXPECT_TRUE((*unvisitedAnswer)["isError"].get<bool>()) << unvisitedAnswer->dump();
    EXPECT_TRUE(unvisited.requests().empty()) << "the browser never loaded the unvisited service";
    EXPECT_EQ((*stepAnswer("rename_topic"))["value"]["name"], "Kite notes");
    const json topic = (*stepAnswer("get_topic"))["value"];
    EXPECT_NE(topic.dump().find("/kites.html"), std::string::npos) << topic.dump();
    EXPECT_NE(topic.dump().find("/shops.html"), std::string::npos) << topic.dump();
    const std::string topicId = clientLines().back()["topic"];

    // The stored rows: the topic under its new name with both pages live, the shops page
    // pinned; the merged topic and the deleted one closed.
    const std::string livePages =
        "SELECT p.url, p.pinned_at IS NOT NULL FROM pages p JOIN site_nodes s ON s.id = p.site_node_id JOIN branches b "
        "ON b.id = s.branch_id WHERE b.name = 'Kite notes' AND b.deleted_at IS NULL AND s.deleted_at IS NULL AND "
        "p.deleted_at IS NULL ORDER BY p.url";
    const auto stored = [&] { return ombrel::test::queryRows(database(), livePages); };
    const std::vector<std::vector<std::string>> expected{{kites, "0"}, {shops, "1"}};
    ASSERT_TRUE(waitFor([&] { return stored() == expected; }, ombrel::test::kProgramWaitSeconds)) << log();
    std::string originalId;
    const json before = (*stepAnswer("list_topics"))["value"];
    for (const auto& listed : before)
        if (originalId.empty() && listed["pageCount"].get<int>() >= 1) originalId = listed["id"];
    ASSERT_FALSE(originalId.empty()) << commandOutput("cat " + clientOutput().string());
    const auto closed = [&](const std::string& where) {
        return ombrel::test::firstColumn(database(), "SELECT deleted_at IS NOT NULL FROM branches WHERE " + where) ==
               std::vector<std::string>{"1"};
    };
    EXPECT_TRUE(waitFor([&] { return closed("upper(id) = '" + originalId + "'"); }, ombrel::test::kProgramWaitSeconds))
        << "the deleted topic's row is closed";
    EXPECT_TRUE(closed("name = 'Kite shops'")) << "the merged topic's row is closed";
    quit();

    // After a restart the agent reads the same map.
    const int again = startAndWaitForServer("second.log");
    ASSERT_NE(again, 0) << log();
    std::string output;
    json seen;
    ASSERT_TRUE(waitFor(
        [&] {
            output = commandOutput("node " + (kClientFolder / "reads.mjs").string() + " " + serverURL(again) + " " +
                                   kToken + " Kites 2>&1");
            seen = json::parse(output, nullptr, false);
            return seen.is_object() && seen["list_topics"]["value"].is_array() &&
                   !seen["list_topics"]["value"].empty();
        },
        ombrel::test::kProgramWaitSeconds))
        << output << log();
    json kept;
    for (const auto& listed : seen["list_topics"]["value"]) {
        EXPECT_NE(listed["id"], originalId) << "the deleted topic stays deleted";
        if (listed["id"] == topicId) kept = listed;
    }
    ASSERT_TRUE(kept.is_object()) << seen["list_topics"].dump();
    EXPECT_EQ(kept["name"], "Kite notes");
    EXPECT_EQ(kept["pageCount"], 2) << kept.dump();
    EXPECT_EQ(stored(), expected);
}

}  // namespace mcp_server_writes_end_to_end
