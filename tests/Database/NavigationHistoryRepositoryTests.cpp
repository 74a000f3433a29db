/*
 * Checks the visit ledger: rows in navigation_history, plus one cursor per map in navigation_state
 * from which the back and forward stacks are worked out. A push adds a row and moves the cursor to
 * it; when the cursor had been moved back, the entries ahead of it are marked diverged and leave
 * the trail, though their rows stay. The fixture supplies a database with one topic and one site
 * node and drives the clock, so visit times are predictable. Other tests cover visits recorded
 * under given ids, address suggestions, id remapping and the import of an older history format.
 */
#include "Database/NavigationHistoryRepository.h"

#include "Database/TestGraphDatabase.h"
#include "Support/LogCapture.h"
#include "Support/TestUrl.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ombrel;
using namespace ombrel::db;
using ombrel::test::LogCapture;
using ombrel::test::TestGraphDatabase;

namespace {

using ombrel::test::url;

// The order of the members matters: the base class opens the database first, the repository uses
// it, the site node needs the topic, and the log capture comes last, so it misses what the setup
// logs. The constructor body runs after all of them, so the test clock is not yet in place while
// the topic and node are added.
struct HistoryFixture : TestGraphDatabase {
    // Visits are stored in whole seconds; a clock that moves 10 s per visit keeps
    // their times apart.
    double clock = 1.8e9;
    HistoryFixture() {
        Date::setNowProviderForTesting([this] { return Date::fromUnixSeconds(clock); });
    }
    // The provider is shared by the whole process and its lambda holds this fixture; left in
    // place, later tests would read the clock of a destroyed object.
    ~HistoryFixture() { Date::setNowProviderForTesting({}); }

    NavigationHistoryRepository history{db};
    Uuid branch = addBranch("Reading");
    Uuid site = addSiteNode(branch);
    LogCapture log;

    // Adds a visit 10 s after the previous one and returns its id. The address doubles as the
    // title, and the topic recorded is always `branch`, even when the site node passed in belongs
    // to another topic.
    std::int64_t visit(const std::string& address, std::int64_t mapId = 1, std::optional<Uuid> page = std::nullopt,
                       std::optional<Uuid> siteNode = std::nullopt) {
        clock += 10;
        return history.push(url(address), page, siteNode.value_or(site), branch, address, mapId);
    }

    // Reduces entries to their ids in the order given, so a test checks content and order in one
    // comparison.
    static std::vector<std::int64_t> ids(const std::vector<SQLiteHistoryEntry>& entries) {
        std::vector<std::int64_t> out;
        for (const auto& e : entries) out.push_back(e.id);
        return out;
    }
    using Ids = std::vector<std::int64_t>;

    // Checked after operations that write visits, since a connection left with foreign keys off
    // would let later writes store rows that name missing ones.
    bool foreignKeysOn() { return count("PRAGMA foreign_keys") == 1; }
};

}  // namespace

TEST(NavigationHistoryRepository, FirstPushBecomesTheCursorWithNothingToStamp) {
    HistoryFixture f;
    EXPECT_FALSE(f.history.getCurrentEntryId(1));
    const auto id = f.visit("https://a.test/");
    EXPECT_EQ(f.history.getCurrentEntryId(1), id);
    EXPECT_TRUE(f.history.getBackStack(10, 1).empty());
    EXPECT_TRUE(f.history.getForwardStack(10, 1).empty());
    EXPECT_TRUE(f.foreignKeysOn());

    const auto entry = f.history.getCurrentEntry(1);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->url.absoluteString(), "https://a.test/");
    EXPECT_EQ(entry->siteNodeId, f.site);
    EXPECT_EQ(entry->branchId, f.branch);
    // The push passed only the topic's id; the name is looked up from the topic's row.
    EXPECT_EQ(entry->branchName, std::optional<std::string>("Reading"));
    EXPECT_EQ(entry->title, std::optional<std::string>("https://a.test/"));
    EXPECT_FALSE(entry->lineageSpawn);
}

