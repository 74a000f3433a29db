// The downloads list of the real program: a download started from a page is kept in
// the program's database while it runs, and one the program never saw end (the
// process was killed) comes back at the next start as failed, "Interrupted".

#include "Support/LocalHttpServer.h"
#include "Support/ProgramUnderTest.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using ombrel::test::LocalHttpServer;
using ombrel::test::waitFor;

/// A page that is one big link to a file that takes minutes to arrive.
LocalHttpServer::Response serveSlowFile(const LocalHttpServer::Request& request) {
    LocalHttpServer::Response response;
    if (request.target == "/big.bin") {
        response.headers = {{"Content-Type", "application/octet-stream"},
                            {"Content-Disposition", "attachment; filename=\"big.bin\""}};
        response.chunks.assign(600, std::string(1024, 'x'));
        response.chunkDelayMs = 200;
    } else {
        response.body = "<!doctype html><title>Files</title><style>html,body{margin:0;height:100%}"
                        "a{position:fixed;inset:0;display:block}</style><a href='/big.bin'>Get the file</a>";
    }
    return response;
}

class DownloadsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(ombrel::test::programPath()));
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under a display";
        ASSERT_FALSE(ombrel::test::commandOutput("command -v xdotool").empty()) << "xdotool is needed to click";
        const auto defaults = home / "config/app.ombrel.Ombrel/defaults.json";
        std::filesystem::create_directories(defaults.parent_path());
        std::ofstream(defaults) << R"({"SuppressDefaultBrowserPrompt": true})";
    }
    void TearDown() override { ombrel::test::killProgram(pid); }

    std::string log() const { return ombrel::test::readProgramLog(home / "ombrel.log"); }
    std::vector<std::vector<std::string>> downloads() {
        const auto file = ombrel::test::databaseFileUnder(home.path());
        if (file.empty()) return {};
        return ombrel::test::queryRows(file, "SELECT filename, state, error_message FROM downloads");
    }

    ombrel::test::TempDir home;
    pid_t pid = -1;
};

}  // namespace

TEST_F(DownloadsEndToEnd, ARunningDownloadComesBackAfterARestartAsInterrupted) {
    LocalHttpServer server(serveSlowFile);
    pid = ombrel::test::startProgram(home.path(), {server.url("/")}, home / "ombrel.log");
    ASSERT_TRUE(waitFor([&] { return log().find("⏪ Pushed to navigation history") != std::string::npos; }, 120)) << log();
    // The user clicks the link; the file starts arriving and is listed while it runs.
    ASSERT_TRUE(waitFor(
        [&] {
            ombrel::test::clickPage(pid, 30);
            return waitFor([&] { return !downloads().empty(); }, 5);
        },
        120))
        << log();
    const auto running = downloads();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0][0], "big.bin");
    EXPECT_EQ(running[0][1], "downloading");

    // The program ends without a chance to say anything; the next start lists the file
    // as interrupted.
    ombrel::test::killProgram(pid);
    pid = ombrel::test::startProgram(home.path(), {}, home / "ombrel.log");
    ASSERT_TRUE(waitFor(
        [&] {
            const auto rows = downloads();
            return rows.size() == 1 && rows[0][1] == "failed";
        },
        120))
        << log();
    const auto after = downloads();
    EXPECT_EQ(after[0][0], "big.bin");
    EXPECT_EQ(after[0][2], "Interrupted");
}
