// A Firefox profile: bookmarks from a private copy of places.sqlite (the journal with
// it, no copy left behind), folder paths that stop at the roots, at a cycle and at the
// depth bound, only web addresses, and the tabs of mozLz4 session files.

#include "Services/Import/FirefoxParser.h"

#include "Platform/FileAccess.h"
#include "Support/ImportFixtures.h"
#include "Support/TempDir.h"
#include "Support/TestFiles.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace ombrel;
namespace fs = std::filesystem;

namespace {

// Writes each item as title@folder/folder/; so that one string comparison covers order, titles and
// paths. An item directly under a root reads "Title@;".
std::string firefoxPaths(const ImportReadResult& read) {
    std::string out;
    for (const auto& item : read.items) {
        out += item.title + "@";
        for (const auto& f : item.folderPath) out += f + "/";
        out += ";";
    }
    return out;
}

// Looks only at direct entries of the folder; rfind with position 0 tests whether the name starts
// with the prefix.
bool copiesLeftIn(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(std::string(FirefoxParser::kCopyFolderPrefix), 0) == 0) return true;
    return false;
}

// A failed ASSERT returns from this helper only, so the calling test carries on after a failed
// statement.
void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
}

}  // namespace

TEST(FirefoxParser, ReadsTheBookmarksFirefoxWroteFromAPrivateCopy) {
    test::TempDir temp;
    const auto places = test::importFixtures() / "firefox" / test::kFixtureFirefoxProfile / "places.sqlite";
    // Taken before the read and compared at the end, so a read that wrote to the original would
    // show.
    const auto before = fs::last_write_time(places);
    const auto read = FirefoxParser::readBookmarks(places, temp.path());
    EXPECT_FALSE(read.problem.has_value());
    // The policy's bookmarks in the toolbar's folders Work and Home Network and the menu's
    // Reading, and Firefox's own "Mozilla Firefox" folder of the menu; the roots name no
    // folder. Addresses on this machine and the local network come too; the password in
    // an address does not; a title is one line of at most 300 characters.
    std::string longTitle;
    while (longTitle.size() + 5 <= 300) longTitle += "Long ";
    // Sixty repeats of "Long " make exactly 300 characters, the last of them a space. The title
    // does not keep that space, so 299 characters are expected.
    longTitle.pop_back();
    EXPECT_EQ(firefoxPaths(read),
              "Get Help@Mozilla Firefox/;Customize Firefox@Mozilla Firefox/;Get Involved@Mozilla Firefox/;"
              "About Us@Mozilla Firefox/;Work Docs@Work/;Work Tracker@Work/;Local Dashboard@Work/;Dev Server@Work/;"
              "Router@Home Network/;NAS@Home Network/;Intranet@Home Network/;Menu Reading@Reading/;" +
                  longTitle + "@Reading/;Invoice gnp.exe@Reading/;");
    for (const auto& item : read.items) EXPECT_FALSE(item.url.user() || item.url.password()) << item.title;
    // The bookmarklet and the local file.
    EXPECT_EQ(read.skipped, 2);
    for (const auto& item : read.items) {
        EXPECT_EQ(item.kind, ImportedItem::Kind::bookmark);
        EXPECT_EQ(item.browser, BrowserSource::firefox);
    }
    EXPECT_FALSE(copiesLeftIn(temp.path()));
    EXPECT_EQ(fs::last_write_time(places), before);
}

TEST(FirefoxParser, BookmarksOnlyInTheWriteAheadJournalAreReadWhileTheDatabaseIsHeldOpen) {
    test::TempDir temp;
    const auto profile = temp / "profile";
    fs::create_directories(profile);
    // This test inserts rows, so it works on its own copy and leaves the shared fixture as it was.
    fs::copy_file(test::importFixtures() / "firefox" / test::kFixtureFirefoxProfile / "places.sqlite",
                  profile / "places.sqlite");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((profile / "places.sqlite").c_str(), &db), SQLITE_OK);
    // In WAL mode new rows go to the -wal file first. Turning automatic checkpoints off keeps
    // SQLite from moving them into places.sqlite, where a reader that ignored the journal would
    // find them too.
    exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    // The bookmark's fk of 9001 points at this row's id; without the pair there would be no
    // address to import.
    exec(db, "INSERT INTO moz_places (id, url, guid, url_hash) VALUES (9001, 'https://journal.example/', "
             "'journalguid1', 0);");
    exec(db, "INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, guid) VALUES "
             "(9001, 1, 9001, 3, 99, 'Only In The Journal', 'journalguid2');");
    // Held open as Firefox holds it: the row lives in places.sqlite-wal alone.
    ASSERT_TRUE(fs::exists(profile / "places.sqlite-wal"));
    const auto read = FirefoxParser::readBookmarks(profile / "places.sqlite", temp.path());
    // Nothing between @ and ; means an empty folder path: parent 3 is a root and gives no name.
    EXPECT_NE(firefoxPaths(read).find("Only In The Journal@;"), std::string::npos) << firefoxPaths(read);
    EXPECT_FALSE(copiesLeftIn(temp.path()));
    // Closed only after the read, because closing the last connection checkpoints the journal into
    // the database and removes the -wal file.
    sqlite3_close(db);
}

