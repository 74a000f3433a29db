/*
 * Exercises a position cache that keeps entries in memory in front of the cm_position_cache table.
 * A lookup missing from memory returns nothing at once, is read in the background and is announced
 * when it arrives; a store enters memory immediately and reaches the table later. Tests therefore
 * act, settle both threads, then look again, using a repository on the same database to prepare or
 * inspect rows. Ages are measured against a clock the fixture controls, which decides what
 * eviction may remove and which dates a prefetch covers.
 */
#include "Services/CMPositionCacheService.h"

#include "Database/CMPositionCacheRepository.h"
#include "Database/TestGraphDatabase.h"
#include "Support/HeldDatabaseLock.h"
#include "Support/LogCapture.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace ombrel;
using namespace ombrel::db;
using ombrel::test::LogCapture;

namespace {

constexpr double kDay = 86400.0;
constexpr double kStart = 1.8e9;

class PositionCacheServiceTest : public ombrel::test::MainSchedulerTest {
protected:
    void SetUp() override {
        MainSchedulerTest::SetUp();
        // The provider captures the fixture, so TearDown has to remove it before the fixture is
        // destroyed.
        Date::setNowProviderForTesting([this] { return Date::fromUnixSeconds(clock.load()); });
    }
    // The order matters: settle needs a live service, and the service goes while the test clock
    // and the scheduler are still in place, so late background work does not meet a missing one.
    void TearDown() override {
        settle();
        service.reset();
        Date::setNowProviderForTesting({});
        MainSchedulerTest::TearDown();
    }

    /// Runs background work and what it posts to the main thread until both are quiet.
    void settle() {
        for (int round = 0; round < 20; ++round) {
            service->waitForBackgroundWork();
            if (scheduler.runUntilIdle() == 0) return;
        }
    }

    // Ages count from the current value of the clock, so the same call gives a later date after
    // tick().
    Date daysAgo(double days) const { return Date::fromUnixSeconds(clock.load() - days * kDay); }
    // Moves time by one second so that successive stores and lookups get distinct access times,
    // which the eviction order depends on.
    void tick() { clock = clock.load() + 1.0; }

    static PositionMap one(const Uuid& id, double x) { return {{id, {x, x}}}; }

    // The three maps share the value x but use different ids, so a mix-up between subtopics, pages
    // and topic boxes shows in a comparison.
    void store(std::int64_t hash, const Date& validAt, double x = 1.0,
               MindmapLayoutType type = MindmapLayoutType::compact) {
        service->storePositions(one(a, x), one(b, x), one(c, x), hash, type, validAt, {640, 480});
    }

    // Atomic because the date provider can be called from the service's background thread while
    // the test moves the time.
    std::atomic<double> clock{kStart};
    ombrel::test::TestGraphDatabase database;
    CMPositionCacheRepository repo{database.db};
    std::unique_ptr<CMPositionCacheService> service = std::make_unique<CMPositionCacheService>(database.db);
    Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    LogCapture log;
};

}  // namespace

TEST_F(PositionCacheServiceTest, TableHitEntersMemoryAndIsServedFromThereAfter) {
    repo.upsert(5, MindmapLayoutType::radial, one(a, 1), one(b, 2), one(c, 3), daysAgo(3), daysAgo(2), {100, 50});
    int arrivals = 0;
    service->positionsArrived().connect([&] { ++arrivals; });
    EXPECT_FALSE(service->getPositions(5, MindmapLayoutType::compact));
    settle();
    EXPECT_FALSE(service->getPositions(5, MindmapLayoutType::compact)) << "no row for that layout";
    // A lookup that finds no row leaves no empty entry behind and sends no arrival signal.
    EXPECT_EQ(service->memoryEntryCount(), 0u);
    EXPECT_EQ(arrivals, 0);

    // A miss is read in the background and announced once it is in memory.
    EXPECT_FALSE(service->getPositions(5, MindmapLayoutType::radial));
    settle();
    EXPECT_EQ(arrivals, 1);
    const auto first = service->getPositions(5, MindmapLayoutType::radial);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->subtopicPositions, one(a, 1));
    EXPECT_EQ(first->pagePositions, one(b, 2));
    EXPECT_EQ(first->topicBoxPositions, one(c, 3));
    EXPECT_EQ(first->canvasSize, (Size{100, 50}));
    EXPECT_EQ(service->memoryEntryCount(), 1u);

    // With the table emptied, the next answer can come from memory alone.
    database.db.execute("DELETE FROM cm_position_cache");
    const auto second = service->getPositions(5, MindmapLayoutType::radial);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->subtopicPositions, one(a, 1));
}

