// The real program under a bound of two live web views: four sites on four loopback
// hosts, one click after another, leave two web processes; Back to the first site
// brings its page back from its saved state, at the place it was scrolled to, with
// no second page in the map and no new visit.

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
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// A namespace of its own: the test binary is built in batches that share one scope.
namespace live_bound_test {

using ombrel::test::LocalHttpServer;
using ombrel::test::TempDir;
using ombrel::test::commandOutput;
using ombrel::test::firstColumn;
using ombrel::test::waitFor;

/// The web content processes among the descendants of `root`.
int webProcessesUnder(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> parents;  // pid, parent
    std::vector<std::pair<pid_t, std::string>> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat;
        try {
            std::ifstream in(entry.path() / "stat");
            stat.assign(std::istreambuf_iterator<char>(in), {});
        } catch (const std::exception&) {
            continue;  // the process ended while it was read
        }
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (state == 'Z') continue;
        const pid_t pid = std::stoi(name);
        parents.emplace_back(pid, parent);
        names.emplace_back(pid, stat.substr(open + 1, close - open - 1));
    }
    auto descends = [&](pid_t pid) {
        for (int depth = 0; depth < 8 && pid > 1; ++depth) {
            pid_t next = 0;
            for (const auto& [p, parent] : parents)
                if (p == pid) next = parent;
            if (next == root) return true;
            pid = next;
        }
        return false;
    };
    int count = 0;
    for (const auto& [pid, comm] : names)
        if (comm.rfind("WebKitWebProces", 0) == 0 && descends(pid)) ++count;
    return count;
}

/// One site on its own loopback host: a tall page covered by a link to the next site.
/// The page tells the server where it is scrolled; the first copy served scrolls
/// itself down 1500 pixels once loaded, later copies do not.
class Site {
public:
    explicit Site(int number)
        : server([this](const LocalHttpServer::Request& request) { return serve(request); },
                 "127.0.0." + std::to_string(number)) {}

    std::string page() const { return server.url("/page"); }
    void linkTo(const std::string& next) {
        std::lock_guard lock(mutex_);
        next_ = next;
    }
    int pagesServed() const {
        std::lock_guard lock(mutex_);
        return served_;
    }
    /// The scroll positions the page reported since copy `copy` was served.
    std::vector<int> scrollsSince(int copy) const {
        std::lock_guard lock(mutex_);
        std::vector<int> out;
        for (const auto& [servedBefore, y] : scrolls_)
            if (servedBefore >= copy) out.push_back(y);
        return out;
    }

private:
    LocalHttpServer::Response serve(const LocalHttpServer::Request& request) {
        std::lock_guard lock(mutex_);
        LocalHttpServer::Response response;
        response.headers["Cache-Control"] = "no-store";
        if (request.target.rfind("/scroll?y=", 0) == 0) {
            scrolls_.emplace_back(served_, std::atoi(request.target.c_str() + 10));
            response.headers["Content-Type"] = "text/plain";
            return response;
        }
        if (request.target != "/page") {
            response.status = 404;
            return response;
        }
        ++served_;
        const bool scrollItself = served_ == 1;
        response.body =
            "<!doctype html><title>Site " + server.url("") +
            "</title><style>html,body{margin:0}a{display:block;position:fixed;inset:0;background:#cde}</style>"
            "<div style=\"height:8000px\"></div><a href=\"" + next_ + "\">next</a><script>"
            "var last = -1;"
            "setInterval(function () { var y = Math.round(scrollY); if (y !== last) { last = y;"
            " fetch('/scroll?y=' + y); } }, 150);" +
            (scrollItself ? "addEventListener('load', function () { scrollTo(0, 1500); });" : "") + "</script>";
        return response;
    }

    mutable std::mutex mutex_;
    std::string next_ = "#";
    int served_ = 0;
    std::vector<std::pair<int, int>> scrolls_;  // copies served before the report, y
    LocalHttpServer server;
};

class LiveWebViewBound : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(ombrel::test::programPath()));
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under a display";
        ASSERT_FALSE(commandOutput("command -v xdotool").empty()) << "xdotool is needed to click";
    }
    void TearDown() override { ombrel::test::killProgram(pid_); }

    std::string log() const { return ombrel::test::readProgramLog(home_ / "ombrel.log"); }
    std::optional<std::size_t> waitForLog(const std::string& text, std::size_t from, double seconds = 60) {
        return ombrel::test::waitForLogText(home_ / "ombrel.log", text, from, seconds);
    }
    void clickPage() { ombrel::test::clickPage(pid_, 30); }
    void key(const std::string& keys) { ombrel::test::sendKeys(pid_, keys, 30); }
    std::filesystem::path databaseFile() { return ombrel::test::databaseFileUnder(home_.path()); }

    TempDir home_;
    pid_t pid_ = -1;
};