TEST(FirefoxParser, ADamagedOrCutShortDatabaseIsAProblemAndLeavesNoCopy) {
    test::TempDir temp;
    const auto source = test::importFixtures() / "firefox" / test::kFixtureFirefoxProfile / "places.sqlite";
    const auto whole = platform::FileAccess::readWhole(source);
    ASSERT_TRUE(whole.bytes.has_value());
    // The three inputs fail in different ways. The first keeps a valid header but lacks most of
    // its pages, and the second has no SQLite header. SQLite opens an empty file as a database
    // without tables, so opening it successfully is not enough to accept it.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut short", whole.bytes->substr(0, whole.bytes->size() / 3)},
        {"not a database", std::string(4096, 'x')},
        {"empty", std::string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::write(temp / "broken.sqlite", c.bytes);
        const auto read = FirefoxParser::readBookmarks(temp / "broken.sqlite", temp.path());
        EXPECT_TRUE(read.items.empty());
        ASSERT_TRUE(read.problem.has_value());
        EXPECT_NE(read.problem->find("damaged or cut short"), std::string::npos);
        EXPECT_FALSE(copiesLeftIn(temp.path()));
    }
    // A file that does not exist must also report a problem, though the wording is left open here.
    const auto missing = FirefoxParser::readBookmarks(temp / "none.sqlite", temp.path());
    EXPECT_TRUE(missing.problem.has_value());
    EXPECT_FALSE(copiesLeftIn(temp.path()));
}

