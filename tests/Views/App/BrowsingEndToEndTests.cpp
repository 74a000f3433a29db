// The real program browsing a local test site under the test's display: the page
// it is started with files a topic, a click to the other host files a second site
// node, Back and Forward step between them without new visits, a redirect, a route
// change of a single-page app and a form post land in the site node they belong to,
// and the database holds all of it once the program has ended.

#include "Support/LocalHttpServer.h"
#include "Support/ProgramUnderTest.h"
#include "Support/TempDir.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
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
using ombrel::test::kProgramWaitSeconds;
using ombrel::test::programPath;
using ombrel::test::commandOutput;
using ombrel::test::waitFor;

std::string fullPageLink(const std::string& title, const std::string& href) {
    return "<!doctype html><title>" + title +
           "</title><style>html,body{margin:0;height:100%}a{display:block;position:fixed;inset:0;"
           "background:#cde}</style><a id=go href=\"" +
           href + "\">" + title + "</a>";
}

/// The test site: A on 127.0.0.1 links to B on localhost; B links to a redirect that
/// lands on C; a click on C moves its single-page app to another route and shows a
/// form, whose post lands on a page of its own.
LocalHttpServer::Response serveSite(const LocalHttpServer::Request& request, int port) {
    LocalHttpServer::Response response;
    const std::string other = "http://localhost:" + std::to_string(port);
    if (request.target == "/a.html") {
        response.body = fullPageLink("Page A", other + "/b.html");
    } else if (request.target == "/b.html") {
        response.body = fullPageLink("Page B", "/redirect");
    } else if (request.target == "/redirect") {
        response.status = 302;
        response.headers["Location"] = "/c.html";
    } else if (request.target == "/c.html") {
        response.body =
            "<!doctype html><title>Page C</title><style>html,body{margin:0;height:100%}"
            "button{position:fixed;inset:0;width:100%;height:100%}</style>"
            "<div id=app><button id=route>Open the route</button></div><script>"
            "document.getElementById('route').onclick = function () {"
            "  history.pushState({}, '', '/c/route'); document.title = 'Route of C';"
            "  document.getElementById('app').innerHTML = '<form method=post action=/posted>"
            "<input type=hidden name=q value=42><button>Send</button></form>';"
            "};</script>";
    } else if (request.target == "/posted" && request.method == "POST") {
        response.body = "<!doctype html><title>Posted</title><p>Thanks: " + request.body;
    } else {
        response.status = 404;
        response.body = "<!doctype html><title>Missing</title>";
    }
    return response;
}

using Row = std::vector<std::string>;

/// Rows of a query on the program's database file, read-only.
std::vector<Row> query(const std::filesystem::path& file, const std::string& sql) {
    return ombrel::test::queryRows(file, sql);
}

class BrowsingEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(programPath())) << programPath();
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under a display";
        ASSERT_FALSE(commandOutput("command -v xdotool").empty()) << "xdotool is needed to click";
    }
    void TearDown() override { ombrel::test::killProgram(pid_); }

    void start(const std::vector<std::string>& args) {
        // The user has answered the default-browser offer before: its card would
        // take the clicks meant for the page.
        const auto defaults = home_ / "config/app.ombrel.Ombrel/defaults.json";
        std::filesystem::create_directories(defaults.parent_path());
        std::ofstream(defaults) << R"({"SuppressDefaultBrowserPrompt": true})";
        pid_ = ombrel::test::startProgram(home_.path(), args, home_ / "ombrel.log");
    }

    std::string log() const { return ombrel::test::readProgramLog(home_ / "ombrel.log"); }
    /// Waits for `text` to appear in the log after `from` characters; its position.
    std::optional<std::size_t> waitForLog(const std::string& text, std::size_t from, double seconds = kProgramWaitSeconds) {
        return ombrel::test::waitForLogText(home_ / "ombrel.log", text, from, seconds);
    }

    /// Clicks inside the page viewer (the right part of the window).
    void clickPage() { ombrel::test::clickPage(pid_, kProgramWaitSeconds); }
    void key(const std::string& keys) { ombrel::test::sendKeys(pid_, keys, kProgramWaitSeconds); }

    std::filesystem::path databaseFile() { return ombrel::test::databaseFileUnder(home_.path()); }
    /// How the log names the page stored at `url` (its id's first eight characters), once
    /// its row is written.
    std::string loggedPageId(const std::string& url) {
        std::string id;
        waitFor(
            [&] {
                const auto file = databaseFile();
                if (file.empty()) return false;
                const auto rows = query(file, "SELECT UPPER(SUBSTR(id, 1, 8)) FROM pages WHERE url = '" + url + "'");
                if (!rows.empty()) id = rows[0][0];
                return !id.empty();
            },
            30);
        return id;
    }
    std::size_t historyRows() {
        const auto file = databaseFile();
        if (file.empty()) return 0;
        const auto rows = query(file, "SELECT COUNT(*) FROM navigation_history");
        return rows.empty() ? 0 : std::stoul(rows[0][0]);
    }

    TempDir home_;
    pid_t pid_ = -1;
};

}  // namespace