constexpr int kBound = 2;

std::string pushed(int id, const std::string& url) {
    return "⏪ Pushed to navigation history (id: " + std::to_string(id) + ", map: 1): " + url;
}

TEST_F(LiveWebViewBound, FourSitesLeaveTwoWebProcessesAndTheFirstComesBackWhereItWas) {
    std::vector<std::unique_ptr<Site>> sites;
    for (int n = 1; n <= 4; ++n) sites.push_back(std::make_unique<Site>(n));
    for (int n = 0; n < 3; ++n) sites[n]->linkTo(sites[n + 1]->page());

    const auto defaults = home_ / "config/app.ombrel.Ombrel/defaults.json";
    std::filesystem::create_directories(defaults.parent_path());
    std::ofstream(defaults) << R"({"SuppressDefaultBrowserPrompt": true, "settings.browser.maxLiveWebViews": 2})";
    pid_ = ombrel::test::startProgram(home_.path(), {sites[0]->page()}, home_ / "ombrel.log");

    auto at = waitForLog(pushed(1, sites[0]->page()), 0);
    ASSERT_TRUE(at) << log();
    ASSERT_TRUE(waitFor(
        [&] {
            const auto ys = sites[0]->scrollsSince(1);
            return !ys.empty() && ys.back() == 1500;
        },
        60))
        << "the first site scrolled itself down";

    // One click after another: each site files a site node of its own.
    for (int n = 1; n < 4; ++n) {
        const std::size_t clicked = *at;
        clickPage();
        at = waitForLog(pushed(n + 1, sites[n]->page()), clicked);
        ASSERT_TRUE(at) << "site " << n + 1 << "\n" << log();
        ASSERT_TRUE(waitForLog("🌐 Navigation finished: " + sites[n]->page(), clicked)) << log();
    }
    // Only the two live views keep a web process: not the views released, nor the
    // page viewer's placeholder (the first view released, with its start page).
    EXPECT_TRUE(waitFor([&] { return webProcessesUnder(pid_) == kBound; }, 60))
        << webProcessesUnder(pid_) << " web processes\n" << log();
    EXPECT_NE(log().find("past the bound of 2 live webviews"), std::string::npos) << log();

    // Back, three times, to the first site: its page comes back from its saved state,
    // scrolled where it was (the copy served now does not scroll itself).
    const int servedBefore = sites[0]->pagesServed();
    for (int entry = 3; entry >= 1; --entry) {
        key("ctrl+bracketleft");
        at = waitForLog("setCurrentEntryId(" + std::to_string(entry) + ", map=1) - completed", *at);
        ASSERT_TRUE(at) << "back to entry " << entry << "\n" << log();
    }
    ASSERT_TRUE(waitFor([&] { return sites[0]->pagesServed() > servedBefore; }, 60)) << log();
    EXPECT_TRUE(waitFor(
        [&] {
            const auto ys = sites[0]->scrollsSince(servedBefore + 1);
            return !ys.empty() && ys.back() == 1500;
        },
        60))
        << "scroll positions reported: " << ::testing::PrintToString(sites[0]->scrollsSince(servedBefore + 1));
    EXPECT_NE(log().find("🔥 Hot-restore: applying interactionState"), std::string::npos) << log();
    EXPECT_TRUE(waitFor([&] { return webProcessesUnder(pid_) == kBound; }, 60)) << webProcessesUnder(pid_);
    EXPECT_EQ(log().find(pushed(5, "")), std::string::npos) << "Back added a visit\n" << log();

    // The map holds each site once and the ledger the four visits.
    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 30)) << log();
    pid_ = -1;
    const auto file = databaseFile();
    ASSERT_FALSE(file.empty());
    for (const auto& site : sites)
        EXPECT_EQ(firstColumn(file, "SELECT id FROM pages WHERE deleted_at IS NULL AND url = '" + site->page() + "'").size(),
                  1u)
            << site->page();
    EXPECT_EQ(firstColumn(file, "SELECT id FROM navigation_history").size(), 4u);
}

}  // namespace live_bound_test
