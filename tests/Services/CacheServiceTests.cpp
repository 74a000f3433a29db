/*
 * Checks the page cache and the web archive cache on a real temporary folder: what is written,
 * under which name, with which permissions, and when it is removed again. Both stores name their
 * files by a key derived from the page's address, so the tests work out the expected path
 * themselves and look at the disk. Writes go through background work, so a test has to call
 * waitForBackgroundWork before it reads files or the log. The clock for snapshots is replaced for
 * the whole process and put back after each test, while pruning is given its time as an argument.
 */
#include "Services/CacheService.h"
#include "Platform/Crypto.h"
#include "Platform/DataFolders.h"
#include "Platform/Date.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestUrl.h"
#include "Support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

using namespace ombrel;
namespace fs = std::filesystem;

namespace {

using ombrel::test::url;

using ombrel::test::modeOf;

class CacheServiceTest : public ::testing::Test {
protected:
    // The provider is static, so a clock set by one test would otherwise still be in force for the
    // next one.
    void TearDown() override { Date::setNowProviderForTesting({}); }
    test::TempDir dir;
    // Declared after the folder, so it is built once the folder exists and destroyed before the
    // folder is removed.
    CacheService cache{dir / "support"};
};

}  // namespace

TEST_F(CacheServiceTest, KeysAreTheSha256OfTheUrlTextWithoutNormalising) {
    const Url page = url("https://example.com/a#x");
    EXPECT_EQ(CacheService::cacheKeyFor(page), crypto::sha256Hex("https://example.com/a#x"));
    // SHA-256 gives 32 bytes, written as two hex digits each.
    EXPECT_EQ(CacheService::cacheKeyFor(page).size(), 64u);
    // Each variant differs in one detail that normalising might drop: the fragment, the case of
    // the path, or a trailing slash.
    const char* variants[] = {"https://example.com/a#y", "https://example.com/A#x", "https://example.com/a/#x"};
    for (const char* v : variants) EXPECT_NE(CacheService::cacheKeyFor(url(v)), CacheService::cacheKeyFor(page)) << v;
}

