// The real program on a local test site: a middle click on a link (a real button press
// through XTEST, as a mouse sends it) leaves the page where it is and opens the link
// in the background as a pin of the site node on screen. The page's own scripts decide
// which way the click reaches the program: the link's click event (ours, in our own
// script world), or, when the page swallows that event, the engine's navigation action
// with its mouse button; both must end the same way.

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
namespace background_pin_test {

using ombrel::test::LocalHttpServer;
using ombrel::test::TempDir;
using ombrel::test::firstColumn;
using ombrel::test::waitFor;

/// A page that is one link over the whole window, so a click anywhere on the page
/// lands on it; `pageScript` runs in the page's own world.
std::string linkPage(const std::string& pageScript) {
    return "<!doctype html><title>Link page</title><style>html,body{margin:0;height:100%}"
           "a{position:fixed;inset:0;display:block;font-size:40px;background:#ddf}</style>"
           "<script>" + pageScript + "</script><a href=\"/linked\">The linked page</a>";
}

struct Case {
    const char* name;
    const char* pageScript;
    const char* pathLine;  ///< what the log says of the way the click came
};

class BackgroundPinProgram : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(ombrel::test::programPath()));
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under a display";
        ombrel::test::writeProgramDefaults(home_.path(), R"({"SuppressDefaultBrowserPrompt": true})");
    }
    void TearDown() override { ombrel::test::killProgram(pid_); }

    std::string log() const { return ombrel::test::readProgramLog(home_ / "program.log"); }
    std::optional<std::size_t> waitForLog(const std::string& text, std::size_t from = 0) {
        return ombrel::test::waitForLogText(home_ / "program.log", text, from, ombrel::test::kProgramWaitSeconds);
    }
    void start(const std::string& page) {
        // A usable AI backend (pointed at a closed port) keeps the setup wizard away.
        const std::string closed = "http://127.0.0.1:" + std::to_string(LocalHttpServer::unusedPort());
        pid_ = ombrel::test::startProgram(
            home_.path(), {page}, home_ / "program.log",
            {"CLAUDE_API_KEY=sk-ant-pin-test", "ANTHROPIC_BASE_URL=" + closed, "OPENAI_BASE_URL=" + closed});
    }
    std::vector<std::string> rows(const std::string& sql) {
        const auto file = ombrel::test::databaseFileUnder(home_.path());
        return file.empty() ? std::vector<std::string>{} : firstColumn(file, sql);
    }

    TempDir home_;
    pid_t pid_ = -1;
};

TEST_P(BackgroundPinProgram, AMiddleClickOnALinkKeepsThePageAndPinsTheLinkInTheBackground) {
    std::atomic<int> linkedServed{0};
    const std::string html = linkPage(GetParam().pageScript);
    LocalHttpServer site([&](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        response.headers["Cache-Control"] = "no-store";
        if (request.target == "/start") response.body = html;
        else if (request.target == "/linked") {
            ++linkedServed;
            response.body = "<!doctype html><title>Linked page</title><p>Opened in the background.</p>";
        } else response.status = 404;
        return response;
    });
    const std::string page = site.url("/start");
    const std::string linked = site.url("/linked");
    start(page);
    ASSERT_TRUE(waitForLog("🌐 Navigation finished: " + page)) << log();
    // The page is filed (its site node is the one on screen) before the click.
    ASSERT_TRUE(waitFor([&] { return rows("SELECT site_node_id FROM pages WHERE url = '" + page + "'").size() == 1; },
                        ombrel::test::kProgramWaitSeconds))
        << log();
    const std::string siteNode = rows("SELECT site_node_id FROM pages WHERE url = '" + page + "'").at(0);
    ASSERT_TRUE(waitFor([&] { return ombrel::test::webArchiveKeptUnder(home_.path(), page); },
                        ombrel::test::kProgramWaitSeconds))
        << log();

    const std::size_t before = log().size();
    ombrel::test::clickPage(pid_, ombrel::test::kProgramWaitSeconds, 2);
    ASSERT_TRUE(waitForLog("⏳ Created pending pin", before)) << ombrel::test::screenPicture("background-pin-click") << log();
    // The linked page loads in a web view of its own, settles into a live pin of the
    // site node on screen and takes its document's title, written to the map.
    ASSERT_TRUE(waitFor([&] { return linkedServed.load() > 0; }, ombrel::test::kProgramWaitSeconds)) << log();
    ASSERT_TRUE(waitFor(
        [&] {
            return rows("SELECT id FROM pages WHERE deleted_at IS NULL AND pinned_at IS NOT NULL AND url = '" + linked +
                        "' AND site_node_id = '" + siteNode + "' AND title = 'Linked page'")
                       .size() == 1;
        },
        ombrel::test::kProgramWaitSeconds))
        << ombrel::test::screenPicture("background-pin-row") << log();
    EXPECT_NE(log().find(GetParam().pathLine, before), std::string::npos) << "the click came its own way\n" << log();
    EXPECT_EQ(linkedServed.load(), 1) << "the link loads once, in the background\n" << log();
    // The page on screen never went to the link: no visit of it in the ledger.
    EXPECT_EQ(log().find("Pushed to navigation history", before), std::string::npos) << log();
    EXPECT_TRUE(rows("SELECT id FROM navigation_history WHERE url = '" + linked + "'").empty());
}

INSTANTIATE_TEST_SUITE_P(
    ClickPaths, BackgroundPinProgram,
    ::testing::Values(Case{"LinksClickEvent", "", "Middle-click on link (via JS)"},
                      // The page stops the click event before any listener of the
                      // document sees it: the engine's navigation action carries the
                      // middle button instead.
                      Case{"EnginesNavigationAction",
                           "window.addEventListener('auxclick', function(e) { e.stopPropagation(); }, true);",
                           "Middle-click: Opening in background"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace background_pin_test