TEST(NavigationHistoryRepository, BackAndForwardWalkTheTrailNearestFirst) {
    HistoryFixture f;
    const auto a = f.visit("https://a.test/");
    const auto b = f.visit("https://b.test/");
    const auto c = f.visit("https://c.test/");
    const auto d = f.visit("https://d.test/");
    EXPECT_EQ(HistoryFixture::ids(f.history.getBackStack(10, 1)), (HistoryFixture::Ids{c, b, a}));
    // The limit keeps the entries nearest the cursor, so a, the oldest, falls out. The cursor's
    // own entry d is in neither stack.
    EXPECT_EQ(HistoryFixture::ids(f.history.getBackStack(2, 1)), (HistoryFixture::Ids{c, b}));

    f.history.setCurrentEntryId(b, 1);  // two steps back
    EXPECT_EQ(HistoryFixture::ids(f.history.getBackStack(10, 1)), (HistoryFixture::Ids{a}));
    EXPECT_EQ(HistoryFixture::ids(f.history.getForwardStack(10, 1)), (HistoryFixture::Ids{c, d}));
    EXPECT_EQ(HistoryFixture::ids(f.history.getForwardStack(1, 1)), (HistoryFixture::Ids{c}));

    f.history.setCurrentEntryId(std::nullopt, 1);  // no cursor: no stacks at all
    EXPECT_TRUE(f.history.getBackStack(10, 1).empty());
    EXPECT_TRUE(f.history.getForwardStack(10, 1).empty());
}

TEST(NavigationHistoryRepository, PushingAfterGoingBackDropsTheForwardEntries) {
    HistoryFixture f;
    const auto a = f.visit("https://a.test/");
    const auto b = f.visit("https://b.test/");
    const auto c = f.visit("https://c.test/");
    const auto d = f.visit("https://d.test/");
    // With the cursor on b, c and d lie ahead of it and are the ones the next push cuts off.
    f.history.setCurrentEntryId(b, 1);

    const auto e = f.visit("https://e.test/");
    EXPECT_EQ(f.history.getCurrentEntryId(1), e);
    EXPECT_TRUE(f.history.getForwardStack(10, 1).empty());
    EXPECT_EQ(HistoryFixture::ids(f.history.getBackStack(10, 1)), (HistoryFixture::Ids{b, a}));

    // Going back to the old cursor does not bring the cut entries back.
    f.history.setCurrentEntryId(b, 1);
    EXPECT_EQ(HistoryFixture::ids(f.history.getForwardStack(10, 1)), (HistoryFixture::Ids{e}));

    const auto counts = f.history.getEntryCount();
    EXPECT_EQ(counts.total, 5);
    // Five rows are stored; c and d are diverged, which leaves a, b and e active.
    EXPECT_EQ(counts.diverged, 2);
    EXPECT_EQ(counts.active, 3);
    EXPECT_TRUE(f.history.getEntry(c).has_value());  // diverged rows stay readable
    EXPECT_TRUE(f.history.getEntry(d).has_value());
    EXPECT_EQ(f.history.latestEntry(f.site, 1)->id, e);
}

TEST(NavigationHistoryRepository, SamePageVisitCanReplaceTheCurrentEntry) {
    HistoryFixture f;
    const Uuid page = f.addPage(f.site, "b");
    const Uuid otherPage = f.addPage(f.site, "b again");
    const auto a = f.visit("https://a.test/");
    const auto b = f.visit("https://b.test/", 1, page);

    // The seventh argument asks to replace the current entry when the page is the same. The
    // cursor's entry b names another page, so it stays and c is added after it.
    const auto c = f.history.push(url("https://b.test/?again"), otherPage, f.site, f.branch, std::nullopt, 1, true);
    EXPECT_EQ(HistoryFixture::ids(f.history.getBackStack(10, 1)), (HistoryFixture::Ids{b, a}));  // other page: kept

    // Now the cursor's entry c names the same page, so c leaves the trail although its address
    // differs: the page id decides. The eighth argument sets lineageSpawn on the new entry.
    const auto d = f.history.push(url("https://b.test/"), otherPage, f.site, f.branch, std::nullopt, 1, true, true);
    EXPECT_EQ(HistoryFixture::ids(f.history.getBackStack(10, 1)), (HistoryFixture::Ids{b, a}));  // c replaced
    EXPECT_TRUE(f.history.getCurrentEntry(1)->lineageSpawn);
    // The replacement is a new row with its own id, not a rewrite of c.
    EXPECT_NE(c, d);
}

