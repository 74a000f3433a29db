/*
 * Tests how download items are written to the downloads table and read back, each test on a
 * MigratedDatabase of its own. Items built by `record` go in through `upsert` and come out through
 * `all`, while raw SQL looks at the stored columns directly or plants rows that `record` would not
 * produce.
 */
#include "Database/DownloadsRepository.h"
#include "DatabaseTestSupport.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::db;
using namespace ombrel::test;

namespace {

// Sets neither finishedAt nor errorMessage, so a test adds just the optional fields it checks.
// Each call draws a new id, so two records with the same name are still two rows.
DownloadItem record(const std::string& name, DownloadItem::State state, double started) {
    DownloadItem item;
    item.id = Uuid::random();
    item.filename = name;
    item.destination = "/home/user/Downloads/" + name;
    item.sourceURL = Url::parse("https://files.example.com/" + name);
    item.totalBytes = 2000;
    item.receivedBytes = 500;
    item.state = state;
    item.startedAt = at(started);
    return item;
}

}  // namespace

TEST(DownloadsRepository, RoundTripsRecordsNewestFirstWithAbsentFieldsAsNull) {
    MigratedDatabase m;
    DownloadsRepository repo(m.db);
    auto bare = record("bare.bin", DownloadItem::State::downloading, 1'700'000'000);
    bare.sourceURL.reset();
    auto done = record("done.pdf", DownloadItem::State::finished, 1'700'000'100);
    done.finishedAt = at(1'700'000'160);
    done.errorMessage = "kept";
    // A fraction of a second and a measured rate are not stored.
    done.startedAt = Date::fromUnixSeconds(1'700'000'100.75);
    done.bytesPerSecond = 1234;
    repo.upsert(bare);
    repo.upsert(done);

    EXPECT_EQ(m.count("SELECT COUNT(*) FROM downloads WHERE source_url IS NULL AND finished_at IS NULL AND "
                      "error_message IS NULL"),
              1);
    // `bare` was written first but started 100 seconds earlier, so it comes second: the order
    // follows the start time, not the insertion.
    const auto all = repo.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].filename, "done.pdf");
    EXPECT_EQ(all[0].startedAt, at(1'700'000'100));
    EXPECT_EQ(all[0].bytesPerSecond, 0);
    EXPECT_EQ(all[0].finishedAt, at(1'700'000'160));
    EXPECT_EQ(all[0].errorMessage, "kept");
    EXPECT_EQ(all[0].destination, done.destination);
    EXPECT_EQ(all[1], bare);
}

TEST(DownloadsRepository, UpsertReplacesTheRowAndClearInactiveKeepsOnlyRunningOnes) {
    MigratedDatabase m;
    DownloadsRepository repo(m.db);
    auto running = record("a", DownloadItem::State::downloading, 1'700'000'000);
    repo.upsert(running);
    running.receivedBytes = 2000;
    running.filename = "a2";
    repo.upsert(running);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM downloads"), 1);
    EXPECT_EQ(repo.all().front().filename, "a2");

    // Three new ids make three more rows, four in all, and clearInactive has to drop each of the
    // three ended states.
    for (const auto state : {DownloadItem::State::finished, DownloadItem::State::failed, DownloadItem::State::cancelled})
        repo.upsert(record("ended", state, 1'700'000'010));
    repo.clearInactive();
    const auto left = repo.all();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, running.id);
    repo.remove(running.id);
    EXPECT_TRUE(repo.all().empty());
}

TEST(DownloadsRepository, RowsThatDoNotMakeARecordAreSkipped) {
    MigratedDatabase m;
    DownloadsRepository repo(m.db);
    repo.upsert(record("good", DownloadItem::State::finished, 1'700'000'000));
    // One unreadable column per row: the id, then the state, then the start time. Each costs its
    // own row only, and `all` still returns the good one.
    m.db.execute("INSERT INTO downloads (id, filename, destination_path, state, started_at) VALUES "
                 "('not-a-uuid', 'x', '/x', 'finished', '2026-01-01T00:00:00Z'),"
                 "('8F1C0000-0000-4000-8000-000000000001', 'y', '/y', 'paused', '2026-01-01T00:00:00Z'),"
                 "('8F1C0000-0000-4000-8000-000000000002', 'z', '/z', 'finished', 'yesterday')");
    const auto all = repo.all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].filename, "good");
}
