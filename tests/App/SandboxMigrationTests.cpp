/*
 * Checks the move of user data from an old container folder into the present data folder, on real
 * files in a temporary directory. migrateSandboxData is the step run at launch: it copies old
 * data, puts a staged copy in place and finishes a copy that was cut short. stageForRelaunch is
 * the user's retry, which only prepares a copy for that step to pick up. Tests of an unreadable
 * container run the calls in a forked child without superuser rights and pass the result back as
 * an exit status.
 */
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

// Names run from item0 to item(entries - 1). A test can therefore tell from item5 that a folder of
// six is the one that survived.
void fill(const fs::path& folder, int entries) {
    for (int i = 0; i < entries; ++i) write(folder / ("item" + std::to_string(i)), "new");
}

// Counts direct entries only, files and folders alike. The folder must exist, or the iterator
// throws.
int countEntriesIn(const fs::path& folder) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
    return count;
}

class SandboxMigrationTest : public ::testing::Test {
protected:
    // Declared before paths, whose initializer uses it; members are initialized in the order of
    // declaration.
    test::TempDir dir;
    SandboxMigrationPaths paths = SandboxMigrationPaths::make(dir / "support", dir / "container/Application Support");
};

}  // namespace

TEST_F(SandboxMigrationTest, FreshInstallNeedsNothingAndCopiesNothing) {
    EXPECT_FALSE(SandboxMigration::needsSandboxMigration(paths));
    test::LogCapture log;
    // Copying may go on after the call returns, so the files are looked at only after the wait.
    SandboxMigration::migrateSandboxData(paths).wait();
    // Not even an empty data folder may be left behind when there is nothing to copy.
    EXPECT_FALSE(fs::exists(paths.applicationSupport));
    EXPECT_FALSE(SandboxMigration::needsSandboxMigration(paths));
}

TEST_F(SandboxMigrationTest, OldDataIsCopiedOnceAndNothingWhenTheDatabaseExists) {
    write(paths.oldDatabaseFile, "old database");
    write(paths.oldDatabaseFolder / "mindmap_backup.json", "{}");
    write(paths.oldApplicationSupport / "OmbrelCache/a.json", "cached");
    write(paths.oldApplicationSupport / "Ombrel/thumbs/t.png", "png");
    fill(paths.oldApplicationSupport / "OmbrelWebArchives", 2);
    // Already present: a cache folder with 5 entries (replaced) and a folder of 6 (kept).
    fill(paths.applicationSupport / "OmbrelCache", 5);
    // Together with the line above, these sizes pin the limit: a folder with five entries gives
    // way to the old one, a folder with six stays.
    fill(paths.applicationSupport / "OmbrelWebArchives", 6);
    // The data root already exists (as it does once anything ran) with its own files.
    write(paths.applicationSupport / "embeddings_cache.json", "mine");

    EXPECT_TRUE(SandboxMigration::needsSandboxMigration(paths));
    test::LogCapture log;
    SandboxMigration::migrateSandboxData(paths).wait();

    EXPECT_EQ(platform::readFile(paths.databaseFile), "old database");
    EXPECT_TRUE(fs::exists(paths.databaseFolder / "mindmap_backup.json"));
    EXPECT_TRUE(fs::exists(paths.applicationSupport / "embeddings_cache.json"));
    EXPECT_TRUE(fs::exists(paths.applicationSupport / "Ombrel/thumbs/t.png"));
    EXPECT_TRUE(fs::exists(paths.applicationSupport / "OmbrelCache/a.json"));
    // item0 was only in the folder already here, so its absence shows that the folder was replaced
    // and not merged.
    EXPECT_FALSE(fs::exists(paths.applicationSupport / "OmbrelCache/item0"));
    // The old folder had only item0 and item1, so item5 proves that the present one was kept.
    EXPECT_TRUE(fs::exists(paths.applicationSupport / "OmbrelWebArchives/item5"));
    EXPECT_EQ(countEntriesIn(paths.applicationSupport / "OmbrelCache"), 1) << "the few entries here were replaced";
    EXPECT_EQ(countEntriesIn(paths.applicationSupport / "OmbrelWebArchives"), 6) << "the folder of six was kept";
    EXPECT_FALSE(SandboxMigration::needsSandboxMigration(paths));

    // With the database in place a second run does nothing at all.
    log.clear();
    // The log is what shows this run to be idle: any work would have written a line.
    SandboxMigration::migrateSandboxData(paths).wait();
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SandboxMigrationTest, ExistingDatabaseFilesAreNeverReplaced) {
    write(paths.oldDatabaseFile, "old");
    write(paths.oldDatabaseFolder / "mindmap_backup.json", "old backup");
    // A backup without a database beside it: the migration still runs, and has to fill in the
    // missing file without touching this one.
    write(paths.databaseFolder / "mindmap_backup.json", "current backup");
    SandboxMigration::migrateSandboxData(paths).wait();
    EXPECT_EQ(platform::readFile(paths.databaseFolder / "mindmap_backup.json"), "current backup");
    EXPECT_TRUE(fs::exists(paths.databaseFile));
}

