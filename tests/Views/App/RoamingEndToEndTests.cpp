// The real program on a local test site: a pin without a web view of its own (a link
// opened in the background whose load failed) opens in the web view on screen when the
// page on screen makes way for it (Ctrl+W on a page that is no pin), and no second web
// view is made for it; the visit is recorded and the page left stays in the map.

#include "Support/LocalHttpServer.h"
#include "Support/ProgramUnderTest.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

// A namespace of its own: the test binary is built in batches that share one scope.
namespace roaming_test {

using ombrel::test::LocalHttpServer;
using ombrel::test::TempDir;
using ombrel::test::firstColumn;
using ombrel::test::waitFor;

class RoamingProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(ombrel::test::programPath()));
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under a display";
        // The pool says when it makes a web view.
        ombrel::test::writeProgramDefaults(home_.path(),
                                           R"({"SuppressDefaultBrowserPrompt": true, "WebViewLoggingEnabled": true})");
    }
    void TearDown() override { ombrel::test::killProgram(pid_); }

    std::string log() const { return ombrel::test::readProgramLog(home_ / "program.log"); }
    std::optional<std::size_t> waitForLog(const std::string& text, std::size_t from = 0) {
        return ombrel::test::waitForLogText(home_ / "program.log", text, from, ombrel::test::kProgramWaitSeconds);
    }
    std::vector<std::string> rows(const std::string& sql) {
        const auto file = ombrel::test::databaseFileUnder(home_.path());
        return file.empty() ? std::vector<std::string>{} : firstColumn(file, sql);
    }
    bool waitForRows(const std::string& sql, std::size_t count) {
        return waitFor([&] { return rows(sql).size() == count; }, ombrel::test::kProgramWaitSeconds);
    }

    TempDir home_;
    pid_t pid_ = -1;
};

TEST_F(RoamingProgram, AColdPinOpensInTheWebViewOnScreenWithoutASecondOne) {
    // The link leads to a port of the same host where nothing listens: opened in the
    // background, its load fails and leaves a pin without a web view.
    const std::string gone = "http://127.0.0.1:" + std::to_string(LocalHttpServer::unusedPort()) + "/gone";
    const std::string html = "<!doctype html><title>Start page</title><style>html,body{margin:0;height:100%}"
                             "a{position:fixed;inset:0;display:block;font-size:40px;background:#ddf}</style>"
                             "<a href=\"" + gone + "\">A link that fails</a>";
    LocalHttpServer site([&](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        response.headers["Cache-Control"] = "no-store";
        if (request.target == "/start") response.body = html;
        else response.status = 404;
        return response;
    });
    const std::string page = site.url("/start");
    // A usable AI backend (pointed at a closed port) keeps the setup wizard away.
    const std::string closed = "http://127.0.0.1:" + std::to_string(LocalHttpServer::unusedPort());
    pid_ = ombrel::test::startProgram(
        home_.path(), {page}, home_ / "program.log",
        {"CLAUDE_API_KEY=sk-ant-roam-test", "ANTHROPIC_BASE_URL=" + closed, "OPENAI_BASE_URL=" + closed});
    ASSERT_TRUE(waitForLog("🌐 Navigation finished: " + page)) << log();
    ASSERT_TRUE(waitForRows("SELECT site_node_id FROM pages WHERE url = '" + page + "'", 1)) << log();
    const std::string siteNode = rows("SELECT site_node_id FROM pages WHERE url = '" + page + "'").at(0);
    ASSERT_TRUE(waitFor([&] { return ombrel::test::webArchiveKeptUnder(home_.path(), page); },
                        ombrel::test::kProgramWaitSeconds))
        << log();

    ombrel::test::clickPage(pid_, ombrel::test::kProgramWaitSeconds, 2);
    ASSERT_TRUE(waitForLog("⏳ Created pending pin")) << ombrel::test::screenPicture("roaming-background-click") << log();
    // The failed load leaves the pin cold, and written.
    ASSERT_TRUE(waitForRows("SELECT id FROM pages WHERE deleted_at IS NULL AND pinned_at IS NOT NULL AND url = '" + gone +
                                "' AND site_node_id = '" + siteNode + "'",
                            1))
        << log();

    // The page on screen is no pin: closing it makes way for the pin, which opens in the
    // web view on screen.
    ASSERT_NE(log().find("WebView cache MISS"), std::string::npos) << "the pool tells the web views it makes\n" << log();
    const std::size_t before = log().size();
    ombrel::test::sendKeys(pid_, "ctrl+w", ombrel::test::kProgramWaitSeconds);
    ASSERT_TRUE(waitForLog("📌 Roaming the web view on screen to cold pin", before))
        << ombrel::test::screenPicture("roaming-close-page") << log();
    EXPECT_TRUE(waitForRows("SELECT id FROM navigation_history WHERE url = '" + gone + "'", 1))
        << "the visit is recorded\n" << log();
    EXPECT_EQ(log().find("WebView cache MISS", before), std::string::npos) << "no second web view\n" << log();
    EXPECT_EQ(rows("SELECT id FROM pages WHERE deleted_at IS NULL AND url = '" + page + "'").size(), 1u)
        << "the page left stays in the map";
}

}  // namespace roaming_test
