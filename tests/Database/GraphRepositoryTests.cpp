/*
 * Tests the repositories that store the graph: topics in branches, their subtopics, site nodes
 * under a topic and pages under a site node. Each test opens its own MigratedDatabase, puts parent
 * rows in before the rows that refer to them, writes through a repository and checks the result
 * through its reads or raw SQL. Rows planted by raw SQL show which unreadable columns fall back to
 * a default and which cost the whole row. The last test covers the state in which graph writes are
 * refused altogether.
 */
#include "Database/BranchRepository.h"
#include "Database/PageRepository.h"
#include "Database/SiteNodeRepository.h"
#include "Database/SubtopicRepository.h"
#include "Models/PendingName.h"
#include "DatabaseTestSupport.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::db;
using namespace ombrel::test;

namespace {

// Fixed ids, so that SQL text can spell out the same rows: the literals ending in B1 and C1 below
// are these two.
const Uuid kTopic = *Uuid::parse("00000000-0000-4000-8000-0000000000B1");
const Uuid kNode = *Uuid::parse("00000000-0000-4000-8000-0000000000C1");

// Writes the topic without BranchRepository, so tests of the lower levels do not depend on it. It
// gives site nodes and subtopics a parent row to refer to.
void insertTopicRow(DatabaseManager& db, const Uuid& id = kTopic) {
    auto s = db.prepare(
        "INSERT INTO branches (id, name, color_hex, angle, created_at) VALUES (?, 'T', '', 0, '2025-01-01T00:00:00Z')");
    s.bind(id);
    s.stepWrite();
}

// The node always hangs under kTopic, so insertTopicRow must have run with its default id first.
void insertNodeRow(DatabaseManager& db, const Uuid& id = kNode) {
    auto s = db.prepare(
        "INSERT INTO site_nodes (id, branch_id, url, timestamp) VALUES (?, ?, 'https://a.test/', '2025-01-01T00:00:00Z')");
    s.bind(id).bind(kTopic);
    s.stepWrite();
}

}  // namespace

