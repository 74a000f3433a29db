// The real program on a local test site: the page on screen joins the startup set from
// the startup dock (pinned and flagged), a restart preloads it in the background and
// shows its tile, and unpinning it keeps the page in the map.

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
using ombrel::test::commandOutput;
using ombrel::test::firstColumn;
using ombrel::test::waitFor;

// Where the dock's first tile sits in the window (its drop-zone tile while the dock is
// empty): the dock heads the stack list at the window's left edge.
constexpr int kFirstTileX = 60;
constexpr int kFirstTileY = 100;
// The map pane's stack-list button and the control bar's pin button.
constexpr int kStackListX = 428;
constexpr int kStackListY = 84;
constexpr int kPinButtonX = 457;
constexpr int kPinButtonY = 26;

class StartupDockProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(ombrel::test::programPath()));
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under a display";
        ASSERT_FALSE(commandOutput("command -v xdotool").empty()) << "xdotool is needed to click";
        const auto defaults = home_ / "config/app.ombrel.Ombrel/defaults.json";
        std::filesystem::create_directories(defaults.parent_path());
        // The stack list (the sidebar) shows beside the page.
        std::ofstream(defaults) << R"({"SuppressDefaultBrowserPrompt": true, "state.useListViewMode": true})";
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
    void clickAt(int x, int y) {
        const std::string w = ombrel::test::programWindow(pid_, 60);
        ASSERT_FALSE(w.empty());
        // Without a window manager only a raise puts the program's window over others.
        commandOutput("xdotool windowraise " + w + " 2>/dev/null; xdotool windowactivate --sync " + w +
                      " 2>/dev/null; xdotool mousemove --window " + w + " " +
                      std::to_string(x) + " " + std::to_string(y) + " click 1");
    }
    /// Shows the stack list in place of the map (while it shows, that spot is the page's
    /// header, where a click does nothing).
    void showStackList() { clickAt(kStackListX, kStackListY); }
    /// A picture of the screen for a wait that ran out.
    std::string screenshot(const std::string& name) {
        const char* dir = std::getenv("OMBREL_TEST_FAILURE_DIR");
        const std::filesystem::path folder = dir ? dir : "/tmp/ombrel-test-failures";
        std::filesystem::create_directories(folder);
        const auto file = folder / (name + ".png");
        commandOutput("import -window root " + file.string() + " 2>/dev/null");
        return "screen: " + file.string() + "\n";
    }
    std::vector<std::string> rows(const std::string& sql) {
        const auto file = ombrel::test::databaseFileUnder(home_.path());
        return file.empty() ? std::vector<std::string>{} : firstColumn(file, sql);
    }

    TempDir home_;
    pid_t pid_ = -1;
    std::string logName_ = "first.log";
};

TEST_F(StartupDockProgram, APageAddedFromTheDockPreloadsAfterARestartAndUnpinningKeepsIt) {
    std::atomic<int> served{0};
    LocalHttpServer site([&](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        response.headers["Cache-Control"] = "no-store";
        if (request.target != "/pinned") {
            response.status = 404;
            return response;
        }
        ++served;
        response.body = "<!doctype html><title>Pinned page</title><p>Kept at hand.</p>";
        return response;
    });
    const std::string page = site.url("/pinned");
    start({page}, "first.log");
    ASSERT_TRUE(waitForLog("🌐 Navigation finished: " + page, 0)) << log();

    // The dock heads the stack list; its drop-zone tile adds the page on screen, pinned
    // and flagged to load on startup.
    const std::string flagged =
        "SELECT id FROM pages WHERE deleted_at IS NULL AND pinned_at IS NOT NULL AND load_on_startup_at IS NOT NULL";
    ASSERT_TRUE(waitFor(
        [&] {
            showStackList();
            clickAt(kFirstTileX, kFirstTileY);
            return waitFor([&] { return !rows(flagged).empty(); }, 5);
        },
        120))
        << screenshot("startup-dock-flag") << log();
    quit();

    // After a restart the page loads again in the background before anyone opens it.
    const int before = served.load();
    const std::size_t restarted = 0;
    start({}, "restarted.log");
    ASSERT_TRUE(waitForLog("🚀 StartupPreload: 1 pins (0 foreign-map)", restarted)) << log();
    ASSERT_TRUE(waitFor([&] { return served.load() > before; }, 90)) << "the pin was preloaded\n" << log();

    // Its tile opens it at once; the pin button then unpins it, and the page stays.
    const std::string unpinned = "SELECT id FROM pages WHERE deleted_at IS NULL AND pinned_at IS NULL AND url = '" +
                                 page + "'";
    ASSERT_TRUE(waitFor(
        [&] {
            showStackList();
            clickAt(kFirstTileX, kFirstTileY);
            if (!waitForLog("📦 ⚡️ Set webview active", restarted, 5)) return false;
            clickAt(kPinButtonX, kPinButtonY);
            return waitFor([&] { return !rows(unpinned).empty(); }, 5);
        },
        120))
        << screenshot("startup-dock-unpin") << log();
    quit();
    EXPECT_EQ(rows("SELECT id FROM pages WHERE url = '" + page + "'").size(), 1u);
    EXPECT_EQ(rows("SELECT id FROM site_nodes WHERE deleted_at IS NULL").size(), 1u) << "the site node stays";
}

}  // namespace startup_dock_test