TEST_F(PositionCacheServiceTest, MalformedRowOrClosedDatabaseGivesNothingAndALogLine) {
    // The subtopic positions are a JSON array where an object is expected, while the page
    // positions are a valid empty object. The insert names no layout, yet the lookup for compact
    // reaches the row, as the log line shows.
    database.db.execute(
        "INSERT INTO cm_position_cache (structure_hash, first_touched, last_touched, subtopic_positions,"
        " page_positions, canvas_width, canvas_height, computed_at) VALUES (9, '2025-01-01T00:00:00Z',"
        " '2025-01-01T00:00:00Z', '[]', '{}', 1, 1, '2025-01-01T00:00:00Z')");
    EXPECT_FALSE(service->getPositions(9, MindmapLayoutType::compact));
    settle();
    EXPECT_FALSE(service->getPositions(9, MindmapLayoutType::compact));
    EXPECT_TRUE(log.contains(
        "⚠️ CMPositionCacheService: Failed to load from DB: Failed to execute SQL: Invalid positions blob format"));

    // With the database closed neither the read nor the write can succeed, so the entry found at
    // the end comes from the store call itself.
    database.db.close();
    EXPECT_FALSE(service->getPositions(1, MindmapLayoutType::compact));
    store(1, daysAgo(0));
    settle();
    EXPECT_TRUE(service->getPositions(1, MindmapLayoutType::compact));  // the memory entry stays
}

TEST_F(PositionCacheServiceTest, StoringAgainKeepsThePositionsAndWidensTheStoredSpan) {
    store(3, daysAgo(5), 1.0);
    store(3, daysAgo(1), 2.0);
    store(3, daysAgo(9), 3.0);  // earlier than both: memory unchanged, stored span widens
    settle();

    const auto memory = service->getPositions(3, MindmapLayoutType::compact);
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->subtopicPositions, one(a, 1.0));

    const auto row = repo.findByHash(3, MindmapLayoutType::compact);
    ASSERT_TRUE(row);
    // Validity dates 5, 1 and 9 days back give a span from 9 to 1. Comparing ISO text ignores any
    // fraction of a second that the text does not carry.
    EXPECT_EQ(row->firstTouched.toIso8601(), daysAgo(9).toIso8601());
    EXPECT_EQ(row->lastTouched.toIso8601(), daysAgo(1).toIso8601());
    EXPECT_EQ(row->subtopicPositions, one(a, 1.0));
    EXPECT_EQ(row->topicBoxPositions, one(c, 3.0));  // the last store's topic boxes
    EXPECT_EQ(repo.count(), 1);
}

TEST_F(PositionCacheServiceTest, EvictionSparesTheRecentWindow) {
    // This is one entry above the 500 that the next test settles at, but at two days old none may
    // be evicted, so memory goes over the limit.
    for (int i = 0; i < 501; ++i) store(i, daysAgo(2));
    EXPECT_EQ(service->memoryEntryCount(), 501u);
}

TEST_F(PositionCacheServiceTest, EvictionRemovesTheLeastRecentlyAccessedOldEntries) {
    for (int i = 0; i < 600; ++i) {
        tick();
        store(i, daysAgo(40));
    }
    for (int i = 600; i < 700; ++i) {
        tick();
        store(i, daysAgo(1));
    }
    // Of 700 stores the 200 oldest accesses are gone, hashes 0 to 199. What stays is 200 to 599
    // from the old group and 600 to 699 from the recent one.
    EXPECT_EQ(service->memoryEntryCount(), 500u);
    // Touch an old entry; the next eviction passes it over for a less recently used one.
    tick();
    ASSERT_TRUE(service->getPositions(200, MindmapLayoutType::compact));
    tick();
    // This makes 501 entries, so one must go. Hash 200 was just read, which leaves 201 as the old
    // entry with the earliest access; 202 stays because one removal is enough.
    store(700, daysAgo(1));
    // Queued writes must reach the table before it is emptied, or they would put rows back
    // afterwards.
    settle();
    database.db.execute("DELETE FROM cm_position_cache");  // from here on only memory answers
    EXPECT_TRUE(service->getPositions(200, MindmapLayoutType::compact));
    EXPECT_FALSE(service->getPositions(201, MindmapLayoutType::compact));
    EXPECT_FALSE(service->getPositions(199, MindmapLayoutType::compact));
    EXPECT_TRUE(service->getPositions(202, MindmapLayoutType::compact));
}

