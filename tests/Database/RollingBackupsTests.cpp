// Copies of the map's file, one a day, the last seven, each checked sound before it is
// kept; and what start-up does with a damaged file: it is set aside, kept as it was, a
// new file takes the session, and the newest sound copy is offered, restored at the
// next start when the user asks.

#include "Database/BranchRepository.h"
#include "Database/DamagedDatabaseFile.h"
#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Database/DatabaseMigrator.h"
#include "Database/RollingBackups.h"
#include "DatabaseTestSupport.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"
#include "Support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include <atomic>
#include <map>
#include <thread>
#include <optional>
#include <string>
#include <vector>

using namespace ombrel;
using namespace ombrel::db;
namespace fs = std::filesystem;

namespace {

class RollingBackupsTest : public ::testing::Test {
protected:
    void SetUp() override { platform::DataFolders::overrideForTesting(folder(), dir / "config"); }
    void TearDown() override { platform::DataFolders::overrideForTesting({}, {}); }

    fs::path folder() const { return dir.path() / "data"; }
    fs::path file() const { return folder() / "ombrel.db"; }
    fs::path backups() const { return folder() / "backups"; }

    /// The map's file at the current schema holding `pages` topic rows, closed.
    void writeMap(int topics) {
        DatabaseManager db(file());
        test::LogCapture quiet;
        db.open();
        DatabaseMigrations::run(db);
        BranchRepository rows(db);
        for (int i = 0; i < topics; ++i) rows.upsert(test::makeBranch("Topic " + std::to_string(i), 1'700'000'000 + i));
        db.execute("PRAGMA wal_checkpoint(TRUNCATE)");
        db.close();
    }
    static std::int64_t topicsIn(const fs::path& path) {
        DatabaseManager db(path);
        test::LogCapture quiet;
        db.open();
        auto s = db.prepare("SELECT COUNT(*) FROM branches");
        return s.step().isRow() ? s.int64(0).value_or(-1) : -1;
    }
    /// Cuts the file to half its size, as a crash or a full disk may.
    void truncateToHalf() const { fs::resize_file(file(), fs::file_size(file()) / 2); }

    /// Runs the start-up on a new connection and gives the notices it posted.
    std::map<std::string, nlohmann::json> start(std::unique_ptr<DatabaseManager>& db) {
        std::map<std::string, nlohmann::json> posted;
        std::vector<platform::ObserverToken> tokens;
        auto& center = platform::NotificationCenter::defaultCenter();
        for (const char* name : {kDatabaseDamagedNotification, kDatabaseRestoredNotification})
            tokens.push_back(center.addObserver(name, [&posted, name](const platform::Notification& n) {
                posted[name] = n.userInfo;
            }));
        db = std::make_unique<DatabaseManager>(file());
        initializeDatabase(*db, defaults, [](std::function<void()> job) { job(); });
        return posted;
    }

    test::TempDir dir;
    platform::DefaultsStore defaults{dir / "config/defaults.json"};
    Date day0 = Date::fromUnixSeconds(1'800'000'000);
};

}  // namespace

// One copy a day, the newest seven kept; each a whole database with the map's rows; the
// copies of the legacy graph beside them are not touched.
TEST_F(RollingBackupsTest, OneSoundCopyADayAndTheLastSevenKept) {
    writeMap(3);
    test::write(backups() / "mindmap_backup_20200101_000000.json", "{}");
    RollingBackups rolling(file(), backups());
    ASSERT_TRUE(rolling.makeIfDue(day0));
    EXPECT_FALSE(rolling.makeIfDue(day0.addingSeconds(3600))) << "not due within the day";
    for (int day = 1; day <= 9; ++day) ASSERT_TRUE(rolling.makeIfDue(day0.addingSeconds(day * 86400.0 + 60)));
    const auto kept = rolling.list();
    ASSERT_EQ(kept.size(), RollingBackups::kKept);
    EXPECT_EQ(kept.front().made, day0.addingSeconds(9 * 86400.0 + 60));
    EXPECT_EQ(kept.back().made, day0.addingSeconds(3 * 86400.0 + 60));
    for (const auto& backup : kept) {
        EXPECT_TRUE(RollingBackups::isSound(backup.file));
        EXPECT_EQ(topicsIn(backup.file), 3);
        EXPECT_EQ(test::modeOf(backup.file) & 077, 0u) << "the user's only";
    }
    EXPECT_TRUE(fs::exists(backups() / "mindmap_backup_20200101_000000.json"));
    // Each copy is one file, whole: nothing partial and no journal beside it.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(backups())) {
        ++files;
        EXPECT_EQ(entry.path().extension() == ".partial", false) << entry.path();
    }
    EXPECT_EQ(files, RollingBackups::kKept + 1);
}

// A copy is made while the program goes on writing to the file: it is one read of the
// file as it stood, not one started again after each write.
TEST_F(RollingBackupsTest, ACopyIsMadeWhileTheFileIsWrittenTo) {
    writeMap(3);
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &writer), SQLITE_OK);
    sqlite3_busy_timeout(writer, 5000);
    ASSERT_EQ(sqlite3_exec(writer,
                           "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; CREATE TABLE filler(b BLOB);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                           "INSERT INTO filler SELECT randomblob(4000) FROM n",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Writes one small row after another until the copy is made (or many thousands later).
    constexpr int kMostWrites = 20000;
    std::atomic<bool> copyDone = false;
    std::atomic<int> writes = 0;
    std::thread writing([&] {
        while (!copyDone && writes < kMostWrites) {
            sqlite3_exec(writer, "INSERT INTO filler VALUES (randomblob(16))", nullptr, nullptr, nullptr);
            ++writes;
        }
    });
    while (writes == 0) std::this_thread::yield();
    const auto copy = RollingBackups(file(), backups()).make(day0);
    copyDone = true;
    const int writesWhileCopying = writes;
    writing.join();
    sqlite3_close(writer);
    ASSERT_TRUE(copy);
    EXPECT_LT(writesWhileCopying, kMostWrites) << "the copy waited for the writes to stop";
    EXPECT_EQ(topicsIn(copy->file), 3);
}

// A damaged file is never copied over the good copies.
TEST_F(RollingBackupsTest, ADamagedFileIsNotCopied) {
    writeMap(2000);
    RollingBackups rolling(file(), backups());
    ASSERT_TRUE(rolling.make(day0));
    truncateToHalf();
    EXPECT_FALSE(rolling.make(day0.addingSeconds(86400 * 2)));
    ASSERT_EQ(rolling.list().size(), 1u);
    EXPECT_EQ(rolling.newestSound()->made, day0);
}

// At start-up a damaged file (cut short, or no database at all) is set aside as it was,
// a new file takes what is browsed from now on, and the newest sound copy, when there is
// one, is named for the user to restore.
TEST_F(RollingBackupsTest, ADamagedFileIsKeptAsideAndTheSessionGoesToANewFile) {
    const struct {
        const char* name;
        bool withBackup;
        bool notADatabase;
    } cases[] = {
        {"cut short, a backup", true, false},
        {"cut short, no backup", false, false},
        {"not a database", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        writeMap(2000);
        if (c.withBackup) ASSERT_TRUE(RollingBackups(file(), backups()).make(day0));
        if (c.notADatabase) test::write(file(), std::string(8192, 'x'));
        else truncateToHalf();
        const auto damagedBytes = *platform::readFile(file());

        std::unique_ptr<DatabaseManager> db;
        test::LogCapture log;
        const auto posted = start(db);
        ASSERT_TRUE(posted.count(kDatabaseDamagedNotification));
        const auto& info = posted.at(kDatabaseDamagedNotification);
        const fs::path keptAs = info.at("keptAs").get<std::string>();
        EXPECT_EQ(keptAs.parent_path(), folder());
        EXPECT_NE(keptAs.filename().string().find("ombrel.damaged-"), std::string::npos) << keptAs;
        EXPECT_EQ(*platform::readFile(keptAs), damagedBytes) << "kept as it was";
        EXPECT_EQ(info.contains("backup"), c.withBackup);
        // The session is saved: the new file is open, current and written to.
        ASSERT_TRUE(db->isOpen());
        EXPECT_FALSE(db->graphWriteBlock());
        BranchRepository(*db).upsert(test::makeBranch("Browsed now", 1'800'000'000));
        db->close();
        EXPECT_EQ(topicsIn(file()), 1);
    }
}

// The copy the user chose takes the file's place at the next start; the file used until
// then is kept; a mark naming no copy of the program's own changes nothing.
TEST_F(RollingBackupsTest, TheChosenCopyIsRestoredAtTheNextStart) {
    writeMap(5);
    const auto backup = RollingBackups(file(), backups()).make(day0);
    ASSERT_TRUE(backup);
    writeMap(0);
    fs::remove(file());
    writeMap(1);  // the session after the damage: one topic
    ASSERT_TRUE(damaged_file::markForRestore(file(), backup->file));
    std::unique_ptr<DatabaseManager> db;
    const auto posted = start(db);
    ASSERT_TRUE(posted.count(kDatabaseRestoredNotification));
    db->close();
    EXPECT_EQ(topicsIn(file()), 5);
    const fs::path keptAs = posted.at(kDatabaseRestoredNotification).at("keptAs").get<std::string>();
    EXPECT_EQ(topicsIn(keptAs), 1) << "the file used until then is kept";

    test::write(dir / "elsewhere.db", "not ours");
    ASSERT_TRUE(damaged_file::markForRestore(file(), dir / "elsewhere.db"));
    const auto again = start(db);
    EXPECT_FALSE(again.count(kDatabaseRestoredNotification));
    db->close();
    EXPECT_EQ(topicsIn(file()), 5);
}

// A file shorter than its header says is damaged, unless a journal beside it still holds
// the write it was cut short in (SQLite finishes that write as the file opens).
TEST_F(RollingBackupsTest, AShortFileIsDamagedUnlessAJournalFinishesIt) {
    writeMap(2000);
    EXPECT_FALSE(damaged_file::looksTruncated(file()));
    truncateToHalf();
    EXPECT_TRUE(damaged_file::looksTruncated(file()));
    for (const char* suffix : {"-wal", "-journal"}) {
        SCOPED_TRACE(suffix);
        const fs::path journal = file().string() + suffix;
        test::write(journal, std::string(4096, '\1'));
        EXPECT_FALSE(damaged_file::looksTruncated(file()));
        fs::remove(journal);
    }
    test::write(file().string() + "-shm", std::string(32768, '\0'));
    EXPECT_TRUE(damaged_file::looksTruncated(file())) << "the shared-memory index holds no pages";
}