TEST_F(BrowsingEndToEnd, EachNavigationLandsWhereItBelongsAndIsSaved) {
    int port = 0;
    LocalHttpServer server([&port](const LocalHttpServer::Request& request) { return serveSite(request, port); });
    port = server.port();
    const std::string a = server.url("/a.html");
    const std::string b = "http://localhost:" + std::to_string(port) + "/b.html";
    const std::string c = "http://localhost:" + std::to_string(port) + "/c.html";

    const std::string base = "http://localhost:" + std::to_string(port);
    auto pushed = [](int id, const std::string& url) {
        return "⏪ Pushed to navigation history (id: " + std::to_string(id) + ", map: 1): " + url;
    };

    start({a});
    // Page A files a topic of its own.
    auto at = waitForLog(pushed(1, a), 0, kProgramWaitSeconds);
    ASSERT_TRUE(at) << log();

    // A click to the other host files a second site node, spawned from A's.
    const std::size_t clickedOnA = *at;
    clickPage();
    at = waitForLog(pushed(2, b), *at, kProgramWaitSeconds);
    ASSERT_TRUE(at) << log();
    EXPECT_NE(log().find("Loading URL in probe webview: " + b), std::string::npos) << "the click runs in a probe";

    // Back returns to A and Forward to B, without new visits. The page left is kept
    // for a quick return a moment after the other site node is on show (on a busy
    // machine the capture of A, left by the click, may come only after Back).
    const std::string pageA = loggedPageId(a);
    const std::string pageB = loggedPageId(b);
    ASSERT_FALSE(pageA.empty() || pageB.empty()) << log();
    key("ctrl+bracketleft");
    at = waitForLog("setCurrentEntryId(1, map=1) - completed", *at, kProgramWaitSeconds);
    ASSERT_TRUE(at) << log();
    at = waitForLog("📸 Hot-restore: captured page " + pageB, *at, kProgramWaitSeconds);
    ASSERT_TRUE(at) << log();
    key("ctrl+bracketright");
    at = waitForLog("setCurrentEntryId(2, map=1) - completed", *at, kProgramWaitSeconds);
    ASSERT_TRUE(at) << log();
    // The click waits until B is on show (the page left, A, is kept as it was).
    at = waitForLog("📸 Hot-restore: captured page " + pageA, *at, kProgramWaitSeconds);
    ASSERT_TRUE(at) << log();

    // A slow page of another site is filed before it has loaded; the click waits for B's page.
    ASSERT_TRUE(waitForLog("🌐 Navigation finished: " + b, clickedOnA, kProgramWaitSeconds)) << log();

    // The redirect lands on C, filed in B's site node; the next visit is the third:
    // Back and Forward added none.
    clickPage();
    at = waitForLog(pushed(3, c), *at, kProgramWaitSeconds);
    ASSERT_TRUE(at) << log();

    // A click moves the single-page app to its route; then the form posts.
    clickPage();
    at = waitForLog(pushed(4, base + "/c/route"), *at, kProgramWaitSeconds);
    ASSERT_TRUE(at) << log();
    clickPage();
    at = waitForLog(pushed(5, base + "/posted"), *at, kProgramWaitSeconds);
    ASSERT_TRUE(at) << log();

    // Ending the program writes the map; the database holds every navigation.
    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, kProgramWaitSeconds)) << log();
    pid_ = -1;
    const auto file = databaseFile();
    ASSERT_FALSE(file.empty());

    const auto topics = query(file, "SELECT id FROM branches WHERE deleted_at IS NULL");
    ASSERT_EQ(topics.size(), 1u) << log();
    const auto nodes =
        query(file, "SELECT id, url, IFNULL(parent_id, '') FROM site_nodes WHERE deleted_at IS NULL ORDER BY timestamp");
    ASSERT_EQ(nodes.size(), 2u) << log();
    EXPECT_EQ(nodes[0][1], a);
    EXPECT_EQ(nodes[1][1], b);
    EXPECT_EQ(nodes[1][2], nodes[0][0]) << "B's site node is spawned from A's";
    // A and B are pages with their own titles; the redirect, the route and the post
    // moved B's web view on within its site: visits of B's site node, no new pages.
    const auto pages = query(file, "SELECT site_node_id, url, title FROM pages WHERE deleted_at IS NULL");
    ASSERT_EQ(pages.size(), 2u) << log();
    for (const auto& page : pages) {
        const bool isA = page[0] == nodes[0][0];
        EXPECT_EQ(page[1], isA ? a : b);
        EXPECT_EQ(page[2], isA ? "Page A" : "Page B");
    }
    const auto visits = query(file, "SELECT url, site_node_id FROM navigation_history ORDER BY id");
    std::vector<std::string> urls;
    for (const auto& row : visits) urls.push_back(row[0]);
    EXPECT_EQ(urls, (std::vector<std::string>{a, b, c, base + "/c/route", base + "/posted"})) << log();
    for (std::size_t i = 1; i < visits.size(); ++i) EXPECT_EQ(visits[i][1], nodes[1][0]);
    EXPECT_EQ(historyRows(), 5u);

    // Each page filed left its single-file web archive in the page cache,
    // and the pages shown left their screenshots as thumbnails.
    int archives = 0, thumbnails = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
        const auto name = entry.path().filename().string();
        if (name.ends_with("-thumb.png")) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::string head(4, '\0');
            in.read(head.data(), 4);
            EXPECT_EQ(head, "\x89PNG") << entry.path();
            ++thumbnails;
        }
        EXPECT_FALSE(name.starts_with(".capture-")) << "a capture left its working file: " << name;
        if (entry.path().extension() != ".webarchive") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(data.find("multipart/related"), std::string::npos) << entry.path();
        ++archives;
    }
    EXPECT_GE(archives, 2) << log();
    EXPECT_GE(thumbnails, 2) << log();
}

