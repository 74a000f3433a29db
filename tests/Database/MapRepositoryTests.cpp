/*
 * Runs MapRepository against a migrated database that each test opens for itself and that already
 * holds one map, the default one with id 1, so inserted maps start at id 2. Most tests write
 * through the repository and read back through it or through plain SQL, which shows what the rows
 * really hold. Raw SQL and triggers create what the repository would not write itself: unreadable
 * values, deleted rows and statements that fail halfway. The later tests follow a map's content
 * through topics, site nodes, pages and conversations, for counting and for deletion.
 */
#include "Database/BranchRepository.h"
#include "Database/MapRepository.h"
#include "Database/PageRepository.h"
#include "Database/SiteNodeRepository.h"
#include "DatabaseTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace ombrel;
using namespace ombrel::db;
using namespace ombrel::test;

namespace {

Map makeMap(const std::string& name) {
    Map map;
    // An id no test expects back: insert ignores it and returns the one the database assigned.
    map.id = 99;
    map.name = name;
    map.colorPalette = ColorPalette::dusk;
    map.createdAt = at(1'700'000'000);
    map.lastAccessedAt = at(1'700'000'100);
    map.isActive = true;
    map.dataStoreId = Uuid::random();
    return map;
}

}  // namespace

TEST(MapRepository, InsertAnswersTheDatabasesIdAndFindReadsItBack) {
    MigratedDatabase m;
    MapRepository repo(m.db);
    const auto map = makeMap("Work");
    const auto id = repo.insert(map);
    EXPECT_EQ(id, 2);
    auto stored = repo.findById(id);
    ASSERT_TRUE(stored);
    Map expected = map;
    // Apart from the id, the stored map must equal the one passed in, so one comparison covers
    // every field that Map's equality looks at.
    expected.id = id;
    EXPECT_EQ(*stored, expected);
    EXPECT_EQ(m.text("SELECT color_palette FROM maps WHERE id = 2"), "dusk");
}

TEST(MapRepository, ConcurrentInsertsEachGetTheirOwnId) {
    MigratedDatabase m;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 25;
    // Sized before any thread starts, so each thread appends only to its own inner vector and no
    // lock is needed.
    std::vector<std::vector<std::pair<std::string, std::int64_t>>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The loop variable t is captured by value because it changes while the threads run; the
        // rest is captured by reference and outlives them thanks to the joins below.
        threads.emplace_back([&, t] {
            MapRepository repo(m.db);
            for (int i = 0; i < kPerThread; ++i) {
                const auto name = "map " + std::to_string(t) + "." + std::to_string(i);
                results[t].push_back({name, repo.insert(makeMap(name))});
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::int64_t> ids;
    for (const auto& perThread : results) {
        for (const auto& [name, id] : perThread) {
            ids.insert(id);
            // Looking the name up by id catches an insert that answered with the id of another
            // thread's row, which counting the ids alone could miss if two answers were swapped.
            EXPECT_EQ(m.text("SELECT name FROM maps WHERE id = " + std::to_string(id)), name);
        }
    }
    // The set drops duplicates, so 4 threads with 25 inserts each must leave exactly 100 ids.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

TEST(MapRepository, UpdateKeepsCreationTimeAndTheStoredDataStoreId) {
    MigratedDatabase m;
    MapRepository repo(m.db);
    auto map = makeMap("Work");
    map.id = repo.insert(map);
    // Copied before the field is overwritten below; it is the id that must survive the update.
    const auto storedStore = map.dataStoreId;
    map.name = "Renamed";
    map.colorPalette = ColorPalette::neon;
    // Creation time and data store id are changed here along with the rest, yet update must write
    // only the name, palette, last access and active flag.
    map.createdAt = at(5);
    map.lastAccessedAt = at(1'700'009'000);
    map.isActive = false;
    map.dataStoreId = Uuid::random();
    repo.update(map);
    auto stored = repo.findById(map.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "Renamed");
    EXPECT_EQ(stored->colorPalette, ColorPalette::neon);
    EXPECT_EQ(stored->createdAt, at(1'700'000'000));
    EXPECT_EQ(stored->lastAccessedAt, at(1'700'009'000));
    EXPECT_FALSE(stored->isActive);
    EXPECT_EQ(stored->dataStoreId, storedStore);
}

TEST(MapRepository, RowsReadWithDefaultsAndNeverAnInventedStore) {
    MigratedDatabase m;
    // Plain SQL gets past the repository's own formatting: a palette name that does not exist, a
    // date with a space and no zone, a last access that is no date, a NULL flag, and no
    // data_store_id at all.
    m.db.execute(
        "INSERT INTO maps (id, name, color_palette, created_at, last_accessed_at, is_active) VALUES"
        " (5, 'Odd', 'sepia', '2025-03-04 05:06:07', 'never', NULL)");
    MapRepository repo(m.db);
    const auto before = Date::now();
    auto first = repo.findById(5);
    auto second = repo.findById(5);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->colorPalette, ColorPalette::defaultPalette);
    EXPECT_EQ(first->createdAt, Date::parseIso8601("2025-03-04T05:06:07Z"));  // SQLite's own text reads too
    // The unreadable 'never' reads as the current time. The bound lies one second before the
    // start, so a time cut to whole seconds still passes.
    EXPECT_GE(first->lastAccessedAt, before.addingSeconds(-1));
    EXPECT_TRUE(first->isActive);
    EXPECT_FALSE(first->dataStoreId);
    EXPECT_FALSE(second->dataStoreId);
    // Reading twice must neither make up an id nor write one to the row; filling it in is left to
    // backfillDataStoreIds.
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM maps WHERE data_store_id IS NOT NULL"), 0);
}

TEST(MapRepository, FindAllListsActiveLiveMapsInIdOrder) {
    MigratedDatabase m;
    MapRepository repo(m.db);
    auto hidden = makeMap("Hidden");
    hidden.isActive = false;
    repo.insert(makeMap("B"));
    repo.insert(hidden);
    const auto deleted = repo.insert(makeMap("Deleted"));
    repo.insert(makeMap("C"));
    // The text 'x' is no date, so a row counts as deleted as soon as deleted_at holds something.
    m.db.execute("UPDATE maps SET deleted_at = 'x' WHERE id = " + std::to_string(deleted));
    std::vector<std::string> names;
    for (const auto& map : repo.findAll()) names.push_back(map.name);
    // The ids run Default Map 1, B 2, Hidden 3, Deleted 4, C 5; leaving out 3 and 4 gives this
    // list.
    EXPECT_EQ(names, (std::vector<std::string>{"Default Map", "B", "C"}));
}

TEST(MapRepository, BackfillStoresEachMissingIdOnce) {
    MigratedDatabase m;
    MapRepository repo(m.db);
    // This row becomes map 2. Its 'zzz' is not a UUID, and the backfill treats it like a missing
    // id and replaces it.
    m.db.execute("INSERT INTO maps (name, created_at, last_accessed_at, data_store_id) VALUES ('Garbled', 'x', 'x', 'zzz')");
    const auto kept = makeMap("Kept");
    const auto keptId = repo.insert(kept);
    LogCapture log;
    repo.backfillDataStoreIds();
    const auto defaultStore = repo.findById(1)->dataStoreId;
    ASSERT_TRUE(defaultStore);
    EXPECT_TRUE(repo.findById(2)->dataStoreId);
    EXPECT_EQ(repo.findById(keptId)->dataStoreId, kept.dataStoreId);

    log.clear();
    repo.backfillDataStoreIds();
    // A second run finds an id on every map, so it has nothing to update and logs nothing.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(repo.findById(1)->dataStoreId, defaultStore);

    // An update carrying another id does not replace the stored one.
    auto map = *repo.findById(1);
    map.dataStoreId = Uuid::random();
    repo.update(map);
    EXPECT_EQ(repo.findById(1)->dataStoreId, defaultStore);
}

TEST(MapRepository, FailedBackfillIsLoggedAsAFailure) {
    MigratedDatabase m;
    // The trigger makes every update of data_store_id fail. The backfill must log that with the
    // map's id and SQLite's message, and must not let the exception out.
    m.db.execute(
        "CREATE TRIGGER refuse BEFORE UPDATE OF data_store_id ON maps BEGIN SELECT RAISE(ABORT, 'read-only'); END");
    LogCapture log;
    MapRepository(m.db).backfillDataStoreIds();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"❌ MapRepository: Failed to backfill data_store_id for map 1: read-only"}));
    EXPECT_FALSE(MapRepository(m.db).findById(1)->dataStoreId);
}

TEST(MapRepository, CountsOnlyLiveContentOfTheMap) {
    MigratedDatabase m;
    MapRepository maps(m.db);
    const auto other = maps.insert(makeMap("Other"));
    BranchRepository branches(m.db);
    SiteNodeRepository nodes(m.db);
    PageRepository pages(m.db);
    auto live = makeBranch("live", 1);
    auto closed = makeBranch("closed", 2);
    closed.deletedAt = at(3);
    auto elsewhere = makeBranch("elsewhere", 4, other);
    for (const auto& b : {live, closed, elsewhere}) branches.insert(b);
    auto node = makeNode({makePage("https://a.test/1", "1", 1), makePage("https://a.test/2", "2", 2)}, 1);
    auto closedNode = makeNode({makePage("https://b.test/", "b", 1)}, 1);
    closedNode.deletedAt = at(5);
    auto underClosedTopic = makeNode({makePage("https://c.test/", "c", 1)}, 1);
    auto otherMapNode = makeNode({makePage("https://d.test/", "d", 1)}, 1);
    // Both deletion marks on nodes and pages have to be set before the array below, which copies
    // the nodes.
    node.pages[1].deletedAt = at(6);
    const std::pair<SiteNode, Uuid> placed[] = {
        {node, live.id}, {closedNode, live.id}, {underClosedTopic, closed.id}, {otherMapNode, elsewhere.id}};
    for (const auto& [n, topic] : placed) {
        // The node goes in before its pages, because a page row refers to its site node.
        nodes.insert(n, topic);
        for (const auto& p : n.pages) pages.insert(p, n.id);
    }
    EXPECT_EQ(maps.getBranchCount(1), 1);
    EXPECT_EQ(maps.getPageCount(1), 1);
    EXPECT_EQ(maps.getBranchCount(other), 1);
    EXPECT_EQ(maps.getPageCount(other), 1);
    // A map without a row counts as zero and is no error.
    EXPECT_EQ(maps.getPageCount(77), 0);
}

TEST(MapRepository, DefaultMapCannotBeDeleted) {
    MigratedDatabase m;
    const auto changes = m.db.totalChanges();
    try {
        MapRepository(m.db).remove(1);
        FAIL();
    } catch (const DatabaseError& error) {
        EXPECT_STREQ(error.what(), "Failed to execute SQL: Cannot delete the default map");
    }
    // An unchanged total shows the refusal came before any row was touched.
    EXPECT_EQ(m.db.totalChanges(), changes);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM maps"), 1);
}

TEST(MapRepository, DeletingAMapTakesItsConversationsInOneTransaction) {
    MigratedDatabase m;
    MapRepository repo(m.db);
    const auto id = repo.insert(makeMap("Doomed"));
    BranchRepository(m.db).insert(makeBranch("topic", 1, id));
    const auto sid = std::to_string(id);
    // C1 with two messages belongs to the doomed map; C0 with one message belongs to map 1 and
    // must survive.
    m.db.execute("INSERT INTO agent_conversations (id, map_id, created_at) VALUES ('C1', " + sid + ", 0), ('C0', 1, 0);"
                 "INSERT INTO agent_messages (id, conversation_id, seq, role, created_at) VALUES"
                 " ('M1', 'C1', 0, 'user', 0), ('M2', 'C1', 1, 'assistant', 0), ('M0', 'C0', 0, 'user', 0)");

    // The map's own row now refuses to go, so whatever remove deleted before reaching it has to be
    // rolled back: both conversations and all three messages must still be there.
    m.db.execute("CREATE TRIGGER refuse BEFORE DELETE ON maps BEGIN SELECT RAISE(ABORT, 'locked'); END");
    EXPECT_THROW(repo.remove(id), DatabaseError);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM agent_conversations"), 2);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM agent_messages"), 3);
    EXPECT_NO_THROW(m.db.execute("BEGIN TRANSACTION; COMMIT"));  // nothing left open

    m.db.execute("DROP TRIGGER refuse");
    repo.remove(id);
    EXPECT_FALSE(repo.findById(id));
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM agent_conversations"), 1);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM agent_messages"), 1);
    // The map's only topic went with it.
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM branches"), 0);
}
