/*
 * Drives DownloadsManager the way a browser engine would: a download is registered, progress and
 * end events are reported against it, and the resulting records are read back from the manager's
 * list. RecordingDownload stands for the engine's side and counts how often it is asked to cancel.
 * Time comes from the fixture's manual scheduler, so transfer rates are exact. The last two tests
 * attach a database and open a second manager on it to act out a restart; there the store's work
 * and then the scheduler's queue must be drained before the list or the table is read.
 */
#include "Services/Downloads/DownloadsManager.h"

#include "../../Database/DatabaseTestSupport.h"
#include "Database/DownloadsRepository.h"
#include "Support/DownloadDoubles.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

using State = DownloadItem::State;

class DownloadsManagerTest : public MainSchedulerTest {
protected:
    // Returns a copy of the record. An unknown id marks the test as failed but does not stop it,
    // and the caller goes on with an empty item.
    DownloadItem item(const Uuid& id) {
        for (const auto& record : manager.items.get())
            if (record.id == id) return record;
        ADD_FAILURE() << "no record";
        return {};
    }
    // An expected size of 0 registers a download whose size is not known.
    Uuid start(RecordingDownload& download, std::int64_t expected = 0) {
        return manager.registerDownload(download, "big.iso", "/tmp/big.iso",
                                        Url::parse("https://files.example/big.iso"), expected);
    }
    DownloadsManager manager;
};