namespace {

/// A hostile page on 127.0.0.1: frames of the other host ("localhost"), one in its
/// markup and one added once loaded, fifty windows opened on load, and a full-page
/// link to a file of the other host that is served as an attachment.
LocalHttpServer::Response serveHostileSite(const LocalHttpServer::Request& request, int port, int& fileRequests) {
    LocalHttpServer::Response response;
    const std::string other = "http://localhost:" + std::to_string(port);
    if (request.target == "/hostile.html") {
        response.body = fullPageLink("Hostile", other + "/file.bin") + "<iframe src='" + other +
                        "/frame.html'></iframe><script>"
                        "addEventListener('load', function () {"
                        "  var f = document.createElement('iframe'); f.src = '" + other + "/late.html';"
                        "  document.body.appendChild(f);"
                        "  for (var i = 0; i < 50; ++i) window.open('" + other + "/popup' + i + '.html', '_blank');"
                        "});</script>";
    } else if (request.target == "/frame.html" || request.target == "/late.html") {
        response.body = "<!doctype html><title>Frame</title><p>frame";
    } else if (request.target == "/file.bin") {
        ++fileRequests;
        response.headers["Content-Type"] = "application/octet-stream";
        response.headers["Content-Disposition"] = "attachment; filename=\"file.bin\"";
        response.body = "file bytes";
    } else {
        response.status = 404;
        response.body = "<!doctype html><title>Missing</title>";
    }
    return response;
}

/// The downloaded copies of "file.bin" ("file.bin", "file (1).bin", …) under `home`.
int savedCopies(const std::filesystem::path& home) {
    int count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.starts_with("file") && name.ends_with(".bin")) ++count;
    }
    return count;
}

}  // namespace

