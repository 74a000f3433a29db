// Starts the real program with an address, as a user does from a link in another
// application, and reads the order of its start-up in its log: the page's load begins,
// and the window is adopted, before the window first shows, the page is painted, and
// only then does the start-up work the page does not need (the map pane, the start
// page, the default-browser card, the network library among it) run.

#include "Support/LocalHttpServer.h"
#include "Support/ProgramUnderTest.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ombrel::test::LocalHttpServer;
using ombrel::test::TempDir;
using ombrel::test::programPath;
using ombrel::test::waitFor;

TEST(LaunchSequence, ALinkGivenAtLaunchLoadsFirstAndTheMapFollowsThePage) {
    ASSERT_TRUE(std::filesystem::exists(programPath())) << programPath();
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    LocalHttpServer server([](const LocalHttpServer::Request&) {
        LocalHttpServer::Response response;
        response.body = "<!doctype html><title>Launch page</title><p>opened at launch</p>";
        return response;
    });
    TempDir home;
    const std::string address = server.url("/launch");
    const auto log = home / "program.log";
    const pid_t pid = ombrel::test::startProgram(home.path(), {address}, log);
    const auto read = [&] { return ombrel::test::readProgramLog(log); };
    // Waits for the last of the held start-up work: the launch's cookie clean-up, 3 s
    // after the gate opened.
    const bool opened = waitFor(
        [&] {
            const std::string text = read();
            return text.find("🚪 Start-up work after the first page") != std::string::npos &&
                   text.find("🍪 Cookie cleanup: scanning") != std::string::npos;
        },
        ombrel::test::kProgramWaitSeconds);
    const std::string text = read();
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(opened) << text;

    const auto at = [&](const std::string& line) {
        const auto found = text.find(line);
        EXPECT_NE(found, std::string::npos) << line << "\n" << text;
        return found;
    };
    const auto probe = at("🔬 Started external URL probe: " + address);
    const auto adopted = at("🪟 Adopting content window");
    const auto firstFrame = at("🖼️ Window painted its first frame");
    const auto painted = at("🎨 First page painted: " + address);
    const auto gate = at("🚪 Start-up work after the first page: ");
    EXPECT_LT(probe, firstFrame) << "the load began after the window was shown";
    // The window is the content window (its look, the parking lot's host) from its
    // first frame on, so the guard that adopts a window left unadopted never has to.
    EXPECT_LT(adopted, firstFrame);
    EXPECT_EQ(text.find("No visible content window"), std::string::npos) << text;
    EXPECT_LT(firstFrame, painted);
    // The gate opens at the first page painted, or for a page slow to arrive (on a loaded
    // machine) a moment after the window's first frame: whichever comes first.
    const auto reason = text.substr(gate, text.find('\n', gate) - gate);
    if (reason.find("after the page is slow to arrive") != std::string::npos) {
        EXPECT_GT(painted, gate) << "the gate waited for a page that had painted";
    } else {
        EXPECT_LT(painted, gate);
        EXPECT_NE(reason.find("after the first page painted"), std::string::npos) << reason;
    }
    // What the page does not need waits for it: the placeholder's start page (a web
    // process of its own), the default-browser card and the cookie clean-up.
    EXPECT_LT(gate, at("🏠 Loading the start page into the page viewer's placeholder"));
    EXPECT_LT(gate, at("🧭 Offering to make Ombrel the default browser"));
    EXPECT_LT(gate, at("🍪 Cookie cleanup: scanning"));
    // The network library opens on the HTTP client's thread after the first page, also
    // when the address bar asks for the page's favicon before it.
    EXPECT_LT(gate, at("🌐 Network library loaded"));
    // The link wins over the last page of the history: nothing is restored.
    EXPECT_EQ(text.find("🔄 No navigation history, starting with viewer hidden"), std::string::npos);
    EXPECT_EQ(text.find("🔄 Restoring from navigation history"), std::string::npos);
}

}  // namespace