TEST(NavigationHistoryRepository, StacksHideEntriesOfGoneRecordsButKeepPagelessOnes) {
    HistoryFixture f;
    const Date gone = Date::fromUnixSeconds(1.75e9);
    const auto otherMap = f.addMap("Other");
    const Uuid deletedNode = f.addSiteNode(f.branch, Date::fromUnixSeconds(1.7e9), gone);
    const Uuid closedTopicNode = f.addSiteNode(f.addBranch("Closed", 1, Date::fromUnixSeconds(1.7e9), gone));
    // The topic lives in another map, while the visit below is recorded for map 1, like a node
    // moved away after it was visited.
    const Uuid movedAwayNode = f.addSiteNode(f.addBranch("Elsewhere", otherMap));
    const Uuid deletedPage = f.addPage(f.site, "gone", {}, {}, gone);
    const Uuid livePage = f.addPage(f.site, "here");

    const auto pageless = f.visit("https://pageless.test/");
    // These visits all record the live topic `branch`, so what hides them is the present state of
    // the site node, the topic that holds it, or the page.
    f.visit("https://deleted-node.test/", 1, std::nullopt, deletedNode);
    f.visit("https://closed-topic.test/", 1, std::nullopt, closedTopicNode);
    f.visit("https://other-map.test/", 1, std::nullopt, movedAwayNode);
    f.visit("https://deleted-page.test/", 1, deletedPage);
    // A node that is not stored: the visit is refused, never stored naming it.
    EXPECT_THROW(f.visit("https://unsaved.test/", 1, std::nullopt, Uuid::random()),
                 NavigationHistoryRepository::SiteNodeNotStored);
    const auto live = f.visit("https://live.test/", 1, livePage);
    // Moves the cursor past the live visit, since the back stack leaves out the cursor's own
    // entry.
    f.visit("https://now.test/");

    // Six visits lie behind the cursor; four name a deleted node, a deleted topic's node, a node
    // of another map or a deleted page, and the other two remain.
    EXPECT_EQ(HistoryFixture::ids(f.history.getBackStack(10, 1)), (HistoryFixture::Ids{live, pageless}));
    EXPECT_TRUE(f.foreignKeysOn());
}

// The ledger kept in memory gives out the ids; a visit names only rows that are stored.
TEST(NavigationHistoryRepository, RecordedVisitsKeepTheirIdsAndNameOnlyStoredRows) {
    HistoryFixture f;
    const auto first = f.visit("https://a.test/");
    EXPECT_EQ(f.history.highestEntryId(), first);
    const Uuid page = f.addPage(f.site, "here");
    SQLiteHistoryEntry entry;
    // The gap of ten shows that record stores the id it is given instead of taking the next free
    // one.
    entry.id = first + 10;
    entry.url = url("https://b.test/");
    entry.siteNodeId = f.site;
    entry.pageId = page;
    entry.branchId = f.branch;
    entry.title = "B";
    f.history.record(entry, 1, true);
    EXPECT_EQ(f.history.getCurrentEntryId(1), first + 10);
    EXPECT_EQ(f.history.highestEntryId(), first + 10);

    entry.id = first + 11;
    entry.pageId = Uuid::random();    // never stored
    entry.branchId = Uuid::random();  // never stored
    // An unknown page or topic is cleared and the visit kept, while an unknown site node, tried
    // below, refuses the whole visit and leaves the cursor where it was.
    f.history.record(entry, 1, false);
    const auto stored = f.history.getEntry(first + 11);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->pageId);
    EXPECT_FALSE(stored->branchId);
    entry.id = first + 12;
    entry.siteNodeId = Uuid::random();
    EXPECT_THROW(f.history.record(entry, 1, false), NavigationHistoryRepository::SiteNodeNotStored);
    EXPECT_EQ(f.history.getCurrentEntryId(1), first + 11);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);

    // Each map's window around its cursor, oldest first, without diverged visits.
    f.history.setCurrentEntryId(first + 10, 1);
    f.visit("https://c.test/");  // takes first + 11 off the trail
    // The 1 is a limit on entries around the cursor, not a map id: `first` is still on the trail
    // but two steps back, so it is left out. The result is keyed by map id.
    const auto trails = f.history.readTrails(1);
    const auto& window = trails.at(1);
    EXPECT_EQ(window.cursor, f.history.getCurrentEntryId(1));
    EXPECT_EQ(HistoryFixture::ids(window.entries), (HistoryFixture::Ids{first + 10, *window.cursor}));
    EXPECT_TRUE(window.entries[0].lineageSpawn);
    EXPECT_EQ(window.entries[0].branchName, std::optional<std::string>("Reading"));
}