// A sign-in window: a click on the page opens another site's sized window (a script's
// window), whose page is filed once it has settled; the user finishes there and the page
// closes its own window. Nothing of the window stays in the map, and the page it was
// opened from is not left pinned.
TEST_F(BrowsingEndToEnd, ASignInWindowThatClosesItselfLeavesNothingInTheMap) {
    int port = 0;
    LocalHttpServer server([&port](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        const std::string other = "http://localhost:" + std::to_string(port);
        const std::string fullPage = "<style>html,body{margin:0;height:100%}button{position:fixed;inset:0;"
                                     "width:100%;height:100%}</style>";
        if (request.target == "/home.html")
            response.body = "<!doctype html><title>Home</title>" + fullPage +
                            "<button onclick=\"window.open('" + other +
                            "/signin.html', 'signin', 'width=480,height=600')\">Sign in</button>";
        else if (request.target == "/signin.html")
            response.body = "<!doctype html><title>Sign in</title>" + fullPage +
                            "<button onclick=\"window.close()\">Done</button>";
        else
            response.status = 404;
        return response;
    });
    port = server.port();
    const std::string home = server.url("/home.html");
    const std::string signin = "http://localhost:" + std::to_string(port) + "/signin.html";
    start({home});
    auto at = waitForLog("⏪ Pushed to navigation history (id: 1, map: 1): " + home, 0, kProgramWaitSeconds);
    ASSERT_TRUE(at) << log();
    const auto livePages = [&](const std::string& url) {
        const auto file = databaseFile();
        if (file.empty()) return std::size_t{0};
        return query(file, "SELECT id FROM pages WHERE deleted_at IS NULL AND url = '" + url + "'").size();
    };
    // The window opens and its page is filed once it settles.
    clickPage();
    ASSERT_TRUE(waitFor([&] { return livePages(signin) == 1; }, kProgramWaitSeconds)) << log();
    ASSERT_TRUE(waitForLog("🌐 Navigation finished: " + signin, *at, kProgramWaitSeconds)) << log();
    // "Done": the page closes its window.
    clickPage();
    ASSERT_TRUE(waitForLog("Window closed by its page", *at, kProgramWaitSeconds)) << log();
    EXPECT_TRUE(waitFor([&] { return livePages(signin) == 0; }, kProgramWaitSeconds)) << "its page left the map";
    EXPECT_EQ(log().find("Open-in-new-window"), std::string::npos) << "a script's window of another site";

    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 30)) << log();
    pid_ = -1;
    const auto db = databaseFile();
    const auto nodes = query(db, "SELECT url FROM site_nodes WHERE deleted_at IS NULL");
    ASSERT_EQ(nodes.size(), 1u) << log();
    EXPECT_EQ(nodes[0][0], home);
    EXPECT_EQ(livePages(signin), 0u);
    EXPECT_TRUE(query(db, "SELECT id FROM pages WHERE pinned_at IS NOT NULL").empty()) << "nothing left pinned";
}

TEST_F(BrowsingEndToEnd, AHostilePageKeepsItsFramesAndOpensNoWindowsAndItsDownloadIsNoPage) {
    int port = 0;
    std::atomic<int> fileRequests{0};
    int counted = 0;
    LocalHttpServer server([&](const LocalHttpServer::Request& request) {
        auto response = serveHostileSite(request, port, counted);
        fileRequests = counted;
        return response;
    });
    port = server.port();
    const std::string page = server.url("/hostile.html");
    const std::string file = "http://localhost:" + std::to_string(port) + "/file.bin";

    start({page});
    auto at = waitForLog("⏪ Pushed to navigation history (id: 1, map: 1): " + page, 0, 60);
    ASSERT_TRUE(at) << log();
    ASSERT_TRUE(waitForLog("Refused a window the page opened without the user", 0, 30)) << log();
    // The frames load as frames, and the window still answers: a click downloads the
    // other host's file, whose page shows the download and is filed nowhere.
    clickPage();
    ASSERT_TRUE(waitForLog("📥 Download finished", *at, 60)) << log();
    EXPECT_EQ(fileRequests.load(), 1);
    EXPECT_NE(log().find("📥 Download ends the probe"), std::string::npos) << log();
    EXPECT_EQ(log().find("Popup window adopted"), std::string::npos) << log();
    for (const std::string frame : {"/frame.html", "/late.html"}) {
        const std::string url = "http://localhost:" + std::to_string(port) + frame;
        for (const std::string taken : {"Loading URL in probe webview: ", "🚀 Navigation started: ", "Pushed to navigation"})
            EXPECT_EQ(log().find(taken + url), std::string::npos) << "a frame was taken for a page: " << taken << url;
    }

    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 30)) << log();
    pid_ = -1;
    const auto db = databaseFile();
    ASSERT_FALSE(db.empty());
    const auto nodes = query(db, "SELECT url FROM site_nodes WHERE deleted_at IS NULL");
    ASSERT_EQ(nodes.size(), 1u) << log();
    EXPECT_EQ(nodes[0][0], page);
    const auto pages = query(db, "SELECT url, title FROM pages WHERE deleted_at IS NULL");
    ASSERT_EQ(pages.size(), 1u) << log();
    EXPECT_EQ(pages[0][0], page);
    EXPECT_EQ(query(db, "SELECT id FROM branches WHERE deleted_at IS NULL").size(), 1u) << "no topic for the file";
    EXPECT_TRUE(query(db, "SELECT id FROM navigation_history WHERE url = '" + file + "'").empty());
    EXPECT_EQ(savedCopies(home_.path()), 1);

    // The next start reopens the page, not the file: nothing is downloaded again.
    start({});  // its log starts afresh
    ASSERT_TRUE(waitForLog("🌐 Navigation finished: " + page, 0, 60)) << log();
    EXPECT_EQ(fileRequests.load(), 1) << log();
    EXPECT_EQ(savedCopies(home_.path()), 1);
}
