// Rows an earlier session left naming rows that are not stored (a page of a missing site
// node, a site node of a missing topic, a topic of a map without a row, a visit naming a
// missing page) are mended once at start-up, on the store's thread, before the map is
// read: by the rules a save mends its own rows with, counted in the log.

#include "Database/DatabaseTestSupport.h"
#include "Database/MindmapStore.h"
#include "Database/NavigationHistoryRepository.h"
#include "Platform/DefaultsStore.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ombrel::db {
namespace {

using test::LogCapture;
using test::makeBranch;
using test::makeNode;
using test::makePage;

class MindmapStoreStoredRows : public ::testing::Test {
protected:
    void SetUp() override { platform::DefaultsStore::setStandardForTesting(&defaults); }
    void TearDown() override { platform::DefaultsStore::setStandardForTesting(nullptr); }

    /// Points the `column` of the row `id` of `table` at a row that is not stored, with
    /// the checks off, as a file written before every save mended its rows could hold.
    void dangle(const std::string& table, const std::string& column, const Uuid& id, const std::string& missing) {
        file.db.execute("PRAGMA foreign_keys=OFF");
        auto update = file.db.prepare("UPDATE " + table + " SET " + column + " = ? WHERE id = ?");
        update.bind(missing).bind(id);
        update.stepWrite();
        file.db.execute("PRAGMA foreign_keys=ON");
    }

    /// The start-up's read of the map, on the store's thread.
    MindmapStoredMap startUp() {
        MindmapStore store(file.db);
        MindmapStoredMap read;
        store.runInBackground([&] { read = store.readStoredMap(true); });
        store.waitUntilIdle();
        return read;
    }

    test::MigratedDatabase file;
    platform::DefaultsStore defaults{file.dir / "defaults.json"};
};

TEST_F(MindmapStoreStoredRows, RowsNamingMissingRowsAreMendedOnceAtStartUpBeforeTheRead) {
    Branch kept = makeBranch("Kept", 1'600'000'000);
    Branch orphanedTopic = makeBranch("Of a map without a row", 1'600'000'100);
    SiteNode home = makeNode({makePage("https://home.test/", "Home", 1'600'000'001),
                              makePage("https://home.test/lost", "Lost", 1'600'000'002)},
                             1'600'000'001);
    SiteNode gone = makeNode({makePage("https://gone.test/", "Gone", 1'600'000'003)}, 1'600'000'003);
    SiteNode grouped = makeNode({makePage("https://grouped.test/", "Grouped", 1'600'000'004)}, 1'600'000'004);
    kept.siteNodes = {home, gone, grouped};
    {
        LogCapture quiet;
        MindmapStore store(file.db);
        ASSERT_EQ(store.saveNow({kept, orphanedTopic}, Point{}).kind, MindmapSaveOutcome::Kind::written);
    }
    NavigationHistoryRepository ledger(file.db);
    const auto visit = ledger.push(home.pages[0].url, home.pages[0].id, home.id, kept.id, std::string("Home"), 1);
    const auto lostVisit = ledger.push(gone.pages[0].url, gone.pages[0].id, gone.id, kept.id, std::string("Gone"), 1);

    dangle("pages", "site_node_id", home.pages[1].id, "missing-site-node");          // removed
    dangle("site_nodes", "branch_id", gone.id, "missing-topic");                       // removed, its page and visit with it
    dangle("site_nodes", "subtopic_id", grouped.id, "missing-group");                  // cleared
    file.db.execute("PRAGMA foreign_keys=OFF");
    file.db.execute("UPDATE branches SET map_id = 999 WHERE name = 'Of a map without a row'");  // cleared, kept
    file.db.execute("UPDATE navigation_history SET page_id = 'missing-page' WHERE id = " + std::to_string(visit));
    file.db.execute("PRAGMA foreign_keys=ON");
    ASSERT_EQ(file.count("SELECT COUNT(*) FROM pragma_foreign_key_check"), 5);

    LogCapture log;
    const MindmapStoredMap read = startUp();
    EXPECT_EQ(file.count("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
    EXPECT_TRUE(log.contains("5 rows named rows that are not stored: 2 removed, 3 references cleared"))
        << testing::PrintToString(log.lines());

    // CASCADE removed the rows (and SQLite what hung on them), SET NULL cleared the
    // reference; the topic of a map without a row stays, its map cleared.
    EXPECT_EQ(file.count("SELECT COUNT(*) FROM pages WHERE url = 'https://home.test/lost'"), 0);
    EXPECT_EQ(file.count("SELECT COUNT(*) FROM site_nodes WHERE id = '" + gone.id.toString() + "'"), 0);
    EXPECT_EQ(file.count("SELECT COUNT(*) FROM pages WHERE url = 'https://gone.test/'"), 0);
    EXPECT_EQ(file.count("SELECT COUNT(*) FROM navigation_history WHERE id = " + std::to_string(lostVisit)), 0);
    EXPECT_EQ(file.count("SELECT COUNT(*) FROM navigation_history WHERE id = " + std::to_string(visit) +
                         " AND page_id IS NULL AND site_node_id = '" + home.id.toString() + "'"),
              1);
    EXPECT_EQ(file.count("SELECT COUNT(*) FROM site_nodes WHERE id = '" + grouped.id.toString() +
                         "' AND subtopic_id IS NULL"),
              1);
    EXPECT_EQ(file.count("SELECT COUNT(*) FROM branches WHERE name = 'Of a map without a row' AND map_id IS NULL"), 1);

    // The map as read is the file as mended.
    ASSERT_EQ(read.status, MindmapStoredMap::Status::loaded);
    std::size_t pages = 0;
    std::size_t nodes = 0;
    for (const auto& branch : read.branches)
        for (const auto& node : branch.siteNodes) {
            ++nodes;
            pages += node.pages.size();
        }
    EXPECT_EQ(nodes, 2u);
    EXPECT_EQ(pages, 2u);

    // Once mended, a later start finds nothing to mend.
    LogCapture again;
    (void)startUp();
    EXPECT_FALSE(again.contains("rows named rows that are not stored"));
}

}  // namespace
}  // namespace ombrel::db