TEST(NavigationHistoryRepository, BranchNameIsTheOneRecordedWithTheVisit) {
    HistoryFixture f;
    // The site node belongs to "Reading" but the visit names this topic, so the two possible
    // sources of the name can be told apart.
    const Uuid recorded = f.addBranch("Recorded topic");
    f.history.push(url("https://a.test/"), std::nullopt, f.site, recorded, std::nullopt, 1);
    f.visit("https://b.test/");
    const auto back = f.history.getBackStack(5, 1);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].branchName, std::optional<std::string>("Recorded topic"));
}

TEST(NavigationHistoryRepository, UndecodableRowsAreDroppedButCountTowardTheLimit) {
    HistoryFixture f;
    const auto a = f.visit("https://a.test/");
    const auto b = f.visit("https://b.test/");
    const auto c = f.visit("https://c.test/");
    f.visit("https://d.test/");
    f.db.execute("UPDATE navigation_history SET url = 'not a url' WHERE id = " + std::to_string(b));
    f.db.execute("UPDATE navigation_history SET visited_at = 'garbage' WHERE id = " + std::to_string(c));
    const auto back = f.history.getBackStack(3, 1);
    // b is dropped because its address cannot be read; c only has an unreadable time and is kept.
    EXPECT_EQ(HistoryFixture::ids(back), (HistoryFixture::Ids{c, a}));
    // Exact equality works because the fixture's clock moves only when visit is called.
    EXPECT_EQ(back[0].visitedAt, Date::now());  // an unreadable time reads as now
}

TEST(NavigationHistoryRepository, CursorThatIsNotADecimalNumberReadsAsNone) {
    HistoryFixture f;
    // "12a" and " 3" would pass a lenient parser that skips leading blanks or stops at the first
    // letter; here the whole text has to be a number.
    for (const char* value : {"", "12a", "abc", " 3"}) {
        auto st = f.db.prepare("INSERT OR REPLACE INTO navigation_state (key, map_id, value) VALUES ('current_entry_id', 1, ?)");
        st.bind(value);
        st.stepWrite();
        EXPECT_FALSE(f.history.getCurrentEntryId(1)) << value;
    }
}

TEST(NavigationHistoryRepository, FailingPushLeavesTrailStampsAndCursorAsTheyWere) {
    HistoryFixture f;
    f.visit("https://a.test/");
    const auto b = f.visit("https://b.test/");
    const auto c = f.visit("https://c.test/");
    // Moving back to b gives the push something to undo: c must be marked diverged, and the
    // trigger then refuses the insert.
    f.history.setCurrentEntryId(b, 1);
    f.db.execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON navigation_history BEGIN SELECT RAISE(ABORT, 'refused'); END");

    EXPECT_THROW(f.visit("https://d.test/"), DatabaseError);
    EXPECT_EQ(f.history.getCurrentEntryId(1), b);
    // Finding c ahead of b again shows the stamp was rolled back together with the insert.
    EXPECT_EQ(HistoryFixture::ids(f.history.getForwardStack(10, 1)), (HistoryFixture::Ids{c}));  // not stamped
    EXPECT_EQ(f.history.getEntryCount().total, 3);
    EXPECT_TRUE(f.foreignKeysOn());
    EXPECT_NO_THROW(f.db.execute("BEGIN TRANSACTION; COMMIT"));  // no transaction left open
}

