/*
 * Checks a one-time pass that walks a database's history, groups it into spans by structure and
 * then has the position cache read the recent month. The pass is a coroutine on the main scheduler
 * helped by a background thread, so the tests drive it by hand: start it, run queued main-thread
 * tasks and wait for posts until a local flag says it returned. A completion flag in the defaults
 * store decides whether a start runs the pass or goes straight to the preload. After a cancelled
 * or failed pass, neither the flag nor the recent month may be there.
 */
#include "Services/CMCacheMigrationWorker.h"

#include "Database/TestGraphDatabase.h"
#include "Platform/DefaultsStore.h"
#include "Services/CMPositionCacheService.h"
#include "Support/LogCapture.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ombrel;
using namespace ombrel::db;
using ombrel::test::LogCapture;

namespace {

Date hourDate(int hour) { return Date::fromUnixSeconds(1.7e9 + hour * 3600.0); }

// Members are built top to bottom and destroyed in reverse. The worker's constructor takes the
// database, the cache and the defaults, so these must stay declared above it.
class CacheBackfillTest : public ombrel::test::MainSchedulerTest {
protected:
    void TearDown() override {
        settleCache();
        MainSchedulerTest::TearDown();
    }

    // Background work can post main-thread tasks, and those can start more background work, so the
    // two alternate until a round runs no task. The cap of 20 rounds ends the loop without
    // reporting a failure.
    void settleCache() {
        for (int round = 0; round < 20; ++round) {
            cache.waitForBackgroundWork();
            if (scheduler.runUntilIdle() == 0) return;
        }
    }

    /// Starts the worker and drives the main queue (and the background thread's
    /// posts) until it has finished.
    void runWorker() {
        bool finished = false;
        platform::spawn([&]() -> platform::Task<void> {
            co_await worker.runMigrationIfNeeded();
            finished = true;
        });
        // The background thread is waited for only when the main queue had nothing to run;
        // otherwise the loop goes straight on to the next tasks.
        for (int i = 0; i < 200 && !finished; ++i) {
            if (scheduler.runUntilIdle() == 0) scheduler.waitForPosted(5.0);
        }
        // ASSERT_TRUE returns from this helper alone, so after a failure here the calling test
        // still runs its own expectations.
        ASSERT_TRUE(finished);
        settleCache();
    }

    ombrel::test::TempDir folder;
    platform::DefaultsStore defaults{folder / "defaults.json"};
    ombrel::test::TestGraphDatabase database;
    CMPositionCacheService cache{database.db};
    CMCacheMigrationWorker worker{database.db, cache, defaults};
    LogCapture log;
};

}  // namespace

TEST_F(CacheBackfillTest, EmptyDatabaseCompletesAtOnceAndPreloads) {
    std::vector<bool> migrating;
    worker.isMigrating().changed().connect([&](const bool& v) { migrating.push_back(v); });
    runWorker();
    EXPECT_EQ(worker.failure(), std::nullopt);
    EXPECT_EQ(worker.structureSpans(), 0);
    EXPECT_TRUE(cache.loadedRange(cache.currentMapType())) << "the recent month is read";
    EXPECT_TRUE(defaults.boolValue(CMCacheMigrationWorker::migrationCompleteKey));
    EXPECT_EQ(worker.totalEvents().get(), 0);
    EXPECT_EQ(worker.processedEvents().get(), 0);
    // Zero of zero events must still read as complete, so progress cannot come from a plain
    // division of the two counts.
    EXPECT_EQ(worker.progress().get(), 1.0);
    EXPECT_EQ(migrating, (std::vector<bool>{true, false}));
}

TEST_F(CacheBackfillTest, CompletedPassOnlyPreloadsOnLaterStarts) {
    defaults.set(CMCacheMigrationWorker::migrationCompleteKey, true);
    std::vector<bool> migrating;
    worker.isMigrating().changed().connect([&](const bool& v) { migrating.push_back(v); });
    runWorker();
    EXPECT_TRUE(migrating.empty()) << "no pass is started";
    EXPECT_TRUE(cache.loadedRange(cache.currentMapType())) << "the recent month is read";
    EXPECT_FALSE(worker.isMigrating().get());
    // Progress keeps its starting 0.0 because no pass ran, unlike the empty database, where a pass
    // ran and ended at 1.0.
    EXPECT_EQ(worker.progress().get(), 0.0);
}