TEST_F(DownloadsManagerTest, RateIsMeasuredOverQuarterSecondWindowsAndSmoothedOnTheManualClock) {
    RecordingDownload download;
    const Uuid id = start(download, 10'000'000);
    struct Step {
        // Seconds since the previous step, not since the start.
        double after;
        std::int64_t received;
        double rate;
    };
    // The second step gives 1,000,000 bytes / 0.5 s = 2,000,000. The last one measures -500,000
    // bytes / 0.5 s = -1,000,000, and 0.7 × 1,700,000 - 0.3 × 1,000,000 = 890,000.
    const Step steps[] = {
        {0.0, 0, 0},                  // the first report only stores a sample
        {0.5, 1'000'000, 2'000'000},  // the first measurement is taken as it is
        {0.1, 1'200'000, 2'000'000},  // under 0.25 s: neither rate nor sample changes
        {0.4, 1'500'000, 1'700'000},  // 0.7 × 2,000,000 + 0.3 × 1,000,000 over the 0.5 s since
        {0.5, 1'000'000, 890'000},    // fewer bytes: a negative measurement pulls the average down
    };
    for (const auto& step : steps) {
        // The clock moves before the report, so the manager sees the step's time as already
        // elapsed.
        scheduler.advance(step.after);
        manager.updateProgress(download, step.received, -1);
        // The byte count follows each report as given, even within the quarter second where the
        // rate stands still and when the number falls.
        EXPECT_EQ(item(id).receivedBytes, step.received);
        EXPECT_NEAR(item(id).bytesPerSecond, step.rate, 1e-6) << step.received;
    }
    EXPECT_EQ(item(id).totalBytes, 10'000'000) << "a total of -1 keeps the known one";
}

TEST_F(DownloadsManagerTest, EachDownloadEndsInExactlyOneState) {
    struct Case {
        const char* name;
        std::function<void(DownloadsManager&, RecordingDownload&, const Uuid&)> events;
        State state;
        std::optional<std::string> message;
    };
    // The first ending wins. A failure followed by finish stays failed and keeps its message, and
    // a cancel followed by a failure stays cancelled without taking the failure's message. The
    // comma operator runs the events from left to right.
    const Case cases[] = {
        {"finished after failed (the engine's order)",
         [](auto& m, auto& d, auto&) { m.fail(d, "Network lost"), m.finish(d); }, State::failed,
         std::string("Network lost")},
        {"a cancel the engine reports as a failure",
         [](auto& m, auto& d, auto& id) { m.cancel(id), m.fail(d, "cancelled"), m.finish(d); }, State::cancelled,
         std::nullopt},
        {"cancelling a finished download", [](auto& m, auto& d, auto& id) { m.finish(d), m.cancel(id); },
         State::finished, std::nullopt},
        {"the engine stops it itself", [](auto& m, auto& d, auto&) { m.cancelled(d), m.fail(d, "x"); },
         State::cancelled, std::nullopt},
    };
    for (const auto& c : cases) {
        RecordingDownload download;
        const Uuid id = start(download, 100);
        c.events(manager, download, id);
        EXPECT_EQ(item(id).state, c.state) << c.name;
        EXPECT_EQ(item(id).errorMessage, c.message) << c.name;
        // Every way of ending sets the time, including failing and being cancelled.
        EXPECT_TRUE(item(id).finishedAt) << c.name;
    }
    RecordingDownload finished;
    const Uuid id = start(finished, 100);
    // Reports 40 of 100 bytes. The total of 0 does not overwrite the known 100, so finishing can
    // raise the received count to it.
    manager.updateProgress(finished, 40, 0);
    manager.finish(finished);
    EXPECT_EQ(item(id).receivedBytes, 100) << "a finished download with a total has received all of it";
    // Finishing must not ask the engine to cancel.
    EXPECT_EQ(finished.cancels, 0);
}

TEST_F(DownloadsManagerTest, RemovingARunningDownloadStopsItAndLaterReportsChangeNothing) {
    RecordingDownload running;
    RecordingDownload other;
    const Uuid id = start(running, 1000);
    const Uuid otherId = start(other, 1000);
    manager.remove(id);
    EXPECT_EQ(running.cancels, 1);
    // Asserted rather than expected, because front() below needs a non-empty list.
    ASSERT_EQ(manager.items.get().size(), 1u);
    // The engine may still report on a download that was removed. Such reports must neither bring
    // the record back nor touch the other one.
    manager.updateProgress(running, 500, 1000);
    manager.finish(running);
    EXPECT_EQ(manager.items.get().size(), 1u);
    EXPECT_EQ(manager.items.get().front().id, otherId);

    manager.cancel(otherId);
    EXPECT_EQ(other.cancels, 1);
    manager.cancel(otherId);
    EXPECT_EQ(other.cancels, 1) << "a cancelled download is not asked again";
}

TEST_F(DownloadsManagerTest, AggregateCountsOnlyRunningDownloadsWithASize) {
    RecordingDownload sized, unsized, done;
    start(sized, 100'000'000);
    start(unsized, 0);
    start(done, 50);
    manager.updateProgress(sized, 40'000'000, 0);
    manager.updateProgress(unsized, 7'000, 0);
    manager.finish(done);
    // Only the 40,000,000 of 100,000,000 counts. With the 7,000 bytes of unknown size added to the
    // top, the fraction would be 0.40007.
    EXPECT_DOUBLE_EQ(manager.aggregateFraction(), 0.4);
    EXPECT_EQ(manager.activeItems().size(), 2u);
    // Takes out the finished download and leaves the two that are running.
    manager.clearInactive();
    ASSERT_EQ(manager.items.get().size(), 2u);
    EXPECT_EQ(manager.items.get()[0].filename, "big.iso");
    // Twice the expected size is reported, and the fraction stops at 1.
    manager.updateProgress(sized, 200'000'000, 0);
    EXPECT_DOUBLE_EQ(manager.aggregateFraction(), 1.0);
}

TEST_F(DownloadsManagerTest, TheListSurvivesARestartWithRunningDownloadsInterrupted) {
    MigratedDatabase database;
    RecordingDownload running, done, removed;
    Uuid runningId, doneId;
    {
        DownloadsManager first;
        first.openStore(database.db);
        runningId = first.registerDownload(running, "running.bin", "/tmp/running.bin", std::nullopt, 100);
        doneId = first.registerDownload(done, "done.bin", "/tmp/done.bin", std::nullopt, 100);
        const Uuid removedId = first.registerDownload(removed, "removed.bin", "/tmp/removed.bin", std::nullopt, 100);
        first.finish(done);
        first.remove(removedId);
        // The writes must have reached the database before the first manager goes away. The
        // download "running" is left without an end event, as when the program quits in the middle
        // of it.
        first.waitForStore();
        scheduler.runUntilIdle();
    }
    DownloadsManager second;
    second.openStore(database.db);
    // The list comes from the database, so it is read only after both waits.
    second.waitForStore();
    scheduler.runUntilIdle();
    const auto items = second.items.get();
    ASSERT_EQ(items.size(), 2u);
    // Two records are left, so whichever is not the running one must be the finished one. The
    // removed download would fail the id check.
    for (const auto& record : items) {
        if (record.id == runningId) {
            EXPECT_EQ(record.state, State::failed);
            EXPECT_EQ(record.errorMessage, "Interrupted");
        } else {
            EXPECT_EQ(record.id, doneId);
            EXPECT_EQ(record.state, State::finished);
        }
    }
    // The state is corrected in the table too, not just in the list held in memory.
    EXPECT_EQ(database.text("SELECT error_message FROM downloads WHERE state = 'failed'"), "Interrupted");
}

// A file a page made itself (a data: link) downloads like any other and is kept after
// a restart; the address carrying the file itself is not kept as its source.
TEST_F(DownloadsManagerTest, AFileThePageMadeIsListedAndStoredWithoutItsAddress) {
    MigratedDatabase database;
    Uuid id;
    {
        DownloadsManager first;
        first.openStore(database.db);
        // The tick is compared with its value before registration, so its starting number does not
        // matter.
        const int greeted = first.downloadStartedTick.get();
        RecordingDownload download;
        id = first.registerDownload(download, "note.txt", "/tmp/Downloads/note.txt",
                                    Url::parse("data:text/plain;base64,aGVsbG8="), 5);
        first.updateProgress(download, 5, 5);
        first.finish(download);
        EXPECT_EQ(first.downloadStartedTick.get(), greeted + 1);
        ASSERT_FALSE(first.items.get().empty());
        const auto record = first.items.get().front();
        EXPECT_EQ(record.id, id);
        EXPECT_EQ(record.state, State::finished);
        EXPECT_EQ(record.receivedBytes, 5);
        EXPECT_EQ(record.totalBytes, 5);
        // The rest of the record is filled in as usual; only the source address is left empty.
        EXPECT_FALSE(record.sourceURL);
        EXPECT_TRUE(first.activeItems().empty());
        first.waitForStore();
        scheduler.runUntilIdle();
    }
    DownloadsManager second;
    second.openStore(database.db);
    second.waitForStore();
    scheduler.runUntilIdle();
    ASSERT_EQ(second.items.get().size(), 1u);
    EXPECT_EQ(second.items.get()[0].id, id);
    EXPECT_EQ(second.items.get()[0].filename, "note.txt");
    EXPECT_EQ(second.items.get()[0].state, State::finished);
}

}  // namespace
}  // namespace ombrel::test