TEST(NavigationHistoryRepository, UrlSuggestionsMatchAfterSchemeAndWww) {
    HistoryFixture f;
    const auto otherMap = f.addMap("Other");
    f.visit("https://www.example.com/a");
    f.visit("http://example.com/b");
    f.visit("https://www.example.com/a");  // again: listed once, by its latest visit
    f.visit("https://exam_ple.org/");
    // Differs from the address above only where that one has an underscore, which as a LIKE
    // wildcard would match the X as well.
    f.visit("https://examXple.org/");
    f.visit("https://pct.test/a%25b");
    // A typed "a%" taken as a LIKE wildcard would find this address too; taken literally it finds
    // only the one with %25.
    f.visit("https://pct.test/axxb");
    f.visit("https://example.net/", otherMap);

    EXPECT_EQ(f.history.urlSuggestions("HTTPS://WWW.Example", 1, 6),
              (std::vector<std::string>{"https://www.example.com/a", "http://example.com/b"}));
    EXPECT_EQ(f.history.urlSuggestions("exam_", 1, 6), (std::vector<std::string>{"https://exam_ple.org/"}));
    EXPECT_EQ(f.history.urlSuggestions("pct.test/a%", 1, 6), (std::vector<std::string>{"https://pct.test/a%25b"}));
    EXPECT_EQ(f.history.urlSuggestions("example", 1, 1), (std::vector<std::string>{"https://www.example.com/a"}));
    EXPECT_TRUE(f.history.urlSuggestions("www.", 1, 6).empty());
    EXPECT_EQ(f.history.urlSuggestions("example.n", otherMap, 6), (std::vector<std::string>{"https://example.net/"}));

    // Diverged visits are not suggested: only the first visit stays on the trail.
    const auto first = f.history.getBackStack(100, 1).back().id;
    f.history.setCurrentEntryId(first, 1);
    f.visit("https://fresh.test/");
    // The later visit to the same address has diverged, but the first one still stands on the
    // trail and keeps it in the list.
    EXPECT_EQ(f.history.urlSuggestions("exam", 1, 6), (std::vector<std::string>{"https://www.example.com/a"}));
    f.db.close();
    // With the database closed the answer is an empty list, not an exception.
    EXPECT_TRUE(f.history.urlSuggestions("exam", 1, 6).empty());
}

TEST(NavigationHistoryRepository, ClearHistoryTouchesOnlyItsMap) {
    HistoryFixture f;
    const auto otherMap = f.addMap("Other");
    f.visit("https://a.test/");
    // Each map has its own cursor and its own trail, so clearing map 1 must leave this visit and
    // its cursor alone.
    const auto keep = f.visit("https://b.test/", otherMap);
    f.history.clearHistory(1);
    EXPECT_FALSE(f.history.getCurrentEntryId(1));
    EXPECT_EQ(f.history.getCurrentEntryId(otherMap), keep);
    EXPECT_EQ(f.history.getEntryCount().total, 1);
}

TEST(NavigationHistoryRepository, BatchRemapRewritesIdsOfEveryMap) {
    HistoryFixture f;
    const Uuid oldPage = f.addPage(f.site, "old");
    const Uuid newPage = f.addPage(f.site, "new");
    const Uuid newSite = f.addSiteNode(f.branch);
    const auto otherMap = f.addMap("Other");
    const auto a = f.visit("https://a.test/", 1, oldPage);
    const auto b = f.visit("https://b.test/", otherMap, oldPage);

    // A pair whose new record is not stored is left out: no visit names a missing row.
    f.history.batchRemap({{f.site, newSite}, {Uuid::random(), Uuid::random()}},
                         {{oldPage, newPage}, {newPage, Uuid::random()}});
    for (const auto id : {a, b}) {
        const auto entry = f.history.getEntry(id);
        EXPECT_EQ(entry->siteNodeId, newSite);
        EXPECT_EQ(entry->pageId, newPage);
    }
    EXPECT_TRUE(f.foreignKeysOn());

    f.log.clear();
    // Empty maps leave nothing to rewrite, so nothing is logged either.
    f.history.batchRemap({}, {});
    EXPECT_TRUE(f.log.lines().empty());
}

