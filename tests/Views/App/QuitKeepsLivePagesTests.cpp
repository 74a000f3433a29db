// The real program ended the ways a user ends it (Ctrl+Q, or a termination signal from
// the session) keeps the page on screen as it stood: the next start brings it back
// from its saved state, not as a fresh load, and with what the user did on it last.

#include "Support/LocalHttpServer.h"
#include "Support/ProgramUnderTest.h"
#include "Support/TempDir.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using ombrel::test::LocalHttpServer;
using ombrel::test::TempDir;
using ombrel::test::programPath;
using ombrel::test::commandOutput;
using ombrel::test::waitFor;

/// The page kept: a click anywhere moves it to "#kept" (a step of its own in the page's
/// back/forward list), then retitles it (the program learns of both in that order) and
/// tells the server; every time the page runs it reports the step it opened at.
LocalHttpServer::Response serveKeptPage(const LocalHttpServer::Request& request) {
    LocalHttpServer::Response response;
    if (request.target == "/kept.html") {
        response.body =
            "<!doctype html><title>Kept page</title><style>html,body{margin:0;height:100%}"
            "button{position:fixed;inset:0;width:100%;height:100%}</style>"
            "<button id=step>Take a step</button><script>"
            "fetch('/opened?at=' + encodeURIComponent(location.hash || 'start'));"
            "document.getElementById('step').onclick = function () {"
            "  location.hash = 'kept'; document.title = 'Kept page, stepped'; fetch('/stepped');"
            "};</script>";
    } else {
        response.headers["Cache-Control"] = "no-store";
        response.body = "ok";
    }
    return response;
}

class QuitKeepsLivePages : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(programPath())) << programPath();
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under a display";
        ASSERT_FALSE(commandOutput("command -v xdotool").empty()) << "xdotool is needed to click and type";
    }
    void TearDown() override { stop(SIGKILL); }

    void start(const std::vector<std::string>& args) {
        // The user has answered the default-browser offer before: its card would take the click.
        const auto defaults = *home_ / "config/app.ombrel.Ombrel/defaults.json";
        std::filesystem::create_directories(defaults.parent_path());
        if (!std::filesystem::exists(defaults)) std::ofstream(defaults) << R"({"SuppressDefaultBrowserPrompt": true})";
        pid_ = ombrel::test::startProgram(home_->path(), args, *home_ / "ombrel.log");
    }
    /// Ends the program with `signal` (when still running) and waits for it.
    bool stop(int signal) {
        if (pid_ <= 0) return true;
        if (signal) ::kill(pid_, signal);
        int status = 0;
        const bool ended = waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 60);
        if (ended) pid_ = -1;
        return ended;
    }

    /// The log of the current run (each start writes it anew).
    std::string log() const { return ombrel::test::readProgramLog(*home_ / "ombrel.log"); }
    bool waitForLog(const std::string& text, double seconds = 60) {
        return waitFor([&] { return log().find(text) != std::string::npos; }, seconds);
    }

    void clickPage() { ombrel::test::clickPage(pid_, 30); }
    void key(const std::string& keys) { ombrel::test::sendKeys(pid_, keys, 30); }

    /// The title the program's database holds for the page (empty before it is written).
    std::string storedTitle() {
        const auto file = ombrel::test::databaseFileUnder(home_->path());
        if (file.empty()) return {};
        const auto titles = ombrel::test::firstColumn(file, "SELECT title FROM pages WHERE deleted_at IS NULL");
        return titles.empty() ? std::string() : titles[0];
    }

    std::size_t requestsFor(const LocalHttpServer& server, const std::string& target) {
        std::size_t count = 0;
        for (const auto& request : server.requests()) count += request.target == target ? 1 : 0;
        return count;
    }

    /// The user's folders (home, data, settings, cache) of the program: one per case.
    std::optional<TempDir> home_;
    pid_t pid_ = -1;
};

}  // namespace

TEST_F(QuitKeepsLivePages, TheNextStartBringsBackThePageAsItWasLeft) {
    const struct {
        const char* name;
        std::function<void(QuitKeepsLivePages&)> quit;
    } ways[] = {
        {"Ctrl+Q", [](QuitKeepsLivePages& t) { t.key("ctrl+q"); }},
        {"a termination signal", [](QuitKeepsLivePages& t) { ::kill(t.pid_, SIGTERM); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        LocalHttpServer server(serveKeptPage);
        const std::string page = server.url("/kept.html");
        home_.emplace();

        start({page});
        ASSERT_TRUE(waitForLog("⏪ Pushed to navigation history (id: 1, map: 1): " + page)) << log();
        ASSERT_TRUE(waitFor([&] { return requestsFor(server, "/opened?at=start") == 1; }, 60)) << log();
        // The user takes a step on the page, then quits.
        ASSERT_TRUE(waitFor(
            [&] {
                clickPage();
                return waitFor([&] { return requestsFor(server, "/stepped") > 0; }, 2);
            },
            60))
            << log();
        // The program has taken in the step once it has filed the title that followed it.
        ASSERT_TRUE(waitFor([&] { return storedTitle() == "Kept page, stepped"; }, 60)) << log();
        way.quit(*this);
        ASSERT_TRUE(stop(0)) << "the program did not end: " << log();
        const std::string firstRun = log();
        EXPECT_NE(firstRun.find("👋 Termination sequence finished"), std::string::npos) << firstRun;

        // The next start (no address given) opens the last page of the history.
        start({});
        ASSERT_TRUE(waitForLog("🔥 Hot-restore: applying interactionState")) << log();
        ASSERT_TRUE(waitFor([&] { return requestsFor(server, "/opened?at=%23kept") == 1; }, 60))
            << "the page came back without the step taken on it\n"
            << firstRun << "\n----\n" << log();
        // Restored, not loaded afresh: the engine rebuilds the page from its saved back/forward
        // list (taking the document from its cache where it can).
        EXPECT_EQ(log().find("📦 Online - loading fresh from network"), std::string::npos) << log();
        EXPECT_EQ(requestsFor(server, "/opened?at=start"), 1u) << "an older state of the page came back";
        ASSERT_TRUE(stop(SIGTERM)) << log();
    }
}
