#include "Services/Navigation/NavigationLedger.h"

#include "Database/NavigationHistoryRepository.h"
#include "Database/TestGraphDatabase.h"
#include "Support/FullDiskVfs.h"
#include "Support/HeldDatabaseLock.h"
#include "Support/LogCapture.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/TestUrl.h"

#include <gtest/gtest.h>

#include <deque>

namespace ombrel::test {
namespace {

/// A ledger over a real file whose store queue the test runs by hand, in order.
class NavigationLedgerTest : public MainSchedulerTest {
protected:
    /// First: the file is opened through it, so a test can fill the disk.
    FullDiskVfs disk;
    TestGraphDatabase file;
    Uuid branch = file.addBranch("Reading");
    Uuid site = file.addSiteNode(branch);
    Uuid otherSite = file.addSiteNode(branch);
    std::deque<std::function<void()>> storeJobs;
    NavigationLedger ledger{file.db, [this](std::function<void()> job) { storeJobs.push_back(std::move(job)); }};

    /// Runs what the store was handed, then what it handed back to the main thread.
    void runStore() {
        while (!storeJobs.empty()) {
            auto job = std::move(storeJobs.front());
            storeJobs.pop_front();
            job();
        }
        scheduler.runUntilIdle();
    }
    std::int64_t visit(const std::string& address, const Uuid& node) {
        return ledger.push(url(address), std::nullopt, node, branch, std::string("Reading"), address, 1, false);
    }
    static std::vector<std::int64_t> ids(const NavigationLedger::Trail& trail) {
        std::vector<std::int64_t> out;
        for (const auto& e : trail.entries) out.push_back(e.id);
        return out;
    }
};

// Visits made while the stored trail is still being read come after it; the stored
// visits after the stored cursor leave the trail, as they do in the file.
TEST_F(NavigationLedgerTest, VisitsBeforeTheStoredTrailArrivesFollowIt) {
    db::NavigationHistoryRepository stored(file.db);
    const auto a = stored.push(url("https://a.test/"), std::nullopt, site, branch, std::nullopt, 1);
    const auto b = stored.push(url("https://b.test/"), std::nullopt, site, branch, std::nullopt, 1);
    stored.push(url("https://c.test/"), std::nullopt, site, branch, std::nullopt, 1);
    stored.setCurrentEntryId(b, 1);

    ledger.open();
    ledger.load();
    const auto d = visit("https://d.test/", otherSite);
    EXPECT_GT(d, b + 1) << "ids follow the highest stored one";
    ledger.remap({{otherSite, site}}, {});
    EXPECT_FALSE(ledger.isLoaded());
    bool announced = false;
    auto connection = ledger.loadedSignal().connect([&] { announced = true; });

    runStore();
    EXPECT_TRUE(announced);
    EXPECT_EQ(ids(ledger.trail(1)), (std::vector<std::int64_t>{a, b, d}));
    EXPECT_EQ(ledger.cursor(1), d);
    EXPECT_EQ(ledger.currentEntry(1)->siteNodeId, site);
    EXPECT_EQ(ledger.latestEntry(site, 1)->id, d);
    // The file agrees with the trail in memory.
    EXPECT_EQ(stored.getCurrentEntryId(1), d);
    EXPECT_EQ(stored.getEntry(d)->siteNodeId, site);
    EXPECT_EQ(stored.getForwardStack(10, 1).size(), 0u);
    connection.disconnect();
}

// A file another process holds locked: the visit's write waits, with the writes after
// it, and goes in, in order, once the lock goes.
TEST_F(NavigationLedgerTest, WritesRefusedAsLockedAreWrittenInOrderOnceTheLockGoes) {
    ledger.open();
    ledger.load();
    runStore();
    db::DatabaseManager other(file.dir / "ombrel.db");
    {
        LogCapture quiet;
        other.open();
    }
    other.execute("BEGIN EXCLUSIVE");
    LogCapture log;
    const auto a = visit("https://a.test/", site);
    const auto b = visit("https://b.test/", otherSite);
    ledger.setCursor(a, 1);
    runStore();  // the first write waits out the busy timeout and is refused
    EXPECT_TRUE(log.contains("database is locked"));
    EXPECT_EQ(db::NavigationHistoryRepository(file.db).getEntryCount().total, 0);
    other.execute("COMMIT");

    scheduler.advance(NavigationLedger::kRetrySeconds);
    runStore();
    db::NavigationHistoryRepository stored(file.db);
    EXPECT_EQ(stored.getEntryCount().total, 2);
    EXPECT_TRUE(stored.getEntry(b));
    EXPECT_EQ(stored.getCurrentEntryId(1), a);
}

// A full disk: the visits and cursor moves made meanwhile are kept, in order, however
// long it stays full (a visit of a site node whose row the disk refused waits for that
// row, past the tries a missing row gets while the file takes writes), and are written
// once space returns.
TEST_F(NavigationLedgerTest, WritesRefusedForSpaceAreWrittenInOrderOnceSpaceReturns) {
    ledger.open();
    ledger.load();
    runStore();
    const Uuid newSite = Uuid::random();
    const auto storeNewSite = [&] {
        file.db.transaction([&] {
            auto st = file.db.prepare(
                "INSERT INTO site_nodes (id, branch_id, url, timestamp) VALUES (?, ?, 'https://new.test/', ?)");
            st.bind(newSite).bind(branch).bind(Date::now());
            st.stepWrite();
        });
    };
    LogCapture log;
    disk.setFull(true);
    // The map's store could not write the new site node's row either.
    EXPECT_THROW(storeNewSite(), db::DatabaseError);
    const auto a = visit("https://a.test/", newSite);
    const auto b = visit("https://b.test/", site);
    const auto c = visit("https://c.test/", otherSite);
    ledger.setCursor(b, 1);
    for (int retry = 0; retry < 30; ++retry) {
        runStore();
        scheduler.advance(NavigationLedger::kRetrySeconds);
    }
    runStore();
    EXPECT_GT(disk.refusedWrites(), 0);
    db::NavigationHistoryRepository stored(file.db);
    EXPECT_EQ(stored.getEntryCount().total, 0);

    disk.setFull(false);
    storeNewSite();  // the map's next save
    scheduler.advance(NavigationLedger::kRetrySeconds);
    runStore();
    EXPECT_EQ(stored.getEntryCount().total, 3);
    EXPECT_EQ(stored.getCurrentEntryId(1), b);
    const auto back = stored.getBackStack(10, 1);
    const auto forward = stored.getForwardStack(10, 1);
    ASSERT_EQ(back.size(), 1u);
    ASSERT_EQ(forward.size(), 1u);
    EXPECT_EQ(back[0].id, a);
    EXPECT_EQ(back[0].siteNodeId, newSite);
    EXPECT_EQ(forward[0].id, c);
    EXPECT_EQ(ids(ledger.trail(1)), (std::vector<std::int64_t>{a, b, c}));
    EXPECT_EQ(ledger.cursor(1), b);
}

// The start finds the file held by another program so that it cannot be read: the
// ledger opens without the highest stored id, its ids start above any stored, and the
// visits are written, after the stored trail, once the lock goes.
TEST_F(NavigationLedgerTest, OpenedOnAFileAnotherProgramHoldsItsVisitsFollowTheStoredOnes) {
    db::NavigationHistoryRepository stored(file.db);
    const auto a = stored.push(url("https://a.test/"), std::nullopt, site, branch, std::nullopt, 1);
    stored.setCurrentEntryId(a, 1);
    file.db.close();
    auto other = std::make_unique<HeldDatabaseLock>(file.dir / "ombrel.db");
    ASSERT_TRUE(other->held());
    file.db.setBusyTimeoutForTesting(50);
    LogCapture log;
    file.db.open();

    file.db.withoutWaitingForLocks([&] { ledger.open(); });
    ledger.load();
    const auto d = visit("https://d.test/", otherSite);
    EXPECT_GE(d, NavigationLedger::idsWhileLocked(Date::now()) - 256 * 60'000) << "ids start above any stored";
    other.reset();

    runStore();
    EXPECT_EQ(ids(ledger.trail(1)), (std::vector<std::int64_t>{a, d}));
    EXPECT_EQ(stored.getEntryCount().total, 2);
    EXPECT_EQ(stored.getCurrentEntryId(1), d);
    EXPECT_EQ(db::NavigationHistoryRepository(file.db).highestEntryId(), d);
}

}  // namespace
}  // namespace ombrel::test