TEST(NavigationHistoryRepository, LegacyImportKeepsTheOrderAndTheCursorOnce) {
    HistoryFixture f;
    const auto legacy = [&](const std::string& address) {
        OldNavigationHistoryEntry e;
        // Names a page that is not stored, yet the import must still take the entry with foreign
        // keys on.
        e.pageId = Uuid::random();
        e.siteNodeId = f.site;
        e.url = url(address);
        e.timestamp = Date::fromUnixSeconds(1.7e9);
        e.title = address;
        return e;
    };
    // Back stack nearest first; forward stack nearest first.
    const std::vector<OldNavigationHistoryEntry> back = {legacy("https://b1.test/"), legacy("https://b2.test/")};
    const std::vector<OldNavigationHistoryEntry> forward = {legacy("https://f1.test/"), legacy("https://f2.test/")};
    // To give the stacks checked below, the rows get their ids in the order b2, b1, now, f2, f1,
    // with the cursor on now.
    f.history.migrateFromUserDefaults(back, forward, legacy("https://now.test/"));

    const auto current = f.history.getCurrentEntry(1);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->url.absoluteString(), "https://now.test/");
    // The visit keeps its old timestamp instead of taking the time of the import.
    EXPECT_EQ(current->visitedAt, Date::fromUnixSeconds(1.7e9));
    const auto urls = [](const std::vector<SQLiteHistoryEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.url.absoluteString());
        return out;
    };
    EXPECT_EQ(urls(f.history.getBackStack(10, 1)), (std::vector<std::string>{"https://b1.test/", "https://b2.test/"}));
    // As ids follow insertion order, the forward stack comes back farthest first.
    EXPECT_EQ(urls(f.history.getForwardStack(10, 1)), (std::vector<std::string>{"https://f2.test/", "https://f1.test/"}));
    EXPECT_EQ(f.history.getEntryCount().total, 5);
    EXPECT_TRUE(f.foreignKeysOn());

    // A second import finds the entries there and adds nothing, nor moves the cursor.
    f.history.migrateFromUserDefaults(back, {}, std::nullopt);
    EXPECT_EQ(f.history.getEntryCount().total, 5);
    EXPECT_EQ(f.history.getCurrentEntry(1)->url.absoluteString(), "https://now.test/");
}

TEST(NavigationHistoryRepository, LegacyImportWithoutCurrentPointsAtTheLastRow) {
    HistoryFixture f;
    OldNavigationHistoryEntry e;
    e.pageId = Uuid::random();
    e.siteNodeId = f.site;
    e.url = url("https://only.test/");
    e.timestamp = Date::fromUnixSeconds(1.7e9);
    // Without a current entry the cursor goes to the last row inserted, here the only one.
    f.history.migrateFromUserDefaults({e}, {}, std::nullopt);
    EXPECT_EQ(f.history.getCurrentEntry(1)->url.absoluteString(), "https://only.test/");
}

TEST(NavigationHistoryRepository, LegacyEntryJsonRoundTrips) {
    OldNavigationHistoryEntry e;
    e.pageId = Uuid::random();
    e.siteNodeId = Uuid::random();
    e.url = url("https://a.test/x");
    // The half second shows that the fraction survives, and the JSON number is the same count of
    // seconds from the reference date, not Unix time.
    e.timestamp = Date::fromReferenceSeconds(700000000.5);
    e.branchName = "Topic";
    const auto json = e.toJson();
    // A missing title is left out of the JSON, not written as null, and reads back as empty.
    EXPECT_FALSE(json.contains("title"));
    EXPECT_EQ(json["timestamp"], 700000000.5);
    const auto back = OldNavigationHistoryEntry::fromJson(json);
    EXPECT_EQ(back.pageId, e.pageId);
    EXPECT_EQ(back.url, e.url);
    EXPECT_EQ(back.timestamp, e.timestamp);
    EXPECT_FALSE(back.title);
    EXPECT_EQ(back.branchName, e.branchName);
    // An incomplete object is refused with an exception instead of giving a half-filled entry.
    EXPECT_THROW(OldNavigationHistoryEntry::fromJson(nlohmann::json{{"pageId", "x"}}), nlohmann::json::exception);
}