TEST_F(CacheServiceTest, CachingAPageTwiceLeavesOneOwnerOnlySnapshotOfTheSecond) {
    Date::setNowProviderForTesting([] { return Date::fromUnixSeconds(1'700'000'000.25); });
    const Url page = url("https://example.com/page");
    cache.cachePage(page, "<p>one</p>", "One");
    // The clock moves 100.25 seconds between the two writes, so cachedAt tells which call the
    // surviving snapshot came from. The half second also shows that fractions are kept.
    Date::setNowProviderForTesting([] { return Date::fromUnixSeconds(1'700'000'100.5); });
    cache.cachePage(page, "<p>two</p>", "Two");
    // Without this wait the listing below could run before the second write has replaced the
    // first.
    cache.waitForBackgroundWork();

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(cache.cacheDirectory())) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);  // no temporary file left behind
    EXPECT_EQ(files[0], cache.cacheDirectory() / (CacheService::cacheKeyFor(page) + ".json"));
    const auto snapshot = nlohmann::json::parse(*platform::readFile(files[0]));
    EXPECT_EQ(snapshot["url"], "https://example.com/page");
    EXPECT_EQ(snapshot["html"], "<p>two</p>");
    EXPECT_EQ(snapshot["title"], "Two");
    EXPECT_DOUBLE_EQ(snapshot["cachedAt"].get<double>(), 1'700'000'100.5);
    EXPECT_EQ(modeOf(files[0]), 0600u);
    EXPECT_EQ(modeOf(cache.cacheDirectory()), 0700u);
}

TEST_F(CacheServiceTest, WebArchivesRoundTripByteForByteAndAreOwnerOnly) {
    const Url page = url("https://example.com/archive");
    // The explicit length keeps what follows the embedded NUL: 4 letters, 3 escaped bytes, 8
    // characters of " archive" and the literal's own terminator make 16. The byte 0xff is not
    // valid UTF-8, so any handling as text would show up.
    const std::string bytes("MIME\0\x01\xff archive", 16);
    test::LogCapture log;
    EXPECT_EQ(cache.getWebArchive(page), std::nullopt);
    EXPECT_TRUE(log.lines().empty());  // a miss logs nothing

    cache.saveWebArchive(page, bytes);
    cache.waitForBackgroundWork();
    EXPECT_EQ(cache.getWebArchive(page), bytes);
    EXPECT_EQ(modeOf(cache.webArchiveDirectory() / (CacheService::cacheKeyFor(page) + ".webarchive")), 0600u);

    // An archive saved empty reads back as an empty string, which is different from the nullopt of
    // an archive that was never saved.
    const Url empty = url("https://example.com/empty");
    cache.saveWebArchive(empty, "");
    cache.waitForBackgroundWork();
    EXPECT_EQ(cache.getWebArchive(empty), std::string());
}

TEST_F(CacheServiceTest, UnreadableArchiveAndMissingFoldersAreReportedNotThrown) {
    const Url page = url("https://example.com/broken");
    // Something that exists under the archive's name but cannot be read as a file.
    fs::create_directories(cache.webArchiveDirectory() / (CacheService::cacheKeyFor(page) + ".webarchive"));
    test::LogCapture log;
    EXPECT_EQ(cache.getWebArchive(page), std::nullopt);

    // Folders removed while running are not made again: writes fail, only the archive logs.
    fs::remove_all(cache.cacheDirectory());
    fs::remove_all(cache.webArchiveDirectory());
    // Drops what the failed read above logged, so that the emptiness check below speaks only for
    // the page write.
    log.clear();
    cache.cachePage(url("https://example.com/x"), "<p/>", "x");
    // The write has to have been tried before the log is checked, or silence would prove nothing.
    cache.waitForBackgroundWork();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(fs::exists(cache.cacheDirectory()));
    cache.saveWebArchive(url("https://example.com/x"), "data");
    cache.waitForBackgroundWork();
    EXPECT_FALSE(fs::exists(cache.webArchiveDirectory()));
}

// The caches stay within their bounds: entries past the age go, then the oldest
// until the rest fits the size; fresh entries within the size stay.
TEST_F(CacheServiceTest, PruneDropsEntriesPastTheAgeThenTheOldestPastTheSize) {
    using namespace std::chrono;
    cache.setLimits({.maxBytes = 250, .maxAge = hours(24 * 30)});
    // One instant serves both for the files' ages and for the prune, so the time the test takes to
    // run cannot shift an age.
    const auto now = fs::file_time_type::clock::now();
    struct Entry {
        fs::path file;
        int ageDays;
        std::size_t bytes;
        bool kept;
    };
    // The 31-day entry goes by age. The other three hold 300 bytes, over the limit of 250, so the
    // oldest of them goes and 200 bytes stay. Neither folder exceeds 250 bytes alone, so this also
    // shows that the limit covers both together.
    const Entry entries[] = {
        {cache.cacheDirectory() / "fresh.json", 0, 100, true},
        {cache.webArchiveDirectory() / "recent.webarchive", 1, 100, true},
        {cache.cacheDirectory() / "older.json", 2, 100, false},       // would pass 250 bytes
        {cache.webArchiveDirectory() / "stale.webarchive", 31, 10, false},  // past the age
    };
    for (const auto& e : entries) {
        // The content is written first, because writing would stamp the file with the present time
        // and undo the age set below.
        platform::writeFileAtomically(e.file, std::string(e.bytes, 'x'));
        fs::last_write_time(e.file, now - hours(24 * e.ageDays));
    }
    EXPECT_EQ(cache.prune(now), 2u);
    for (const auto& e : entries) EXPECT_EQ(fs::exists(e.file), e.kept) << e.file;
}

TEST_F(CacheServiceTest, BackgroundPruneRunsAfterEnoughWrites) {
    // With zero bytes allowed, any prune empties the cache, so a file that is still there means no
    // prune has run. The age limit of an hour plays no part.
    cache.setLimits({.maxBytes = 0, .maxAge = std::chrono::hours(1)});
    // Stops one write short of the count that starts a prune.
    for (int i = 0; i < CacheService::kWritesBetweenPrunes - 1; ++i)
        cache.cachePage(url(("https://example.com/" + std::to_string(i)).c_str()), "<p>x</p>", "t");
    cache.waitForBackgroundWork();
    EXPECT_TRUE(fs::exists(cache.cacheDirectory() / (CacheService::cacheKeyFor(url("https://example.com/0")) + ".json")));
    cache.cachePage(url("https://example.com/last"), "<p>x</p>", "t");
    cache.waitForBackgroundWork();
    // The file of the last write is gone too, so the prune runs after the write that triggers it.
    EXPECT_TRUE(fs::is_empty(cache.cacheDirectory()));
}

// Archive log lines name the page by origin and path only: queries and fragments
// (searches, tokens) stay out of the log.
TEST_F(CacheServiceTest, ArchiveLogLinesLeaveOutQueriesAndFragments) {
    const Url page = url("https://example.com/search?q=private+matter&token=s3cret#frag");
    test::LogCapture log;
    cache.saveWebArchive(page, "data");
    cache.waitForBackgroundWork();
    ASSERT_EQ(cache.getWebArchive(page), std::string("data"));
    // One save and one successful read give a line each. The count is asserted because the loop
    // below would pass on an empty log.
    ASSERT_EQ(log.lines().size(), 2u);
    for (const auto& line : log.lines()) {
        EXPECT_NE(line.find("https://example.com/search"), std::string::npos) << line;
        EXPECT_EQ(line.find("private"), std::string::npos) << line;
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    }
}

// A page filed from a local file (an outside link to file:///etc/shadow) or in-page
// data is browsed, never copied into the caches: only web content is kept.
TEST_F(CacheServiceTest, OnlyWebContentIsCachedOrArchived) {
    const struct {
        const char* address;
        bool kept;
    } cases[] = {
        {"https://example.com/page", true},
        {"http://example.com/page", true},
        {"file:///etc/shadow", false},
        {"data:text/html,secret", false},
        {"about:blank", false},
        {"ombrel-doc://summary/1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const Url page = url(c.address);
        EXPECT_EQ(CacheService::keepsContentOf(page), c.kept);
        // Both writes are requested for every address, so it is the service that turns content
        // away, not its caller. The files on disk must agree with keepsContentOf.
        cache.cachePage(page, "root:SECRET", "Shadow");
        cache.saveWebArchive(page, "root:SECRET");
        cache.waitForBackgroundWork();
        const auto key = CacheService::cacheKeyFor(page);
        EXPECT_EQ(fs::exists(cache.cacheDirectory() / (key + ".json")), c.kept);
        EXPECT_EQ(fs::exists(cache.webArchiveDirectory() / (key + ".webarchive")), c.kept);
    }
}
