#include "Platform/FolderLock.h"

#include "Support/TempDir.h"
#include "Support/TestFiles.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/wait.h>

using ombrel::platform::FolderLock;

// One hold at a time, whoever asks; a process started while the folder is held does
// not keep it once its holder lets go (a web process outliving a crashed program would
// otherwise lock the user out of their map).
TEST(FolderLock, OneHolderAtATimeAndNoneInherited) {
    ombrel::test::TempDir dir;
    std::optional<FolderLock> first = FolderLock::take(dir.path());
    ASSERT_EQ(first->outcome(), FolderLock::Outcome::taken);
    EXPECT_EQ(ombrel::test::modeOf(dir / FolderLock::kFileName), 0600u);
    EXPECT_EQ(FolderLock::take(dir.path()).outcome(), FolderLock::Outcome::heldElsewhere);

    gchar* argv[] = {const_cast<gchar*>("sleep"), const_cast<gchar*>("600"), nullptr};
    GPid child = 0;
    ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr,
                              static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                       G_SPAWN_LEAVE_DESCRIPTORS_OPEN),
                              nullptr, nullptr, &child, nullptr));
    first.reset();
    EXPECT_EQ(FolderLock::take(dir.path()).outcome(), FolderLock::Outcome::taken);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    EXPECT_EQ(FolderLock::take(dir / "missing").outcome(), FolderLock::Outcome::unavailable);
}