TEST(BranchRepository, RoundTripsEveryStoredField) {
    MigratedDatabase m;
    BranchRepository repo(m.db);
    Branch branch = makeBranch("Rust async", 1'700'000'000, 2);
    // The branch is on map 2, which needs a row before the insert can refer to it. The tests that
    // use map 1 add no map, so this new one follows it as number 2.
    m.db.execute("INSERT INTO maps (name, created_at, last_accessed_at) VALUES ('Two', 'x', 'x')");
    branch.isHidden = true;
    branch.isPinned = true;
    branch.isCollapsed = true;
    branch.contentSummary = "summary";
    branch.semanticKeywords = "rust, tokio";
    branch.nameLastRefined = at(1'700'000'100);
    branch.needsRefinement = true;
    branch.deletedAt = at(1'700'000'200);
    branch.resurrectedFromBranchId = Uuid::random();
    branch.character = NodeCharacter::cloud;
    branch.branchStyle = BranchStyle::dotty;
    repo.insert(branch);
    EXPECT_EQ(repo.findById(branch.id), branch);
    // The insert leaves color_hex empty, and the equality above shows that the branch still reads
    // back whole without it.
    EXPECT_EQ(m.text("SELECT color_hex FROM branches"), "");
    EXPECT_FALSE(repo.findById(Uuid::random()));

    // A topic waiting for its name: stored under the placeholder, its column set for the
    // versions that read it.
    Branch waiting = makeBranch(kPendingNameText, 1'700'000'300, 1);
    ASSERT_TRUE(waiting.awaitsName());
    repo.insert(waiting);
    EXPECT_EQ(repo.findById(waiting.id), waiting);
    EXPECT_EQ(m.text("SELECT pending_naming FROM branches WHERE name = 'Loading...'"), "1");
}

TEST(BranchRepository, RowsReadWithTheirDefaults) {
    MigratedDatabase m;
    // This row has NULL or unusable values in its optional columns. The only one that must be
    // readable is created_at, which also stands in for the two missing times below.
    m.db.execute(
        "INSERT INTO branches (id, name, color_hex, angle, created_at, last_interacted_at, summary_last_updated,"
        " is_active, is_hidden, map_id, color_index, character, branch_style, resurrected_from_branch_id) VALUES"
        " ('00000000-0000-4000-8000-0000000000B1', '', '#CC3333', 1.5, '2025-01-01T00:00:00Z', NULL, NULL,"
        "  NULL, NULL, NULL, 7, 'Spiky', 'dotty', 'not-a-uuid')");
    auto branch = BranchRepository(m.db).findById(kTopic);
    ASSERT_TRUE(branch);
    EXPECT_EQ(branch->name, "");
    EXPECT_EQ(branch->mapId, 1);
    // The row carries two colours that disagree, a hex value and index 7. The hex value decides,
    // and color_index is passed over.
    EXPECT_EQ(branch->colorIndex, Branch::colorIndexFromHex("#CC3333"));
    EXPECT_NE(branch->colorIndex, 7);
    EXPECT_EQ(branch->lastInteractedAt, branch->createdAt);
    EXPECT_EQ(branch->summaryLastUpdated, branch->createdAt);
    EXPECT_TRUE(branch->isActive);
    EXPECT_FALSE(branch->isHidden);
    EXPECT_FALSE(branch->character);  // letter case must match exactly
    EXPECT_EQ(branch->branchStyle, BranchStyle::dotty);
    // An id that does not parse reads as absent and does not cost the row, unlike an unreadable
    // creation time.
    EXPECT_FALSE(branch->resurrectedFromBranchId);
    EXPECT_TRUE(branch->siteNodes.empty());
}

// A topic still waiting for its name is stored under the placeholder name, whatever its
// pending_naming column says (older rows kept the column set after a rename, or never
// set it): the name alone says whether a row read back still waits for its name.
TEST(BranchRepository, StoredPlaceholderNameReadsBackAsATopicAwaitingItsName) {
    // The name is matched exactly: three full stops count as the placeholder, the single ellipsis
    // character does not, and neither does an empty name. The third case has the column set to 1
    // under a real name and still does not wait.
    const struct {
        const char* name;
        int pendingNaming;
        bool awaits;
    } cases[] = {{"Loading...", 0, true}, {"Loading...", 1, true}, {"Rust async", 1, false},
                 {"Loading\u2026", 0, false}, {"", 0, false}};
    for (const auto& c : cases) {
        // Every case stores its row under kTopic, so each needs a database of its own to avoid a
        // clash of ids.
        MigratedDatabase m;
        auto s = m.db.prepare(
            "INSERT INTO branches (id, name, color_hex, angle, created_at, pending_naming) VALUES"
            " (?, ?, '', 0, '2025-01-01T00:00:00Z', ?)");
        s.bind(kTopic).bind(std::string(c.name)).bind(c.pendingNaming);
        s.stepWrite();
        BranchRepository repo(m.db);
        const auto branch = repo.findById(kTopic);
        ASSERT_TRUE(branch) << c.name;
        EXPECT_EQ(branch->awaitsName(), c.awaits) << c.name << " / " << c.pendingNaming;
        // Written back unchanged: the stored form stays the placeholder text itself.
        repo.upsert(*branch);
        EXPECT_EQ(m.text("SELECT name FROM branches"), c.name);
    }
}

// A missing topic gives an empty result, but a topic whose created_at cannot be read throws, so a
// caller can tell a damaged row from an absent one. Site nodes and pages behave differently: their
// findById returns empty for both.
TEST(BranchRepository, RowWithoutReadableCreationTimeIsRefused) {
    MigratedDatabase m;
    m.db.execute(
        "INSERT INTO branches (id, name, color_hex, angle, created_at) VALUES"
        " ('00000000-0000-4000-8000-0000000000B1', 'x', '', 0, 'yesterday')");
    try {
        BranchRepository(m.db).findById(kTopic);
        FAIL();
    } catch (const DatabaseError& error) {
        EXPECT_STREQ(error.what(), "Failed to execute SQL: Missing required branch fields");
    }
}

TEST(BranchRepository, InsertOrIgnoreKeepsTheStoredRowAndUpdateKeepsTheMap) {
    MigratedDatabase m;
    BranchRepository repo(m.db);
    Branch branch = makeBranch("first", 1'700'000'000);
    repo.insert(branch);
    Branch changed = branch;
    changed.name = "second";
    // The new map must not show up anywhere: insertOrIgnore drops the whole changed row because
    // its id is taken, and update writes the name but leaves map_id at 1.
    changed.mapId = 5;
    repo.insertOrIgnore(changed);
    EXPECT_EQ(repo.findById(branch.id)->name, "first");
    try {
        repo.insert(changed);
        FAIL();
    } catch (const DatabaseError& error) {
        // Only part of the text is compared, because SQLite goes on to name the column that
        // clashed.
        EXPECT_NE(error.message().find("UNIQUE constraint failed"), std::string::npos);
    }
    repo.update(changed);
    EXPECT_EQ(repo.findById(branch.id)->name, "second");
    EXPECT_EQ(repo.findById(branch.id)->mapId, 1);
    repo.update(makeBranch("nobody", 1));  // an id without a row changes nothing
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM branches"), 1);
}

// Each call numbers its own list from 0 and leaves the ids it was not given alone. The first list
// gives ids[2] 0, ids[0] 1 and ids[1] 2; the second gives ids[3] 0, so two rows share that index.
TEST(GraphRepositories, SortIndexesFollowListPositions) {
    MigratedDatabase m;
    BranchRepository branches(m.db);
    std::vector<Uuid> ids;
    for (int i = 0; i < 4; ++i) {
        auto b = makeBranch("t" + std::to_string(i), 1'700'000'000 + i);
        branches.insert(b);
        ids.push_back(b.id);
    }
    // An empty list is accepted and must not fail.
    branches.updateSortIndexes({});
    branches.updateSortIndexes({ids[2], ids[0], ids[1]});
    branches.updateSortIndexes({ids[3]});  // others keep theirs
    auto s = m.db.prepare("SELECT id, sort_index FROM branches ORDER BY sort_index");
    std::vector<std::pair<Uuid, std::int64_t>> rows;
    while (s.step().isRow()) rows.push_back({*s.uuid(0), *s.int64(1)});
    EXPECT_EQ(rows, (std::vector<std::pair<Uuid, std::int64_t>>{{ids[2], 0}, {ids[3], 0}, {ids[0], 1}, {ids[1], 2}}));

    SiteNodeRepository nodes(m.db);
    auto a = makeNode({makePage("https://a.test/", "A", 1)}, 1);
    auto b = makeNode({makePage("https://b.test/", "B", 2)}, 2);
    nodes.insert(a, ids[0]);
    nodes.insert(b, ids[0]);
    // `b` was inserted second but is listed first, so it is the one that gets index 0.
    nodes.updateSortIndexes({b.id, a.id});
    EXPECT_EQ(m.text("SELECT id FROM site_nodes WHERE sort_index = 0"), b.id.toString());

    // Inside a transaction that is already open, the order cannot open its own.
    m.db.execute("BEGIN TRANSACTION");
    // SQLite has no nested BEGIN, so the call throws. The outer transaction stays open, which the
    // ROLLBACK below relies on.
    EXPECT_THROW(nodes.updateSortIndexes({a.id}), DatabaseError);
    m.db.execute("ROLLBACK");
}

TEST(SubtopicRepository, WritesAndDecodesRows) {
    MigratedDatabase m;
    insertTopicRow(m.db);
    SubtopicRepository repo(m.db);
    Subtopic parent("Parent", std::nullopt, at(1'700'000'000));
    parent.lastInteractedAt = at(1'700'000'050);
    Subtopic child("Child", parent.id, at(1'700'000'100));
    child.lastInteractedAt = at(1'700'000'150);
    child.nameLastRefined = at(1'700'000'160);
    child.pageCountAtLastRefinement = 4;
    repo.insert(parent, kTopic);
    repo.insertOrIgnore(child, kTopic);
    // The repeated call finds the id taken and does nothing, so two rows are read below, not
    // three.
    repo.insertOrIgnore(child, kTopic);
    child.name = "Renamed";
    child.isCollapsed = true;
    repo.update(child);
    // The row stays in the table with deletedAt set. The child keeps its parent id, as the
    // comparison of the whole child shows.
    repo.softDelete(parent.id);

    // Created 100 seconds apart, the parent reads as read[0] and the child as read[1]. The decoder
    // takes the row the statement currently stands on, so it is called after each step that
    // returned a row.
    auto s = m.db.prepare("SELECT * FROM subtopics ORDER BY created_at");
    std::vector<Subtopic> read;
    while (s.step().isRow()) read.push_back(*SubtopicRepository::subtopicFromStatement(s));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_TRUE(read[0].deletedAt);
    EXPECT_EQ(read[1], child);

    LogCapture log;
    m.db.execute("UPDATE subtopics SET created_at = 'soon' WHERE id = '" + child.id.toString() + "'");
    auto bad = m.db.prepare("SELECT * FROM subtopics WHERE id = ?");
    bad.bind(child.id);
    ASSERT_TRUE(bad.step().isRow());
    // An unreadable creation time gives an empty result and no log line, so a caller that wants
    // the row reported has to do that itself.
    EXPECT_FALSE(SubtopicRepository::subtopicFromStatement(bad));
    EXPECT_TRUE(log.lines().empty());
}

TEST(SiteNodeRepository, WritesRowsAndDecodesThemWithDefaults) {
    MigratedDatabase m;
    insertTopicRow(m.db);
    const auto other = Uuid::random();
    // The move below needs a second topic row to point at.
    insertTopicRow(m.db, other);
    SiteNodeRepository repo(m.db);

    // A node without pages has no address of its own to store, and the url column then gets
    // about:blank.
    SiteNode empty = makeNode({}, 1'700'000'000);
    empty.position = {12.5, -3};
    empty.originSearchQuery = "rust";
    empty.character = NodeCharacter::wavy;
    empty.seedCharacter = NodeCharacter::plain;
    empty.maturity = 3;
    repo.insert(empty, kTopic);
    EXPECT_EQ(m.text("SELECT url FROM site_nodes"), "about:blank");
    auto row = repo.findById(empty.id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->branchId, kTopic);
    EXPECT_EQ(row->positionX, 12.5);
    EXPECT_EQ(row->originSearchQuery, "rust");
    EXPECT_EQ(row->character, NodeCharacter::wavy);
    EXPECT_EQ(row->seedCharacter, NodeCharacter::plain);
    EXPECT_EQ(row->maturity, 3);

    // Moving to another topic keeps creation time and order.
    m.db.execute("UPDATE site_nodes SET sort_index = 4");
    SiteNode moved = empty;
    // This time must not reach the row: update writes the new topic and maturity, while timestamp
    // and sort_index keep what is stored.
    moved.timestamp = at(5);
    moved.maturity = 4;
    repo.update(moved, other);
    row = repo.findById(empty.id);
    EXPECT_EQ(row->branchId, other);
    EXPECT_EQ(row->timestamp, empty.timestamp);
    EXPECT_EQ(row->maturity, 4);
    EXPECT_EQ(m.count("SELECT sort_index FROM site_nodes"), 4);

    // The first row has a NULL position and a character name that is not known, and both fall back
    // to defaults. The second has an address that does not parse; url is required, so findById
    // returns nothing for it.
    m.db.execute(
        "INSERT INTO site_nodes (id, branch_id, url, timestamp, position_x, character) VALUES"
        " ('00000000-0000-4000-8000-0000000000C2', '00000000-0000-4000-8000-0000000000B1', 'https://x.test/',"
        "  '2025-01-01T00:00:00Z', NULL, 'bubbly'),"
        " ('00000000-0000-4000-8000-0000000000C3', '00000000-0000-4000-8000-0000000000B1', 'not a url',"
        "  '2025-01-01T00:00:00Z', 1, NULL)");
    auto defaults = repo.findById(*Uuid::parse("00000000-0000-4000-8000-0000000000C2"));
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->maturity, 1);
    EXPECT_EQ(defaults->positionX, 0);
    EXPECT_EQ(defaults->positionY, 0);
    EXPECT_FALSE(defaults->character);
    EXPECT_FALSE(repo.findById(*Uuid::parse("00000000-0000-4000-8000-0000000000C3")));
}

// A soft delete does not cascade. Of the two nodes the child stays live, and so does the page of
// the deleted parent, so code that wants the whole subtree gone must delete each row itself.
TEST(SiteNodeRepository, SoftDeleteTouchesOnlyThatRow) {
    MigratedDatabase m;
    insertTopicRow(m.db);
    SiteNodeRepository nodes(m.db);
    PageRepository pages(m.db);
    auto parent = makeNode({makePage("https://a.test/", "A", 1)}, 1);
    auto child = makeNode({makePage("https://a.test/b", "B", 2)}, 2);
    child.parentId = parent.id;
    nodes.insert(parent, kTopic);
    nodes.insert(child, kTopic);
    pages.insert(parent.pages[0], parent.id);
    nodes.softDelete(parent.id);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM site_nodes WHERE deleted_at IS NULL"), 1);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM pages WHERE deleted_at IS NULL"), 1);
}

// The page id has to be derived from the row, not drawn at random: the same row gives the same id
// on each call, another row id gives another page id. Otherwise a node without pages would seem to
// have a new page at each load.
TEST(SiteNodeRow, NodeWithoutPagesGetsTheSamePlaceholderEveryTime) {
    SiteNodeRow row;
    row.id = Uuid::random();
    row.branchId = kTopic;
    row.url = *Url::parse("https://a.test/start");
    row.timestamp = at(1'700'000'000);
    const auto first = row.toSiteNode({});
    const auto second = row.toSiteNode({});
    ASSERT_EQ(first.pages.size(), 1u);
    EXPECT_EQ(first.pages[0].id, second.pages[0].id);
    // Whole pages are compared, so no field of the placeholder may come from the clock either.
    EXPECT_EQ(first.pages[0], second.pages[0]);
    EXPECT_EQ(first.pages[0].url, row.url);
    EXPECT_EQ(first.pages[0].title, "");
    EXPECT_FALSE(first.pages[0].deletedAt);
    SiteNodeRow other = row;
    other.id = Uuid::random();
    EXPECT_NE(other.toSiteNode({}).pages[0].id, first.pages[0].id);

    const auto page = makePage("https://a.test/x", "X", 5);
    // Given a real page, the node holds that page alone and no placeholder is added.
    EXPECT_EQ(row.toSiteNode({page}).pages, std::vector<Page>{page});
}

TEST(PageRepository, RoundTripsAndKeepsOneLivePagePerAddress) {
    MigratedDatabase m;
    insertTopicRow(m.db);
    insertNodeRow(m.db);
    PageRepository repo(m.db);
    Page page = makePage("https://a.test/x", "X", 1'700'000'000);
    page.description = "d";
    page.tldrSummary = "short";
    page.pinnedAt = at(1'700'000'010);
    page.loadOnStartupAt = at(1'700'000'020);
    page.pinSortIndex = 2;
    page.startupSortIndex = 5;
    page.heroImageURL = *Url::parse("https://a.test/hero.png");
    // The bound web view is not stored, so the expected page below has it cleared while every
    // other field must survive.
    page.boundWebViewId = Uuid::random();
    repo.insert(page, kNode);
    Page expected = page;
    expected.boundWebViewId.reset();
    EXPECT_EQ(repo.findById(page.id), expected);
    EXPECT_EQ(m.count("SELECT is_pinned FROM pages"), 1);

    // A different id at the address of a live page under the same node. The insert is ignored at
    // first; once the first page is soft deleted the address is free again, and the same call adds
    // a second row.
    Page twin = makePage("https://a.test/x", "twin", 1'700'000'100);
    repo.insertOrIgnore(twin, kNode);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM pages"), 1);
    repo.softDelete(page.id);
    repo.insertOrIgnore(twin, kNode);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM pages"), 2);
    repo.hardDelete(twin.id);
    // Deleting an id that has no row changes nothing and does not throw.
    repo.hardDelete(Uuid::random());
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM pages"), 1);
}

TEST(PageRepository, DecoderRefusesOnlyRequiredColumns) {
    MigratedDatabase m;
    insertTopicRow(m.db);
    insertNodeRow(m.db);
    // Three pages with one bad column each. D1 has a bad hero image address, which is optional and
    // reads as absent. D2 has a bad url and D3 an unreadable last_visited_at; both are required,
    // so those pages are not returned.
    m.db.execute(
        "INSERT INTO pages (id, site_node_id, url, title, timestamp, last_visited_at, hero_image_url, is_pinned) VALUES"
        " ('00000000-0000-4000-8000-0000000000D1', '00000000-0000-4000-8000-0000000000C1', 'https://a.test/1', 't',"
        "  '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z', 'not a url', 1),"
        " ('00000000-0000-4000-8000-0000000000D2', '00000000-0000-4000-8000-0000000000C1', 'no url', 't',"
        "  '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z', NULL, 0),"
        " ('00000000-0000-4000-8000-0000000000D3', '00000000-0000-4000-8000-0000000000C1', 'https://a.test/3', 't',"
        "  '2025-01-01T00:00:00Z', 'later', NULL, 0)");
    PageRepository repo(m.db);
    auto page = repo.findById(*Uuid::parse("00000000-0000-4000-8000-0000000000D1"));
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->heroImageURL);
    EXPECT_FALSE(page->isPinned());  // the pin state comes from pinned_at
    // The update derives is_pinned from pinnedAt, which is empty here, so the stored 1 turns into
    // 0.
    repo.update(*page);
    EXPECT_EQ(m.count("SELECT is_pinned FROM pages WHERE id = '00000000-0000-4000-8000-0000000000D1'"), 0);
    EXPECT_FALSE(repo.findById(*Uuid::parse("00000000-0000-4000-8000-0000000000D2")));
    EXPECT_FALSE(repo.findById(*Uuid::parse("00000000-0000-4000-8000-0000000000D3")));
}

TEST(PageRepository, EmbeddingWorkListSkipsDeletedEmbeddedAndGivenUpPages) {
    MigratedDatabase m;
    insertTopicRow(m.db);
    insertNodeRow(m.db);
    const auto closedNode = Uuid::random();
    insertNodeRow(m.db, closedNode);
    m.db.execute("UPDATE site_nodes SET deleted_at = 'x' WHERE id = '" + closedNode.toString() + "'");
    PageRepository repo(m.db);
    std::vector<Page> pages;
    for (int i = 0; i < 6; ++i) {
        pages.push_back(makePage("https://a.test/" + std::to_string(i), "p" + std::to_string(i), i));
        // p5 is live itself but belongs to the deleted node, which is enough to keep it off the
        // list.
        repo.insert(pages.back(), i == 5 ? closedNode : kNode);
    }
    // p1 now has a vector, p2 is marked as given up by version -1, and p4 is deleted. p3 has no
    // version at all and still counts as needing one, so p0 and p3 remain.
    m.db.execute("UPDATE pages SET embedding = x'0000803f' WHERE title = 'p1'");
    m.db.execute("UPDATE pages SET embedding_version = -1 WHERE title = 'p2'");
    m.db.execute("UPDATE pages SET embedding_version = NULL WHERE title = 'p3'");
    m.db.execute("UPDATE pages SET deleted_at = 'x' WHERE title = 'p4'");

    auto tasks = repo.findPagesNeedingEmbedding(10);
    std::vector<std::string> titles;
    for (const auto& t : tasks) {
        titles.push_back(t.title);
        EXPECT_EQ(t.branchId, kTopic);
    }
    // Sorted here because the test makes no claim about the order of the list.
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"p0", "p3"}));
    // The limit is passed on to SQL: 0 gives no rows, 1 gives one of the two, and a negative value
    // means no limit in SQLite.
    EXPECT_TRUE(repo.findPagesNeedingEmbedding(0).empty());
    EXPECT_EQ(repo.findPagesNeedingEmbedding(1).size(), 1u);
    EXPECT_EQ(repo.findPagesNeedingEmbedding(-1).size(), 2u);

    // The list is read through the index of the pages without a vector: pages that have
    // one are never read (the catch-up after each save runs it on a large map).
    auto plan = m.db.prepare("EXPLAIN QUERY PLAN " + std::string(PageRepository::pagesNeedingEmbeddingQuery()));
    // The query takes its limit as a parameter. Column 3 of each plan row, read below, is the text
    // that describes the step.
    plan.bind(10);
    std::string steps;
    while (plan.step().isRow()) steps += plan.string(3).value_or("") + "\n";
    EXPECT_NE(steps.find("p USING INDEX idx_pages_needing_embedding"), std::string::npos) << steps;
    // The joined table must be looked up for each page, not read from end to end.
    EXPECT_EQ(steps.find("SCAN s"), std::string::npos) << steps;
}

TEST(GraphRepositories, RefuseWritesWhileTheStoredMapCouldNotBeLoaded) {
    MigratedDatabase m;
    insertTopicRow(m.db);
    insertNodeRow(m.db);
    // Set after the two parent rows are in place. The state sits in the DatabaseManager, so every
    // repository built on it refuses writes, soft deletes included, and the counts below show that
    // nothing changed.
    m.db.setGraphLoadFailure("unreadable");
    auto branch = makeBranch("new", 1);
    EXPECT_THROW(BranchRepository(m.db).insert(branch), DatabaseError);
    EXPECT_THROW(SubtopicRepository(m.db).insert(Subtopic("s"), kTopic), DatabaseError);
    EXPECT_THROW(SiteNodeRepository(m.db).softDelete(kNode), DatabaseError);
    EXPECT_THROW(PageRepository(m.db).insert(makePage("https://a.test/", "A", 1), kNode), DatabaseError);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM branches"), 1);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM site_nodes WHERE deleted_at IS NULL"), 1);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM pages"), 0);
}
