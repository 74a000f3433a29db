#include "Support/AIProviderTestServer.h"
#include "Support/LocalHttpServer.h"
#include "Support/ProgramUnderTest.h"
#include "Support/TempDir.h"
#include "Support/TestFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>

using namespace ombrel;

namespace {

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

/// An article about tides or ropes, by the address asked for.
test::LocalHttpServer::Response articlePage(const test::LocalHttpServer::Request& request) {
    test::LocalHttpServer::Response response;
    const std::string subject = request.target.find("tides") != std::string::npos ? "tides" : "ropes";
    response.body = "<html><head><title>About " + subject + "</title></head><body><h1>All about " + subject +
                    "</h1><p>A long enough article about " + subject +
                    " to be worth analysing, with several sentences of text.</p></body></html>";
    return response;
}

/// The program's Claude backend talks to the stand-in; the OpenAI address leads nowhere.
std::vector<std::string> programEnvironment(const test::AIProviderTestServer& provider) {
    const std::string unused = "http://127.0.0.1:" + std::to_string(test::LocalHttpServer::unusedPort());
    return {"CLAUDE_API_KEY=sk-ant-naming-key-51", "ANTHROPIC_BASE_URL=" + provider.base(), "OPENAI_BASE_URL=" + unused};
}

/// The real program's home, its log, the AI provider stand-in and a site of articles.
class TopicNamingProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(test::programPath())) << test::programPath();
        provider.setAnthropicKey("sk-ant-naming-key-51");
    }
    test::AIProviderTestServer provider;
    test::LocalHttpServer pages{articlePage};
    const std::vector<std::string> environment = programEnvironment(provider);
    test::TempDir home;
    const std::filesystem::path log = home / "program.log";

    /// Waits until the program's map file holds a live topic named `name`.
    bool topicStored(const std::string& name) const {
        return test::waitFor(
            [&] {
                const auto database = test::databaseFileUnder(home.path());
                return !database.empty() &&
                       !test::firstColumn(database, "SELECT id FROM branches WHERE deleted_at IS NULL AND name = '" +
                                                        name + "'")
                            .empty();
            },
            test::kProgramWaitSeconds);
    }
};

}  // namespace

// The real program, its Claude backend pointed at the provider stand-in, opens two
// local pages on different hosts: each topic takes the name the model gave, and the
// names are there again after a restart.
TEST_F(TopicNamingProgram, EachPagesTopicTakesTheModelsNameAndKeepsItAcrossARestart) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    auto logged = [&](const std::string& line, std::size_t times = 1) {
        return test::waitFor([&] { return occurrences(test::readProgramLog(log), line) >= times; },
                             test::kProgramWaitSeconds);
    };

    provider.setReplyText(R"({"topic":"Climbing Gear","summary":"Ropes and harnesses."})");
    const pid_t pid = test::startProgram(home.path(), {pages.url("/ropes.html")}, log, environment);
    ASSERT_TRUE(topicStored("Climbing Gear")) << test::readProgramLog(log);

    // A second launch hands its address to the running program and leaves.
    provider.setReplyText(R"({"topic":"Tide Tables","summary":"When the sea comes in."})");
    const std::string second = "http://localhost:" + std::to_string(pages.port()) + "/tides.html";
    const pid_t forwarder = test::startProgram(home.path(), {second}, home / "forwarder.log", environment);
    int status = 0;
    ::waitpid(forwarder, &status, 0);
    ASSERT_TRUE(topicStored("Tide Tables")) << test::readProgramLog(log);
    ASSERT_TRUE(logged("Renamed branch: 'Loading...' -> 'Tide Tables'")) << test::readProgramLog(log);
    const std::string firstRun = test::readProgramLog(log);
    EXPECT_NE(firstRun.find("Renamed branch: 'Loading...' -> 'Climbing Gear'"), std::string::npos) << firstRun;
    EXPECT_EQ(firstRun.find("naming-key"), std::string::npos) << "the key never reaches the log";
    stop(pid);

    // The analysis filed each page where it stands: its topic keeps the model's name and
    // the page the model's summary; no topic is left "Loading..." or nameless.
    const auto database = test::databaseFileUnder(home.path());
    ASSERT_FALSE(database.empty());
    const auto names = test::firstColumn(database, "SELECT name FROM branches WHERE deleted_at IS NULL ORDER BY name");
    EXPECT_EQ(names, (std::vector<std::string>{"Climbing Gear", "Tide Tables"}));
    const auto summaries =
        test::firstColumn(database, "SELECT description FROM pages WHERE deleted_at IS NULL ORDER BY description");
    EXPECT_EQ(summaries, (std::vector<std::string>{"Ropes and harnesses.", "When the sea comes in."}));

    // The map's text dump goes only where the user asks for it: none in the home folder.
    EXPECT_FALSE(std::filesystem::exists(home / "ombrel_mindmap_dump.txt"));
    // After a restart the map as read holds both names (the dump asked for by file).
    const auto dump = home / "asked-for-dump.txt";
    auto dumping = environment;
    dumping.push_back("OMBREL_MINDMAP_DUMP=" + dump.string());
    const pid_t again = test::startProgram(home.path(), {}, home / "again.log", dumping);
    const bool dumped = test::waitFor([&] { return test::readWhole(dump).find("Tide Tables") != std::string::npos; },
                                      test::kProgramWaitSeconds);
    const std::string map = test::readWhole(dump);
    stop(again);
    ASSERT_TRUE(dumped) << map << test::readProgramLog(home / "again.log");
    EXPECT_NE(map.find("Climbing Gear"), std::string::npos) << map;
    EXPECT_EQ(map.find("Loading..."), std::string::npos) << map;
}

// In the real program, Control+Alt+R with the page in focus names the topic on show again.
TEST_F(TopicNamingProgram, ControlAltRNamesTheTopicOnShowAgain) {
    provider.setReplyText(R"({"topic":"Climbing Gear","summary":"Ropes and harnesses."})");
    const pid_t pid = test::startProgram(home.path(), {pages.url("/ropes.html")}, log, environment);
    ASSERT_TRUE(topicStored("Climbing Gear")) << test::readProgramLog(log);
    ASSERT_TRUE(test::waitFor([&] { return !test::programWindow(pid, 1.0).empty(); }, test::kProgramWaitSeconds));

    provider.setReplyText(R"({"shouldRefine":true,"suggestedName":"Rope Work","semanticKeywords":"ropes"})");
    const auto asked = provider.requestsTo("/v1/messages").size();
    test::clickPage(pid, test::kProgramWaitSeconds);
    test::sendKeys(pid, "ctrl+alt+r", test::kProgramWaitSeconds);
    ASSERT_TRUE(test::waitFor([&] { return provider.requestsTo("/v1/messages").size() > asked; },
                              test::kProgramWaitSeconds));
    const auto database = test::databaseFileUnder(home.path());
    ASSERT_TRUE(test::waitFor(
        [&] {
            return test::firstColumn(database, "SELECT name FROM branches WHERE deleted_at IS NULL") ==
                   std::vector<std::string>{"Rope Work"};
        },
        test::kProgramWaitSeconds))
        << test::readProgramLog(log);
    stop(pid);
}
