// The real program on a hostile local page: its address carries a password, a token
// and a fragment, its title a marker; it sets a title of megabytes, then rewrites it
// in a tight loop and floods the consent handler with forged log lines. The map files
// the page with a bounded title, the window keeps answering, and the whole log holds
// none of the markers.

#include "Platform/AppIdentity.h"
#include "Support/LocalHttpServer.h"
#include "Support/ProgramUnderTest.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using ombrel::test::LocalHttpServer;
using ombrel::test::TempDir;
using ombrel::test::commandOutput;
using ombrel::test::firstColumn;
using ombrel::test::waitFor;

const char* const kMarkers[] = {"PASSMARK", "QUERYMARK", "FRAGMARK", "TITLEMARK", "FORGEDMARK"};

LocalHttpServer::Response hostilePage(const LocalHttpServer::Request&) {
    LocalHttpServer::Response response;
    response.body =
        "<!doctype html><title>TITLEMARK first</title><p>Nothing to see.</p><script>"
        "document.title = 'TITLEMARK huge ' + 'x'.repeat(2 * 1024 * 1024);"
        "var n = 0;"
        "(function flood() {"
        "  for (var i = 0; i < 100; i++) document.title = 'TITLEMARK ' + (n++) + ' ' + 'y'.repeat(1000);"
        "  try {"
        "    for (var k = 0; k < 20; k++) window.webkit.messageHandlers.cookieConsent.postMessage("
        "      {type: 'log', message: '\\u274c DatabaseManager: FORGEDMARK ' + n, url: 'https://x.test/?FORGEDMARK'});"
        "  } catch (e) {}"
        "  setTimeout(flood, 1);"
        "})();"
        "</script>";
    return response;
}

class UntrustedPageEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(ombrel::test::programPath()));
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under a display";
    }
    void TearDown() override { ombrel::test::killProgram(pid_); }
    std::string log() const { return ombrel::test::readProgramLog(home_ / "ombrel.log"); }
    std::filesystem::path databaseFile() const { return ombrel::test::databaseFileUnder(home_.path()); }
    /// True when the program's main loop answers a D-Bus call to its application object.
    bool windowAnswers() const {
        const std::string id = ombrel::platform::kApplicationId;
        std::string path = "/" + id;
        for (auto& c : path)
            if (c == '.') c = '/';
        const auto reply = commandOutput("gdbus call --session --timeout 30 --dest " + id + " --object-path " + path +
                                         " --method org.gtk.Actions.List 2>&1");
        return reply.starts_with("([");
    }

    TempDir home_;
    pid_t pid_ = -1;
};

}  // namespace

TEST_F(UntrustedPageEndToEnd, AHostilePageLeavesNoSecretInTheLogAndCannotStallTheWindow) {
    LocalHttpServer server(hostilePage);
    const std::string address = "http://alice:PASSMARK@127.0.0.1:" + std::to_string(server.port()) +
                                "/secret.html?token=QUERYMARK#FRAGMARK";
    const auto defaults = home_ / "config/app.ombrel.Ombrel/defaults.json";
    std::filesystem::create_directories(defaults.parent_path());
    std::ofstream(defaults) << R"({"SuppressDefaultBrowserPrompt": true})";
    pid_ = ombrel::test::startProgram(home_.path(), {address}, home_ / "ombrel.log");

    // The page is filed; its title is the page's, cut to a title's length.
    std::string title;
    ASSERT_TRUE(waitFor(
        [&] {
            const auto file = databaseFile();
            if (file.empty()) return false;
            const auto titles =
                firstColumn(file, "SELECT title FROM pages WHERE url LIKE '%/secret.html%' AND deleted_at IS NULL");
            if (titles.size() == 1) title = titles[0];
            return title.starts_with("TITLEMARK ") && title != "TITLEMARK first";
        },
        90))
        << log();
    // While the page floods, the window answers, again and again.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(windowAnswers()) << "call " << i;
    const auto file = databaseFile();
    const auto lengths = firstColumn(file, "SELECT length(title) FROM pages WHERE url LIKE '%/secret.html%'");
    ASSERT_EQ(lengths.size(), 1u);
    EXPECT_LE(std::stoul(lengths[0]), 300u);
    EXPECT_GT(firstColumn(file, "SELECT id FROM branches WHERE deleted_at IS NULL").size(), 0u) << "a topic holds it";

    // Ending the program: the whole log, start to end, holds no marker.
    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 60)) << log();
    pid_ = -1;
    const auto text = log();
    EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << "the log names the page's host";
    for (const char* marker : kMarkers) EXPECT_EQ(text.find(marker), std::string::npos) << marker << "\n" << text;
}
