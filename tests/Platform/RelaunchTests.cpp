#include "Platform/Relaunch.h"

#include "Support/ProgramUnderTest.h"
#include "Support/TempDir.h"
#include "Support/TestFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace ombrel;
namespace fs = std::filesystem;

// The program starts again only once the process it replaces has gone; its path
// travels as a word, so quotes and "$(...)" in it are just characters.
TEST(Relaunch, RunsTheProgramOnceTheProcessHasEnded) {
    test::TempDir dir;
    const fs::path folder = dir / "a b$(touch injected)'\"";
    fs::create_directories(folder);
    const fs::path program = folder / "ombrel";
    const fs::path ran = dir / "ran";
    test::write(program, "#!/bin/sh\necho ran > '" + ran.string() + "'\n");
    fs::permissions(program, fs::perms::owner_all);

    const pid_t running = ::fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_TRUE(platform::relaunchAfterExit(program, running));
    EXPECT_FALSE(fs::exists(ran)) << "not while the old process runs";
    ::kill(running, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(running, &status, 0), running);

    // Wait for the shell to notice (it looks five times a second).
    EXPECT_TRUE(test::waitFor([&] { return fs::exists(ran); }, test::kProgramWaitSeconds));
    EXPECT_FALSE(fs::exists("injected"));
    EXPECT_FALSE(fs::exists(folder / "injected"));
}