// The second site node is open from hour 4 to hour 5, which adds an event at both ends. Hours 2, 3
// and 5 share the counts (1,1,1), so six events give four spans.
TEST_F(CacheBackfillTest, StructureChangesAreGroupedIntoSpans) {
    auto& g = database;
    const Uuid topic = g.addBranch("Visible", 1, hourDate(0));
    g.addSiteNode(topic, hourDate(1));
    g.addSubtopic(topic, hourDate(2));
    // Not counted: a hidden topic, and a topic created and closed at one instant.
    const Uuid hidden = g.addBranch("Hidden", 1, hourDate(3), std::nullopt, true);
    g.addSiteNode(hidden, hourDate(3));
    g.addBranch("Blink", 1, hourDate(3), hourDate(3));
    // A structure that comes back: the site node closes at 4 (counts as at 1).
    const Uuid second = g.addSiteNode(topic, hourDate(4), hourDate(5));
    (void)second;

    std::vector<double> progress;
    worker.progress().changed().connect([&](const double& v) { progress.push_back(v); });
    runWorker();

    // Events: 0, 1, 2, 3 (three tables, one event), 4, 5.
    EXPECT_EQ(worker.totalEvents().get(), 6);
    EXPECT_EQ(worker.processedEvents().get(), 6);
    // Counts (topics, site nodes, subtopics): (1,0,0) (1,1,0) (1,1,1) (1,1,1) (1,2,1) (1,1,1):
    // four structures; the one that comes back keeps its first span.
    EXPECT_EQ(worker.structureSpans(), 4);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(defaults.boolValue(CMCacheMigrationWorker::migrationCompleteKey));
}

// A long history: the pass tells the main thread of its progress a batch at a time and
// writes a few lines to the log, however many events and structures it finds.
TEST_F(CacheBackfillTest, ALongHistoryIsReportedInBatchesAndLoggedInAFewLines) {
    constexpr int kTopics = 1500;
    // No topic is closed, so the count climbs by one every hour. Each of the 1500 events therefore
    // brings a structure not seen before, the largest number of spans this history can give.
    for (int hour = 0; hour < kTopics; ++hour) database.addBranch("Topic " + std::to_string(hour), 1, hourDate(hour));
    int progressSteps = 0;
    worker.processedEvents().changed().connect([&](const int&) { ++progressSteps; });
    runWorker();

    EXPECT_EQ(worker.totalEvents().get(), kTopics);
    EXPECT_EQ(worker.processedEvents().get(), kTopics);
    EXPECT_EQ(worker.progress().get(), 1.0);
    // For 1500 events the bound is 1500 / 100 + 1 = 16 changes.
    EXPECT_LE(progressSteps, kTopics / 100 + 1) << "one main-loop task per batch of events, not per event";
    std::size_t passLines = 0;
    for (const auto& line : log.standardLines())
        if (line.find("CMCacheMigrationWorker") != std::string::npos) ++passLines;
    EXPECT_LE(passLines, 6u) << "every structure of the history is in the detailed log only";
    EXPECT_EQ(worker.structureSpans(), kTopics);
}

TEST_F(CacheBackfillTest, WaitsForTheDatabaseToOpenBeforeThePass) {
    database.db.close();
    bool finished = false;
    // The coroutine is started directly, not through runWorker, because the test must look at it
    // while it is still waiting for the database.
    platform::spawn([&]() -> platform::Task<void> {
        co_await worker.runMigrationIfNeeded();
        finished = true;
    });
    scheduler.advance(5.0);
    EXPECT_FALSE(finished);
    EXPECT_EQ(worker.failure(), std::nullopt);
    EXPECT_FALSE(worker.isMigrating().get()) << "no pass before the database is open";

    database.db.open();
    // Reopening is noticed at the next poll, so the clock has to move by one interval before the
    // pass can begin.
    scheduler.advance(CMCacheMigrationWorker::databasePollInterval);
    for (int i = 0; i < 200 && !finished; ++i)
        if (scheduler.runUntilIdle() == 0) scheduler.waitForPosted(5.0);
    ASSERT_TRUE(finished);
    settleCache();
    EXPECT_EQ(worker.failure(), std::nullopt);
    EXPECT_EQ(worker.progress().get(), 1.0);
    EXPECT_TRUE(defaults.boolValue(CMCacheMigrationWorker::migrationCompleteKey));
}

TEST_F(CacheBackfillTest, CancelledPassFailsAndLeavesTheFlagUnset) {
    database.db.close();
    bool finished = false;
    platform::spawn([&]() -> platform::Task<void> {
        co_await worker.runMigrationIfNeeded();
        finished = true;
    });
    scheduler.advance(1.0);
    worker.cancel();
    // The clock is not advanced after the cancel: the coroutine must end from tasks already due,
    // without sitting out another poll interval.
    scheduler.runUntilIdle();
    EXPECT_TRUE(finished);
    EXPECT_EQ(worker.failure(), "cancelled");
    EXPECT_FALSE(defaults.boolValue(CMCacheMigrationWorker::migrationCompleteKey));
    EXPECT_FALSE(cache.loadedRange(cache.currentMapType())) << "no recent month read";
}

TEST_F(CacheBackfillTest, QueryFailureDuringThePassIsLoggedAndRetriedNextStart) {
    database.db.execute("DROP TABLE subtopics");
    runWorker();
    ASSERT_TRUE(worker.failure().has_value());
    // rfind with position 0 matches at the start only, so this is a prefix test that leaves the
    // database's own error text open.
    EXPECT_EQ(worker.failure()->rfind("Failed to prepare statement:", 0), 0u) << *worker.failure();
    EXPECT_FALSE(worker.isMigrating().get());
    EXPECT_FALSE(defaults.boolValue(CMCacheMigrationWorker::migrationCompleteKey));
    EXPECT_FALSE(cache.loadedRange(cache.currentMapType())) << "no recent month read";
}
