// The real program on a local test site, restarted as a user restarts it: a page of the
// startup set (pinned and flagged in the stored map by an earlier run) loads in the
// background when the program starts again, before anyone opens it. Adding the page from
// the dock, its tile and the pin button are driven in the window in
// StartupDockWindowTests.cpp, where the widget tree gives each control's place.

#include "Support/LocalHttpServer.h"
#include "Support/ProgramUnderTest.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>

// A namespace of its own: the test binary is built in batches that share one scope.
namespace startup_dock_test {

using ombrel::test::LocalHttpServer;
using ombrel::test::TempDir;
using ombrel::test::firstColumn;
using ombrel::test::waitFor;

class StartupDockProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(ombrel::test::programPath()));
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under a display";
        // The stack list (the sidebar) shows beside the page.
        ombrel::test::writeProgramDefaults(home_.path(),
                                           R"({"SuppressDefaultBrowserPrompt": true, "state.useListViewMode": true})");
    }
    void TearDown() override { ombrel::test::killProgram(pid_); }

    std::string log() const { return ombrel::test::readProgramLog(home_ / logName_); }
    std::optional<std::size_t> waitForLog(const std::string& text, std::size_t from, double seconds = 90) {
        return ombrel::test::waitForLogText(home_ / logName_, text, from, seconds);
    }
    /// Starts the program, its output going to a log of its own for each run.
    void start(const std::vector<std::string>& args, const std::string& logName) {
        logName_ = logName;
        // A usable AI backend (pointed at a closed port) keeps the setup wizard away.
        const std::string closed = "http://127.0.0.1:" + std::to_string(LocalHttpServer::unusedPort());
        pid_ = ombrel::test::startProgram(
            home_.path(), args, home_ / logName_,
            {"CLAUDE_API_KEY=sk-ant-dock-test", "ANTHROPIC_BASE_URL=" + closed, "OPENAI_BASE_URL=" + closed});
    }
    void quit() {
        ASSERT_EQ(::kill(pid_, SIGTERM), 0);
        int status = 0;
        ASSERT_TRUE(waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 60)) << log();
        pid_ = -1;
    }
    std::vector<std::string> rows(const std::string& sql) {
        const auto file = ombrel::test::databaseFileUnder(home_.path());
        return file.empty() ? std::vector<std::string>{} : firstColumn(file, sql);
    }

    TempDir home_;
    pid_t pid_ = -1;
    std::string logName_ = "first.log";
};

TEST_F(StartupDockProgram, APageOfTheStartupSetPreloadsWhenTheProgramStartsAgain) {
    std::atomic<int> served{0};
    LocalHttpServer site(LocalHttpServer::countedPage("/pinned", "<!doctype html><title>Pinned page</title><p>Kept at hand.</p>", served));
    const std::string page = site.url("/pinned");
    start({page}, "first.log");
    ASSERT_TRUE(waitForLog("🌐 Navigation finished: " + page, 0)) << log();
    ASSERT_TRUE(waitFor([&] { return rows("SELECT id FROM pages WHERE url = '" + page + "'").size() == 1; }, 90))
        << log();
    quit();

    // The page joined the startup set in that run (pinned and flagged, as the dock does).
    const auto file = ombrel::test::databaseFileUnder(home_.path());
    ASSERT_TRUE(ombrel::test::executeSql(
        file, "UPDATE pages SET pinned_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), "
              "load_on_startup_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE url = '" + page + "'"));

    // After a restart with no page asked for, the pin loads again in the background
    // before anyone opens it.
    const int before = served.load();
    start({}, "restarted.log");
    ASSERT_TRUE(waitForLog("🚀 StartupPreload: 1 pins (0 foreign-map)", 0)) << log();
    ASSERT_TRUE(waitFor([&] { return served.load() > before; }, 90)) << "the pin was preloaded\n"
                                                                      << ombrel::test::screenPicture("startup-dock-preload") << log();
    quit();
    EXPECT_EQ(rows("SELECT id FROM pages WHERE deleted_at IS NULL AND pinned_at IS NOT NULL AND url = '" + page + "'")
                  .size(),
              1u)
        << "the pin stays";
}

}  // namespace startup_dock_test