TEST_F(SandboxMigrationTest, ProtectedContainerNeedsMigrationButCopiesNothing) {
    write(paths.oldDatabaseFile, "old");
    // With no rights on the folder, the database in it can be neither read nor listed, yet the
    // need to migrate must still be noticed.
    fs::permissions(paths.oldDatabaseFolder, fs::perms::none);
    // Permissions do not bind the superuser: check from a child that gave them up.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is given up first, since a process that is no longer root may not change it.
        // Status 10 keeps a failure here apart from the checks, which use bits 1 and 2. _exit ends
        // the child without running destructors or exit handlers copied from the test program.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        int status = 0;
        if (!SandboxMigration::needsSandboxMigration(paths)) status |= 1;
        test::LogCapture log;
        SandboxMigration::migrateSandboxData(paths).wait();
        // Nothing could be copied: the user is still to be asked.
        if (!SandboxMigration::needsSandboxMigration(paths)) status |= 2;
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Given back before the checks that can end the test early, so that the temporary folder can
    // be cleared away.
    fs::permissions(paths.oldDatabaseFolder, fs::perms::owner_all);
    // The exit status has a meaning only if the child ended by itself and was not killed by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(paths.databaseFile));
    EXPECT_FALSE(fs::exists(paths.applicationSupport));
}

// The user's retry runs while the program holds a fresh database open: the copy
// waits beside it, whole, and takes its place at the next launch, together with the
// data folders.
TEST_F(SandboxMigrationTest, RetryCopiesNowAndTheNextLaunchPutsTheCopyInPlace) {
    write(paths.oldDatabaseFile, "old database");
    write(paths.oldDatabaseFolder / "mindmap_backup.json", "old backup");
    write(paths.oldApplicationSupport / "Ombrel/thumbs/t.png", "png");
    write(paths.databaseFile, "fresh database");
    // A write-ahead log belongs to one database file; left beside another, it could be taken for
    // that one's log.
    write(paths.databaseFolder / "ombrel.db-wal", "fresh wal");

    const auto result = SandboxMigration::stageForRelaunch(paths);
    EXPECT_EQ(result.outcome, SandboxCopyOutcome::copied);
    // The running program's database is left alone until it restarts.
    EXPECT_EQ(platform::readFile(paths.databaseFile), "fresh database");
    EXPECT_EQ(platform::readFile(paths.stagingFolder / "database/ombrel.db"), "old database");

    test::LogCapture log;
    // The same call as at any launch; here it finds the staged copy and lets it replace the
    // database already in place.
    SandboxMigration::migrateSandboxData(paths).wait();
    EXPECT_EQ(platform::readFile(paths.databaseFile), "old database");
    EXPECT_FALSE(fs::exists(paths.databaseFolder / "ombrel.db-wal"));  // the fresh database's log goes with it
    EXPECT_EQ(platform::readFile(paths.databaseFolder / "mindmap_backup.json"), "old backup");
    EXPECT_TRUE(fs::exists(paths.applicationSupport / "Ombrel/thumbs/t.png"));
    EXPECT_FALSE(fs::exists(paths.stagingFolder));
    // Staging folder and marker are both gone only when database and data folders are complete, so
    // nothing is left for a later launch to resume.
    EXPECT_FALSE(fs::exists(paths.dataCopyMarker));

    // Done: a further launch changes nothing.
    log.clear();
    SandboxMigration::migrateSandboxData(paths).wait();
    EXPECT_TRUE(log.lines().empty());
}