TEST(FirefoxParser, FolderPathsStopAtRootsCyclesAndTheDepthBound) {
    using Row = db::PlacesBookmarkRow;
    db::PlacesRows rows;
    // The fields are id, parent, type, title and place id; type 1 is a bookmark, 2 a folder and 3
    // a separator. Deep climbs from 11 (Tools) to 10 (Work) and stops at root 3, so its path reads
    // Work, Tools from the outside in. Folders 30 and 31 are each other's parent.
    rows.bookmarks = {
        Row{1, 0, 2, "", {}},         Row{3, 1, 2, "toolbar", {}}, Row{4, 1, 2, "tags", {}},
        Row{10, 3, 2, "Work", {}},    Row{11, 10, 2, "Tools", {}}, Row{20, 11, 1, "Deep", 100},
        Row{21, 3, 1, "", 101},       Row{22, 4, 2, "reading", {}}, Row{23, 22, 1, "Tagged", 102},
        Row{30, 31, 2, "A", {}},      Row{31, 30, 2, "B", {}},     Row{32, 30, 1, "Cycle", 103},
        Row{40, 3, 3, "sep", {}},     Row{41, 3, 1, "NoPlace", {}}, Row{42, 3, 1, "NullAddress", 104},
        Row{43, 3, 1, "Place", 105},  Row{44, 3, 1, "Js", 106},
    };
    // Place 104 is left out on purpose: bookmark 42 refers to it and so has no address.
    rows.places = {{100, "https://deep.example/"},   {101, "https://untitled.example/"},
                   {102, "https://tagged.example/"}, {103, "https://cycle.example/"},
                   {105, "place:sort=8"},            {106, "javascript:void(0)"}};
    // A chain of folders deeper than the bound.
    std::int64_t parent = 3;
    // Each folder becomes the parent of the next, starting below root 3, so the last one lies five
    // levels deeper than the bound.
    for (int i = 0; i < FirefoxParser::kMaxFolderDepth + 5; ++i) {
        rows.bookmarks.push_back(Row{1000 + i, parent, 2, "d", {}});
        parent = 1000 + i;
    }
    rows.bookmarks.push_back(Row{5000, parent, 1, "Bottom", 107});
    rows.places[107] = "https://bottom.example/";

    // Row 1 has parent 0, and rows 3 and 4 are its direct children; these three are the roots.
    // Work, one level further down, is an ordinary folder.
    EXPECT_EQ(FirefoxParser::deriveRootIds(rows.bookmarks), (std::set<std::int64_t>{1, 3, 4}));
    const auto read = FirefoxParser::mapPlacesRows(rows);
    ASSERT_EQ(read.items.size(), 5u);
    EXPECT_EQ(read.items[0].title, "Deep");
    EXPECT_EQ(read.items[0].folderPath, (std::vector<std::string>{"Work", "Tools"}));
    // An empty title is replaced by the address.
    EXPECT_EQ(read.items[1].title, "https://untitled.example/");
    EXPECT_TRUE(read.items[1].folderPath.empty());
    EXPECT_EQ(read.items[2].folderPath, (std::vector<std::string>{"reading"}));
    EXPECT_EQ(read.items[3].title, "Cycle");
    // The walk from bookmark 32 goes to 30 (A), then 31 (B), and ends when 30 comes up again. Each
    // folder is named once, outermost first.
    EXPECT_EQ(read.items[3].folderPath, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(read.items[4].title, "Bottom");
    // The folders are all named "d", so this checks how many names are kept, not which end of the
    // chain they come from.
    EXPECT_EQ(read.items[4].folderPath.size(), static_cast<std::size_t>(FirefoxParser::kMaxFolderDepth));
    // place: and javascript: are skipped; no place or a missing address drops silently.
    EXPECT_EQ(read.skipped, 2);
}

TEST(FirefoxParser, SessionFilesFailingTheContainersChecksGiveNoTabs) {
    const std::string session = R"j({"windows":[{"tabs":[{"entries":[{"url":"https://t.example/","title":"T"}]}]}]})j";
    const auto good = test::mozLz4(session);
    std::string badMagic = good;
    // Index 7 is the last byte of the eight-byte magic, which is zero in a valid file.
    badMagic[7] = '1';
    // Each broken case alters one thing in a file that otherwise decodes, so a failure points to a
    // single check. Twelve bytes are just the magic and the four-byte size, with no block behind
    // them. Declaring one byte too many must fail even though the block itself is intact.
    const struct {
        const char* name;
        std::string bytes;
        bool decodes;
    } cases[] = {
        {"whole", good, true},
        {"twelve bytes", good.substr(0, 12), false},
        {"magic with a byte other than zero", badMagic, false},
        {"declared size 0", test::mozLz4(session, 0), false},
        {"declared size 64 MiB", test::mozLz4(session, 64u * 1024 * 1024), false},
        {"declared larger than the block decodes to", test::mozLz4(session, session.size() + 1), false},
        {"block cut short", good.substr(0, good.size() - 5), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto content = FirefoxParser::decompressMozLz4(c.bytes);
        EXPECT_EQ(content.has_value(), c.decodes);
        // The test for a value guards the dereference, since most cases here end without content.
        if (content) {
            EXPECT_EQ(*content, session);
        }
    }
}

TEST(FirefoxParser, ASessionJustUnderTheCapIsAccepted) {
    // One byte below kMaxSessionBytes must still decode, so a size check that is too strict fails
    // here.
    const std::string big(FirefoxParser::kMaxSessionBytes - 1, 'a');
    const auto content = FirefoxParser::decompressMozLz4(test::mozLz4(big));
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(content->size(), big.size());
}

TEST(FirefoxParser, EachTabGivesItsLastHistoryEntry) {
    // A tab's entries are its history in order, and the last one counts: the first tab gives
    // three.example, not one.example. The number 7 among the second window's tabs makes the whole
    // window give nothing, so lost.example is missing from the result.
    const auto read = FirefoxParser::walkSessionstore(R"j({"windows":[
        {"tabs":[{"entries":[{"url":"https://one.example/"},{"url":"https://two.example/"},
                             {"url":"https://three.example/","title":"Third"}]},
                 {"entries":[]},
                 {"entries":[{"url":"https://same.example/","title":""}]},
                 {"entries":[{"url":"https://same.example/","title":"Again"}]},
                 {"entries":[{"url":"about:newtab"}]}]},
        {"tabs":[{"entries":[{"url":"https://lost.example/"}]}, 7]},
        {"tabs":[{"entries":[{"url":"file:///home/u/notes.txt"}]}]}]})j");
    // Third and the two tabs on same.example remain. Tabs with equal addresses are not merged, and
    // the tab with no entries adds neither an item nor a skip.
    ASSERT_EQ(read.items.size(), 3u);
    EXPECT_EQ(read.items[0].title, "Third");
    // The empty title falls back to the address, as it does for bookmarks.
    EXPECT_EQ(read.items[1].title, "https://same.example/");
    EXPECT_EQ(read.items[2].title, "Again");
    for (const auto& item : read.items) {
        EXPECT_EQ(item.kind, ImportedItem::Kind::tab);
        EXPECT_TRUE(item.folderPath.empty());
    }
    // about: and file: are skipped; a window whose tabs are not all objects gives none.
    EXPECT_EQ(read.skipped, 2);
}

TEST(FirefoxParser, TheSessionFirefoxWroteDecodes) {
    const auto file = platform::FileAccess::readWhole(test::importFixtures() / "firefox" / test::kFixtureFirefoxProfile /
                                            "sessionstore-backups/recovery.jsonlz4");
    ASSERT_TRUE(file.bytes.has_value());
    const auto content = FirefoxParser::decompressMozLz4(*file.bytes);
    ASSERT_TRUE(content.has_value());
    const auto read = FirefoxParser::walkSessionstore(*content);
    // Its tabs: this machine's test server by number and by name, the local network's
    // addresses and the internet's, all imported.
    std::vector<std::string> hosts;
    // An address without a host adds an empty string, which keeps the positions aligned and shows
    // up in the comparison below.
    for (const auto& item : read.items) hosts.push_back(item.url.host().value_or(""));
    // The list is compared in order, so the tabs must also come out in the order the session holds
    // them.
    EXPECT_EQ(hosts, (std::vector<std::string>{"127.0.0.1", "localhost", "192.168.1.1", "10.0.0.5", "example.org"}));
    EXPECT_EQ(read.skipped, 0);
}
