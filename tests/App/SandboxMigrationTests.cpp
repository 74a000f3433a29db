#include "App/SandboxMigration.h"
#include "Platform/DataFolders.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace ombrel;
namespace fs = std::filesystem;

namespace {

using ombrel::test::write;

void fill(const fs::path& folder, int entries) {
    for (int i = 0; i < entries; ++i) write(folder / ("item" + std::to_string(i)), "new");
}

class SandboxMigrationTest : public ::testing::Test {
protected:
    test::TempDir dir;
    SandboxMigrationPaths paths = SandboxMigrationPaths::make(dir / "support", dir / "container/Application Support");
};

}  // namespace

TEST_F(SandboxMigrationTest, FreshInstallNeedsNothingAndCopiesNothing) {
    EXPECT_FALSE(SandboxMigration::needsSandboxMigration(paths));
    test::LogCapture log;
    SandboxMigration::migrateSandboxData(paths).wait();
    EXPECT_TRUE(log.contains("📦 No sandbox container found — fresh install"));
    EXPECT_FALSE(fs::exists(paths.applicationSupport));
}

TEST_F(SandboxMigrationTest, OldDataIsCopiedOnceAndNothingWhenTheDatabaseExists) {
    write(paths.oldDatabaseFile, "old database");
    write(paths.oldDatabaseFolder / "mindmap_backup.json", "{}");
    write(paths.oldApplicationSupport / "OmbrelCache/a.json", "cached");
    write(paths.oldApplicationSupport / "Ombrel/thumbs/t.png", "png");
    fill(paths.oldApplicationSupport / "OmbrelWebArchives", 2);
    // Already present: a cache folder with 5 entries (replaced) and a folder of 6 (kept).
    fill(paths.applicationSupport / "OmbrelCache", 5);
    fill(paths.applicationSupport / "OmbrelWebArchives", 6);
    // The data root already exists (as it does once anything ran) with its own files.
    write(paths.applicationSupport / "embeddings_cache.json", "mine");

    EXPECT_TRUE(SandboxMigration::needsSandboxMigration(paths));
    test::LogCapture log;
    SandboxMigration::migrateSandboxData(paths).wait();

    EXPECT_TRUE(log.contains("📦 Migrating data from sandbox container..."));
    EXPECT_TRUE(log.contains("📦 Migrated database directory"));
    EXPECT_EQ(platform::readFile(paths.databaseFile), "old database");
    EXPECT_TRUE(fs::exists(paths.databaseFolder / "mindmap_backup.json"));
    EXPECT_TRUE(fs::exists(paths.applicationSupport / "embeddings_cache.json"));
    EXPECT_TRUE(fs::exists(paths.applicationSupport / "Ombrel/thumbs/t.png"));
    EXPECT_TRUE(fs::exists(paths.applicationSupport / "OmbrelCache/a.json"));
    EXPECT_FALSE(fs::exists(paths.applicationSupport / "OmbrelCache/item0"));
    EXPECT_TRUE(fs::exists(paths.applicationSupport / "OmbrelWebArchives/item5"));
    EXPECT_TRUE(log.contains("📦 Background migrated Ombrel"));
    EXPECT_TRUE(log.contains("📦 Background migrated OmbrelCache"));
    EXPECT_TRUE(log.contains("📦 Skipping OmbrelWebArchives (already has 6 items)"));
    EXPECT_TRUE(log.contains("📦 Background data migration complete"));
    EXPECT_FALSE(SandboxMigration::needsSandboxMigration(paths));

    // With the database in place a second run does nothing at all.
    log.clear();
    SandboxMigration::migrateSandboxData(paths).wait();
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SandboxMigrationTest, ExistingDatabaseFilesAreNeverReplaced) {
    write(paths.oldDatabaseFile, "old");
    write(paths.oldDatabaseFolder / "mindmap_backup.json", "old backup");
    write(paths.databaseFolder / "mindmap_backup.json", "current backup");
    SandboxMigration::migrateSandboxData(paths).wait();
    EXPECT_EQ(platform::readFile(paths.databaseFolder / "mindmap_backup.json"), "current backup");
    EXPECT_TRUE(fs::exists(paths.databaseFile));
}

TEST_F(SandboxMigrationTest, ProtectedContainerNeedsMigrationButCopiesNothing) {
    write(paths.oldDatabaseFile, "old");
    fs::permissions(paths.oldDatabaseFolder, fs::perms::none);
    // Permissions do not bind the superuser: check from a child that gave them up.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        int status = 0;
        if (!SandboxMigration::needsSandboxMigration(paths)) status |= 1;
        test::LogCapture log;
        SandboxMigration::migrateSandboxData(paths).wait();
        if (!log.contains("📦 Container access denied (errno 13) — user needs to grant permission")) status |= 2;
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    fs::permissions(paths.oldDatabaseFolder, fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(paths.databaseFile));
    EXPECT_FALSE(fs::exists(paths.applicationSupport));
}