TEST_F(PositionCacheServiceTest, PrefetchEvictsOnceForAllRowsLoaded) {
    database.db.transaction([&] {
        for (int i = 0; i < 510; ++i) {
            const Date when = i < 3 ? daysAgo(40) : daysAgo(10);
            repo.upsert(i, MindmapLayoutType::compact, one(a, i), {}, {}, when, when, {1, 1});
        }
    });
    service->onTimelineNavigated(daysAgo(40));
    settle();
    // All 510 rows are loaded, 10 above the limit, but only the three that are 40 days old may be
    // evicted. The other 507 lie in the recent window and stay.
    EXPECT_EQ(service->memoryEntryCount(), 507u);
    EXPECT_EQ(service->cacheStats().get().dbEntries, 510);
    EXPECT_EQ(service->cacheStats().get().memoryEntries, 507);
}

TEST_F(PositionCacheServiceTest, TimelineNavigationPrefetchesOnlyOutsideTheLoadedInterval) {
    std::vector<bool> loading;
    service->isLoading().changed().connect([&](const bool& value) { loading.push_back(value); });

    const Date twoYearsBack = daysAgo(730);
    service->onTimelineNavigated(twoYearsBack);
    settle();
    const auto range = service->loadedRange(MindmapLayoutType::compact);
    ASSERT_TRUE(range);
    // The interval runs from 15 days before the visited date up to now, so it is 745 days long and
    // not just a window around that date.
    EXPECT_EQ(range->start, CMPositionCacheService::addingDays(twoYearsBack, -15));
    EXPECT_EQ(range->end, daysAgo(0));
    EXPECT_EQ(loading, (std::vector<bool>{true, false}));
    EXPECT_EQ(service->memoryEntryCount(), 0u) << "nothing stored to fetch";

    // Both dates lie inside the loaded interval, which counts as loaded even though it held no
    // rows; the loading signal must stay silent.
    service->onTimelineNavigated(daysAgo(365));  // inside: nothing starts
    service->onTimelineNavigated(daysAgo(0));
    settle();
    EXPECT_EQ(loading, (std::vector<bool>{true, false}));

    // Another layout has its own interval; the old one stays.
    service->setCurrentMapType(MindmapLayoutType::radial);
    service->onTimelineNavigated(daysAgo(10));
    settle();
    EXPECT_EQ(loading, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(service->loadedRange(MindmapLayoutType::compact), range);
    const auto radial = service->loadedRange(MindmapLayoutType::radial);
    ASSERT_TRUE(radial);
    // A visit 10 days back asks for 25 days ago to 5 days ahead. The start is widened to the
    // recent month's 30 days, while the end stays 5 days past now.
    EXPECT_EQ(radial->start, CMPositionCacheService::addingDays(daysAgo(0), -30));
    EXPECT_EQ(radial->end, CMPositionCacheService::addingDays(daysAgo(10), 15));
}

TEST_F(PositionCacheServiceTest, PrefetchKeepsMemoryEntriesButTheRecentMonthReplacesThem) {
    store(4, daysAgo(2), 1.0);
    settle();
    // The row is changed behind the service's back, so memory says 1 and the table says 8; the
    // value returned tells which one won. The settle above makes sure there is a row to change.
    database.db.execute("UPDATE cm_position_cache SET subtopic_positions = '{\"" + a.toString() + "\":[8,8]}'");

    service->onTimelineNavigated(daysAgo(2));
    settle();
    EXPECT_EQ(service->getPositions(4, MindmapLayoutType::compact)->subtopicPositions, one(a, 1.0));

    service->preloadRecentMonth();
    settle();
    EXPECT_EQ(service->getPositions(4, MindmapLayoutType::compact)->subtopicPositions, one(a, 8.0));
    const auto stats = service->cacheStats().get();
    // After the preload the interval is exactly the last 30 days, ending now, with no days ahead
    // as in the radial case above.
    EXPECT_EQ(stats.dbEntries, 1);
    EXPECT_EQ(stats.loadedRanges.at(MindmapLayoutType::compact),
              (DateInterval{CMPositionCacheService::addingDays(daysAgo(0), -30), daysAgo(0)}));
}

TEST_F(PositionCacheServiceTest, AddingDaysFollowsTheCalendar) {
    const Date noon = *Date::parseIso8601("2025-03-15T12:00:00Z");
    EXPECT_EQ(CMPositionCacheService::addingDays(noon, 0), noon);
    // Thirty days back from 15 March is 13 February. If local clocks change in between, the same
    // time of day is an hour off 30 * 86400 seconds, hence the tolerance of 3600.
    EXPECT_NEAR(CMPositionCacheService::addingDays(noon, -30).secondsSince(noon), -30 * kDay, 3600.0);
    EXPECT_EQ(CMPositionCacheService::addingDays(CMPositionCacheService::addingDays(noon, 45), -45), noon);
}

// The current layout follows the user's layout setting: its value when the service
// is made, then every change.
TEST_F(PositionCacheServiceTest, CurrentLayoutFollowsTheLayoutSetting) {
    // Declared before the service that connects to it, so the setting outlives that service even
    // if the test leaves early.
    platform::Observable<MindmapLayoutType> setting{MindmapLayoutType::radial};
    auto following = std::make_unique<CMPositionCacheService>(database.db, &setting);
    EXPECT_EQ(following->currentMapType(), MindmapLayoutType::radial);
    for (const auto type : kAllMindmapLayoutTypes) {
        setting = type;
        EXPECT_EQ(following->currentMapType(), type);
    }
    following->waitForBackgroundWork();
    following.reset();
    setting = MindmapLayoutType::radial;  // no longer connected: nothing to reach
}


// Another program holds the file so that it cannot be read or written: the main thread
// asks for a miss and stores positions without meeting the lock (the guard on), and once
// the lock goes the miss is answered and the refused row is written.
TEST_F(PositionCacheServiceTest, WhileAnotherProgramHoldsTheFileTheMainThreadNeverWaitsAndNothingIsLost) {
    repo.upsert(7, MindmapLayoutType::compact, one(a, 7), one(b, 7), one(c, 7), daysAgo(3), daysAgo(2), {100, 50});
    // Our own connection is closed first so that the other holder can take the lock, then reopened
    // against the locked file.
    database.db.close();
    ombrel::test::HeldDatabaseLock other(database.dir / "ombrel.db");
    ASSERT_TRUE(other.held());
    database.db.setBusyTimeoutForTesting(50);  // the service's thread waits a short while per try
    database.db.open();
    database.db.guardMainThread(true);
    // Taken after the reopening, so that waits met while opening are not charged to the lookups
    // and stores below.
    const auto lockWaitsBefore = database.db.mainThreadLockWaits();
    int arrivals = 0;
    service->positionsArrived().connect([&] { ++arrivals; });

    EXPECT_FALSE(service->getPositions(7, MindmapLayoutType::compact));
    store(8, daysAgo(0), 8.0);
    // Waits for the background thread alone, so the refused row is counted before any main-thread
    // task runs.
    service->waitForBackgroundWork();
    EXPECT_EQ(service->unpersistedCount(), 1u) << "the locked file refused the row";
    scheduler.runUntilIdle();
    EXPECT_EQ(database.db.mainThreadLockWaits(), lockWaitsBefore) << "the main thread met the lock";
    EXPECT_EQ(database.db.mainThreadStatements(), 0u) << "SQL ran on the main thread";
    EXPECT_TRUE(database.db.lockedByAnotherProgram());
    // A read refused by the lock must not pass for a missing row: the request stays open and is
    // answered after a retry.
    EXPECT_EQ(arrivals, 0);

    other.release();
    // Releasing the lock does not wake the service; its retry is timed on the scheduler's clock,
    // which has to be moved by hand.
    scheduler.advance(CMPositionCacheService::kLockedRetrySeconds);
    settle();
    EXPECT_EQ(arrivals, 1);
    const auto answered = service->getPositions(7, MindmapLayoutType::compact);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->subtopicPositions, one(a, 7));
    // The guard comes off before findByHash, which runs its SQL on this main thread.
    database.db.guardMainThread(false);
    EXPECT_EQ(service->unpersistedCount(), 0u);
    const auto written = repo.findByHash(8, MindmapLayoutType::compact);
    ASSERT_TRUE(written) << "the row refused while locked is written once the lock goes";
    EXPECT_EQ(written->subtopicPositions, one(a, 8.0));
    EXPECT_FALSE(database.db.lockedByAnotherProgram()) << "the write tells the lock went";
}
