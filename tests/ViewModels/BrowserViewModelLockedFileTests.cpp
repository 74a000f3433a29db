// A start on a map file another process holds locked past the busy timeout: the session
// browses as usual, its writes are refused while the lock lasts, and once the lock goes
// everything browsed meanwhile is written, nothing lost. The same when the file also
// waits for its update to this version: the update is made first, then the writes.

#include "BrowserViewModelFixture.h"

#include "Database/DatabaseMigrations.h"
#include "Services/Navigation/NavigationLedger.h"
#include "Support/LogCapture.h"

namespace ombrel::test {
namespace {

class BrowsingOnALockedFile : public BrowserViewModelTest {
protected:
    std::int64_t rowsIn(db::DatabaseManager& reader, const std::string& sql) {
        auto statement = reader.prepare(sql);
        EXPECT_TRUE(statement.step().isRow()) << sql;
        return statement.int64(0).value_or(-1);
    }

    /// A profile used before: its file holds the topic "Before". `schemaBehind`: the file
    /// has not recorded the newest migration, as one an earlier version wrote (what that
    /// migration makes is found made and skipped; the update still has to write).
    SiteNode profileUsedBefore(bool schemaBehind) {
        launch();
        const SiteNode before = addSiteNode("Before", {"https://before.test/"});
        viewModel.reset();
        scheduler.runUntilIdle();
        if (schemaBehind)
            database->execute("DELETE FROM schema_version WHERE version = " +
                              std::to_string(db::DatabaseMigrations::latestVersion()));
        database->close();
        return before;
    }

    /// Another process's connection, holding the file past the busy timeout.
    std::unique_ptr<db::DatabaseManager> lockTheFileElsewhere() {
        database->setBusyTimeoutForTesting(100);
        auto other = std::make_unique<db::DatabaseManager>(database->databasePath());
        other->open();
        other->execute("BEGIN EXCLUSIVE");
        return other;
    }

    /// Browses the topic "During": a site node of two pages, each visited.
    SiteNode browseDuringTheLock() {
        const SiteNode during = addSiteNode("During", {"https://during.test/", "https://during.test/more"});
        visit(during);
        visit(during, 1);
        scheduler.runUntilIdle();
        graph().waitForSaveWorker();
        return during;
    }

    /// Once the lock goes, the refused writes are tried again on their own, with no
    /// further browsing, until "During", its pages and its visits are stored.
    bool writtenOnceTheLockGoes(db::DatabaseManager& other, const SiteNode& during) {
        const auto written = [&] {
            return rowsIn(other, "SELECT COUNT(*) FROM branches WHERE name = 'During'") == 1 &&
                   rowsIn(other, "SELECT COUNT(*) FROM pages WHERE url LIKE 'https://during.test/%'") == 2 &&
                   rowsIn(other, "SELECT COUNT(*) FROM navigation_history WHERE site_node_id = '" +
                                     during.id.toString() + "'") == 2;
        };
        for (int round = 0; round < 40 && !written(); ++round) {
            scheduler.advance(NavigationLedger::kRetrySeconds);
            scheduler.runUntilIdle();
            graph().waitForSaveWorker();
            scheduler.runUntilIdle();
        }
        return written();
    }
};

TEST_F(BrowsingOnALockedFile, WhatIsBrowsedWhileTheLockLastsIsWrittenOnceItGoes) {
    const SiteNode before = profileUsedBefore(false);
    LogCapture log;
    auto other = lockTheFileElsewhere();

    auto& vm = launch();
    ASSERT_TRUE(vm.findSiteNodeById(before.id)) << "the stored map is read";
    const SiteNode during = browseDuringTheLock();
    EXPECT_GT(database->busyWaits(), 0u);
    EXPECT_EQ(rowsIn(*other, "SELECT COUNT(*) FROM branches WHERE name = 'During'"), 0) << "refused while locked";

    other->execute("COMMIT");
    EXPECT_TRUE(writtenOnceTheLockGoes(*other, during));
    EXPECT_EQ(rowsIn(*other, "SELECT COUNT(*) FROM branches WHERE name = 'Before'"), 1);
    EXPECT_EQ(rowsIn(*other, "SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
    EXPECT_EQ(ledger().getCurrentEntry(1)->pageId, during.pages[1].id);

    // What the user sees holds both topics, and so does the file read afresh.
    EXPECT_TRUE(vm.findSiteNodeById(before.id));
    EXPECT_TRUE(vm.findSiteNodeById(during.id));
}

TEST_F(BrowsingOnALockedFile, AnUpdateOfTheFileWaitingForTheLockIsMadeAndSavingStartsOnceItGoes) {
    const SiteNode before = profileUsedBefore(true);
    const int latest = db::DatabaseMigrations::latestVersion();
    LogCapture log;
    auto other = lockTheFileElsewhere();

    auto& vm = launch();
    // The start did not give up on the file: its update waits for the lock, and writes
    // are not refused for the session.
    EXPECT_TRUE(database->schemaUpdateWaiting());
    EXPECT_FALSE(database->writesRefused());
    EXPECT_EQ(rowsIn(*other, "SELECT MAX(version) FROM schema_version"), latest - 1);
    ASSERT_TRUE(vm.findSiteNodeById(before.id)) << "the stored map is read";
    const SiteNode during = browseDuringTheLock();
    EXPECT_EQ(rowsIn(*other, "SELECT COUNT(*) FROM branches WHERE name = 'During'"), 0) << "refused while locked";
    EXPECT_TRUE(database->schemaUpdateWaiting());

    // The update, then the refused writes, are made off the main thread once the lock goes.
    other->execute("COMMIT");
    EXPECT_TRUE(writtenOnceTheLockGoes(*other, during));
    EXPECT_FALSE(database->schemaUpdateWaiting());
    EXPECT_EQ(rowsIn(*other, "SELECT MAX(version) FROM schema_version"), latest);
    EXPECT_EQ(rowsIn(*other, "SELECT COUNT(*) FROM branches WHERE name = 'Before'"), 1);
    EXPECT_EQ(rowsIn(*other, "SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
    EXPECT_TRUE(log.contains("update of the map's file"));
}

}  // namespace
}  // namespace ombrel::test
