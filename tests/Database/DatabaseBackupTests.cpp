/*
 * Exercises the backup of the legacy graph, whose text is copied from the defaults store into
 * files in the backups folder before migration. The tests cover which file names count as backups,
 * what is written, which files pruning removes, and how the copy is compared with the database.
 * The data folders are a process-wide setting, so the fixture redirects them into its own
 * directory and resets them afterwards.
 */
#include "Database/BranchRepository.h"
#include "Database/DatabaseBackup.h"
#include "DatabaseTestSupport.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ombrel;
using namespace ombrel::db;
using namespace ombrel::test;
namespace fs = std::filesystem;

namespace {

struct BackupFixture : MigratedDatabase {
    platform::DefaultsStore defaults{dir / "defaults.json"};
    DatabaseBackup backup{db, defaults};
    BackupFixture() { platform::DataFolders::overrideForTesting(dir / "support", dir / "config"); }
    // Empty paths clear the override, so later tests do not keep pointing into this fixture's
    // directory.
    ~BackupFixture() { platform::DataFolders::overrideForTesting({}, {}); }

    // A missing folder counts as no files, which holds before the first backup. Directory
    // iteration has no fixed order, hence the sort.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        if (!fs::exists(dir / "support/backups")) return names;
        for (const auto& e : fs::directory_iterator(dir / "support/backups")) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The time is set after the write, since writing would stamp the file with the current time.
    void touch(const std::string& name, int minutesAgo) {
        const auto path = dir / "support/backups" / name;
        platform::writeFileAtomically(path, "{}");
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
    }
};

}  // namespace

TEST(DatabaseBackup, RecognisesOnlyItsOwnFileNames) {
    struct Case {
        const char* name;
        bool backup;
    } cases[] = {
        {"mindmap_backup.json", true},          {"mindmap_backup_20250101_120000.json", true},
        {"mindmap_backup_2025010_120000.json", false}, {"mindmap_backup_20250101_12000x.json", false},
        {"mindmap_backup_notes.json", false},   {"my_notes.txt", false},
        {"mindmap_backup_20250101_120000.json.bak", false}, {".mindmap_backup.json", false},
    };
    for (const auto& c : cases) EXPECT_EQ(DatabaseBackup::isBackupFileName(c.name), c.backup) << c.name;
}

TEST(DatabaseBackup, WritesTwoIdenticalCopiesOfTheLegacyBytes) {
    BackupFixture f;
    LogCapture log;
    // Having no legacy graph to copy counts as success and writes nothing, while text that is not
    // JSON returns false and also writes nothing.
    EXPECT_TRUE(f.backup.createBackupBeforeMigration());
    EXPECT_TRUE(f.files().empty());

    f.defaults.set(GraphSnapshot::kLegacyGraphKey, "not json");
    EXPECT_FALSE(f.backup.createBackupBeforeMigration());
    EXPECT_TRUE(f.files().empty());

    GraphSnapshot graph;
    graph.branches = {makeBranch("T", 1'600'000'000)};
    // Indented on purpose: a copy that was parsed and written again in compact form would differ
    // from these bytes.
    const std::string bytes = graph.toLegacyJson().dump(2);
    f.defaults.set(GraphSnapshot::kLegacyGraphKey, bytes);
    EXPECT_TRUE(f.backup.createBackupBeforeMigration());
    const auto names = f.files();
    ASSERT_EQ(names.size(), 2u);
    // A dot sorts before an underscore, so the fixed name comes first and the dated copy second.
    EXPECT_EQ(names[0], "mindmap_backup.json");
    EXPECT_TRUE(DatabaseBackup::isBackupFileName(names[1]));
    EXPECT_EQ(platform::readFile(f.dir / "support/backups" / names[0]), bytes);
    EXPECT_EQ(platform::readFile(f.dir / "support/backups" / names[1]), bytes);
}

TEST(DatabaseBackup, PruningKeepsTheNewestAndNeverTouchesOtherFiles) {
    BackupFixture f;
    fs::create_directories(f.dir / "support/backups");
    f.touch("mindmap_backup.json", 0);
    // File times run against the dates in the names: 20250101 is 10 minutes old and 20250107 is
    // 70. Pruning by name would keep the wrong ones.
    for (int i = 1; i <= 7; ++i) f.touch("mindmap_backup_2025010" + std::to_string(i) + "_120000.json", i * 10);
    // These three are older than all the backups, so a cleanup that went by age without checking
    // names would delete them first.
    f.touch("my_notes.txt", 1000);
    f.touch("mindmap_backup_important.json", 1000);
    f.touch("export_2020.json", 1000);
    LogCapture log;
    f.backup.cleanupOldBackups(5);
    // The limit of 5 includes the fixed name: it stays with the copies aged 10 to 40 minutes, and
    // those aged 50, 60 and 70 go.
    EXPECT_EQ(f.files(), (std::vector<std::string>{"export_2020.json", "mindmap_backup.json",
                                                   "mindmap_backup_20250101_120000.json",
                                                   "mindmap_backup_20250102_120000.json",
                                                   "mindmap_backup_20250103_120000.json",
                                                   "mindmap_backup_20250104_120000.json",
                                                   "mindmap_backup_important.json", "my_notes.txt"}));
}

TEST(DatabaseBackup, VerificationComparesCountsWithTheLatestCopy) {
    BackupFixture f;
    LogCapture quiet;
    EXPECT_EQ(f.backup.verifySQLiteMatchesBackup().details, "Cannot read backup");

    GraphSnapshot graph;
    auto closed = makeBranch("Closed", 1'600'000'000);
    // The closed topic counts on both sides, which is why the message below says 1 branches.
    closed.deletedAt = at(1'600'000'500);
    graph.branches = {closed};
    f.defaults.set(GraphSnapshot::kLegacyGraphKey, graph.toLegacyJson().dump());
    ASSERT_TRUE(f.backup.createBackupBeforeMigration());
    BranchRepository(f.db).insert(closed);
    auto ok = f.backup.verifySQLiteMatchesBackup();
    EXPECT_TRUE(ok.matches);
    EXPECT_EQ(ok.details, "Verified: 1 branches, 0 siteNodes, 0 pages");

    f.db.execute("INSERT INTO maps (name, created_at, last_accessed_at) VALUES ('Other', 'x', 'x')");
    // Stored after the backup was taken, so the database holds 2 branches while the copy still has
    // 1.
    BranchRepository(f.db).insert(makeBranch("Elsewhere", 1'600'001'000, 2));
    auto mismatch = f.backup.verifySQLiteMatchesBackup();
    EXPECT_FALSE(mismatch.matches);
    EXPECT_EQ(mismatch.details, "Branch count mismatch: DB=2, Backup=1");
}
