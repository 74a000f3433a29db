// Starts the real program while another program holds its map's file locked (as the
// `sqlite3` shell does after `PRAGMA locking_mode=EXCLUSIVE` and a write): the window
// shows at once and tells the user, the main thread runs no SQL, and once the other
// program lets go the map's file is brought up to date and written, and the line goes.

#include "Support/HeldDatabaseLock.h"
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

using ombrel::test::TempDir;
using ombrel::test::programPath;
using ombrel::test::waitFor;

constexpr const char* kLockedLine = "Another program is using your map; changes will be saved when it lets go";

TEST(LockedMapLaunch, TheWindowShowsAndTellsTheUserAndTheMapIsWrittenOnceTheLockGoes) {
    ASSERT_TRUE(std::filesystem::exists(programPath())) << programPath();
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
    TempDir home;
    const auto folder = home / "data/app.ombrel.Ombrel";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    const auto file = folder / "ombrel.db";
    ombrel::test::HeldDatabaseLock other(file);
    ASSERT_TRUE(other.held());

    const auto log = home / "program.log";
    const pid_t pid = ombrel::test::startProgram(home.path(), {}, log);
    const auto read = [&] { return ombrel::test::readProgramLog(log); };
    const auto logged = [&](const std::string& line) {
        return waitFor([&] { return read().find(line) != std::string::npos; }, ombrel::test::kProgramWaitSeconds);
    };
    // While the lock is held: the window is on screen, has painted, and tells the user.
    const std::string window = ombrel::test::programWindow(pid, ombrel::test::kProgramWaitSeconds);
    const bool painted = logged("🖼️ Window painted its first frame");
    const bool told = logged(std::string("⚠️ Telling the user: ") + kLockedLine);
    const bool stillHeld = other.held();

    other.release();
    const bool cleared = logged(std::string("✅ No longer telling the user: ") + kLockedLine);
    const bool written = waitFor(
        [&] {
            return !ombrel::test::firstColumn(file, "SELECT COUNT(*) FROM maps").empty() &&
                   ombrel::test::firstColumn(file, "SELECT COUNT(*) FROM maps")[0] != "0";
        },
        ombrel::test::kProgramWaitSeconds);
    const std::string text = read();
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);

    EXPECT_FALSE(window.empty()) << text;
    EXPECT_TRUE(painted) << text;
    EXPECT_TRUE(told) << text;
    EXPECT_TRUE(stillHeld);
    EXPECT_TRUE(cleared) << text;
    EXPECT_TRUE(written) << "the map's rows were not written after the lock went\n" << text;
    EXPECT_EQ(text.find("SQL on the main thread"), std::string::npos) << text;
    EXPECT_TRUE(WIFEXITED(status) || WIFSIGNALED(status));
}

}  // namespace
