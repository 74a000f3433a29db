// A start on a map file another process holds locked past the busy timeout: the session
// browses as usual, its writes are refused while the lock lasts, and once the lock goes
// everything browsed meanwhile is written, nothing lost.

#include "BrowserViewModelFixture.h"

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
};

TEST_F(BrowsingOnALockedFile, WhatIsBrowsedWhileTheLockLastsIsWrittenOnceItGoes) {
    // A profile used before: its file holds a topic.
    launch();
    const SiteNode before = addSiteNode("Before", {"https://before.test/"});
    viewModel.reset();
    scheduler.runUntilIdle();
    database->close();

    // Another process takes the file and keeps it past the busy timeout.
    LogCapture log;
    database->setBusyTimeoutForTesting(100);
    db::DatabaseManager other(database->databasePath());
    other.open();
    other.execute("BEGIN EXCLUSIVE");

    auto& vm = launch();
    ASSERT_TRUE(vm.findSiteNodeById(before.id)) << "the stored map is read";
    const SiteNode during = addSiteNode("During", {"https://during.test/", "https://during.test/more"});
    visit(during);
    visit(during, 1);
    scheduler.runUntilIdle();
    graph().waitForSaveWorker();
    EXPECT_GT(database->busyWaits(), 0u);
    EXPECT_EQ(rowsIn(other, "SELECT COUNT(*) FROM branches WHERE name = 'During'"), 0) << "refused while locked";

    other.execute("COMMIT");
    // The refused writes are tried again on their own, with no further browsing.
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
    EXPECT_TRUE(written());
    EXPECT_EQ(rowsIn(other, "SELECT COUNT(*) FROM branches WHERE name = 'Before'"), 1);
    EXPECT_EQ(rowsIn(other, "SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
    EXPECT_EQ(ledger().getCurrentEntry(1)->pageId, during.pages[1].id);

    // What the user sees holds both topics, and so does the file read afresh.
    EXPECT_TRUE(vm.findSiteNodeById(before.id));
    EXPECT_TRUE(vm.findSiteNodeById(during.id));
}

}  // namespace
}  // namespace ombrel::test