// A retry that finds nothing to copy says so and stages nothing, so the fresh
// database stays.
TEST_F(SandboxMigrationTest, RetryWithoutOldDataReportsThatNothingWasCopied) {
    write(paths.databaseFile, "fresh database");
    EXPECT_EQ(SandboxMigration::stageForRelaunch(paths).outcome, SandboxCopyOutcome::nothingToCopy);
    EXPECT_FALSE(fs::exists(paths.stagingFolder));
    // An existing database is replaced only by a staged copy, and none was made.
    SandboxMigration::migrateSandboxData(paths).wait();
    EXPECT_EQ(platform::readFile(paths.databaseFile), "fresh database");
}

// Denied access has to be told apart from having no old data, since in both cases nothing is
// copied.
TEST_F(SandboxMigrationTest, RetryOnAProtectedContainerReportsAccessDenied) {
    write(paths.oldDatabaseFile, "old");
    write(paths.databaseFile, "fresh database");
    fs::permissions(paths.oldDatabaseFolder, fs::perms::none);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        const auto result = SandboxMigration::stageForRelaunch(paths);
        ::_exit(result.outcome == SandboxCopyOutcome::accessDenied ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    fs::permissions(paths.oldDatabaseFolder, fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Looks for the staged database itself, since a copy under that name could be put in place at
    // the next launch.
    EXPECT_FALSE(fs::exists(paths.stagingFolder / "database/ombrel.db"));
    EXPECT_EQ(platform::readFile(paths.databaseFile), "fresh database");
}

// A copy cut short (the program killed part way) is finished at the next launch,
// never taken for a whole one.
TEST_F(SandboxMigrationTest, ACopyCutShortIsFinishedAtTheNextLaunch) {
    write(paths.oldDatabaseFile, "old database");
    write(paths.oldDatabaseFolder / "mindmap_backup.json", "old backup");
    fill(paths.oldApplicationSupport / "OmbrelCache", 8);
    write(paths.oldApplicationSupport / "Ombrel/thumbs/t.png", "png");

    struct Case {
        const char* name;
        const char* stagingState;  // nullptr: the database copy itself had finished
        bool freshDatabase;
    };
    const Case cases[] = {
        {"first launch's database copy", "copying install", false},
        {"retry's database copy", "copying replace", true},
        {"background copy of the data folders", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the new side is cleared; the old data stays and serves all the rows.
        fs::remove_all(paths.applicationSupport);
        if (c.freshDatabase) write(paths.databaseFile, "fresh database");
        write(paths.dataCopyMarker, "");  // noted before the copying began
        if (c.stagingState) {
            // The state file says how the copy was meant to end: install where no database stood,
            // replace where a fresh one has to give way.
            write(paths.stagingFolder / "state", c.stagingState);
            write(paths.stagingFolder / "database/ombrel.db", "old da");  // half written
        } else {
            write(paths.databaseFile, "old database");
            write(paths.databaseFolder / "mindmap_backup.json", "old backup");
            fill(paths.applicationSupport / "OmbrelCache.migrating", 3);  // three of eight copied
        }
        // True for the first row alone. The answer depends on a database being in place, which it
        // is in the other two rows, and not on the marker or the half-made copy.
        EXPECT_EQ(SandboxMigration::needsSandboxMigration(paths), !c.freshDatabase && c.stagingState != nullptr);

        SandboxMigration::migrateSandboxData(paths).wait();
        EXPECT_EQ(platform::readFile(paths.databaseFile), "old database");
        EXPECT_EQ(platform::readFile(paths.databaseFolder / "mindmap_backup.json"), "old backup");
        // All eight, not the three left in the unfinished folder.
        EXPECT_EQ(countEntriesIn(paths.applicationSupport / "OmbrelCache"), 8);
        EXPECT_TRUE(fs::exists(paths.applicationSupport / "Ombrel/thumbs/t.png"));
        // The unfinished folder carries its own suffix, so it cannot pass for the real one, and it
        // must be gone once the copy is whole.
        EXPECT_FALSE(fs::exists(paths.applicationSupport / "OmbrelCache.migrating"));
        EXPECT_FALSE(fs::exists(paths.stagingFolder));
        EXPECT_FALSE(fs::exists(paths.dataCopyMarker));
    }
}
