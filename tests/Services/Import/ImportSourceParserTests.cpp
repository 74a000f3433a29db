// One detected browser read whole: counts per source on the real profiles, a damaged
// file that spoils only its own source, refused access told apart from "nothing here".

#include "Services/Import/ImportSourceParser.h"

#include "Services/Import/BrowserDetector.h"
#include "Platform/FileAccess.h"
#include "Support/ImportFixtures.h"
#include "Support/TempDir.h"
#include "Support/TestFiles.h"

#include <gtest/gtest.h>

using namespace ombrel;
namespace fs = std::filesystem;

namespace {

const DetectedBrowser* sourceIn(const std::vector<DetectedBrowser>& found, BrowserSource s) {
    for (const auto& b : found)
        if (b.source == s) return &b;
    return nullptr;
}

}  // namespace

TEST(ImportSourceParser, CountsEachRealProfile) {
    test::TempDir temp;
    const auto found = BrowserDetector::detect(test::homeWithRealProfiles(temp / "home"));
    const struct {
        BrowserSource source;
        ImportCounts counts;
    } cases[] = {
        // Nine bookmarks, those of this machine and the local network among them; the
        // bookmarklet skipped; Chromium's tabs are not read.
        {BrowserSource::chromium, {9, 0, 1}},
        // Fourteen bookmarks and five tabs, wherever they lead; the bookmarklet and the
        // local file skipped.
        {BrowserSource::firefox, {14, 5, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(browserSourceRaw(c.source)));
        const auto* browser = sourceIn(found, c.source);
        ASSERT_NE(browser, nullptr);
        const auto read = ImportSourceParser::parseAll(*browser, std::nullopt);
        EXPECT_FALSE(read.accessDenied);
        EXPECT_FALSE(read.problem.has_value()) << *read.problem;
        EXPECT_EQ(ImportCounts::from(read.items, read.skipped), c.counts);
    }
}

TEST(ImportSourceParser, ADamagedFileIsItsSourcesProblemAndTheOthersStillRead) {
    test::TempDir temp;
    const auto home = test::homeWithRealProfiles(temp / "home");
    const auto bookmarks = temp / "home/.config/chromium/Default/Bookmarks";
    const auto whole = *platform::FileAccess::readWhole(bookmarks).bytes;
    test::write(bookmarks, whole.substr(0, whole.size() / 2));
    test::write(temp / "home" / test::kFixtureFirefoxProfile / "sessionstore-backups/recovery.jsonlz4",
                "mozLz40\0garbage that is no block");
    const auto found = BrowserDetector::detect(home);
    const auto chromium = ImportSourceParser::parseAll(*sourceIn(found, BrowserSource::chromium), std::nullopt);
    EXPECT_TRUE(chromium.items.empty());
    ASSERT_TRUE(chromium.problem.has_value());
    EXPECT_EQ(*chromium.problem, "Chromium's bookmarks file is damaged or cut short; no bookmarks could be read from it.");
    EXPECT_FALSE(chromium.accessDenied);
    const auto firefox = ImportSourceParser::parseAll(*sourceIn(found, BrowserSource::firefox), std::nullopt);
    EXPECT_EQ(ImportCounts::from(firefox.items).bookmarks, 14);
    ASSERT_TRUE(firefox.problem.has_value());
    EXPECT_NE(firefox.problem->find("open tabs could not be read"), std::string::npos);
}

TEST(ImportSourceParser, AChromiumProfileIsReadByItsFolder) {
    test::TempDir temp;
    const auto root = temp / ".config/chromium";
    test::write(root / "Local State", R"j({"profile":{"info_cache":{"Default":{"name":"Home"},"Profile 1":{"name":"Work"}}}})j");
    test::write(root / "Default/Bookmarks",
                R"j({"roots":{"other":{"children":[{"type":"url","name":"H","url":"https://home.example/"}]}}})j");
    test::write(root / "Profile 1/Bookmarks", R"j({"roots":{"other":{"children":[
        {"type":"url","name":"W1","url":"https://work.example/1"},{"type":"url","name":"W2","url":"https://work.example/2"},
        {"type":"url","name":"J","url":"javascript:void(0)"}]}}})j");
    const auto found = BrowserDetector::detect({temp.path(), temp / ".config"});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(ImportSourceParser::parseAll(found[0], std::string("Profile 1")).items.size(), 2u);
    EXPECT_EQ(ImportSourceParser::parseAll(found[0], std::string("Profile 7")).items.size(), 1u);
    // Only bookmarklets: nothing to import, and nothing refused.
    const auto onlyBookmarklets = ImportSourceParser::parseAll(found[0], std::string("Profile 1"));
    EXPECT_EQ(onlyBookmarklets.skipped, 1);
}

TEST(ImportSourceParser, RefusedAccessIsToldApartFromNothingToImport) {
    test::TempDir temp;
    DetectedBrowser locked;
    locked.source = BrowserSource::firefox;
    locked.accessLocked = true;
    EXPECT_TRUE(ImportSourceParser::parseAll(locked, std::nullopt).accessDenied);

    DetectedBrowser existingMap;
    existingMap.source = BrowserSource::existingMap;
    EXPECT_FALSE(ImportSourceParser::parseAll(existingMap, std::nullopt).accessDenied);

    const auto home = test::homeWithRealProfiles(temp / "home");
    const auto profile = temp / "home" / test::kFixtureFirefoxProfile;
    fs::remove(profile / "sessionstore-backups/recovery.jsonlz4");
    const auto firefox = *sourceIn(BrowserDetector::detect(home), BrowserSource::firefox);
    fs::permissions(profile / "places.sqlite", fs::perms::none);
    test::FilePermissionsEnforced enforced;
    const auto refused = ImportSourceParser::parseAll(firefox, std::nullopt);
    EXPECT_TRUE(refused.items.empty());
    EXPECT_TRUE(refused.accessDenied);
}

TEST(ImportCounts, CountsBookmarksAndTabs) {
    const auto url = *Url::parse("https://x.example/");
    std::vector<ImportedItem> items;
    for (int i = 0; i < 3; ++i) items.push_back({url, "b", ImportedItem::Kind::bookmark, {}, BrowserSource::firefox, {}, {}});
    for (int i = 0; i < 2; ++i) items.push_back({url, "t", ImportedItem::Kind::tab, {}, BrowserSource::firefox, {}, {}});
    EXPECT_EQ(ImportCounts::from(items), (ImportCounts{3, 2, 0}));
    EXPECT_EQ(ImportCounts::from({}), (ImportCounts{0, 0, 0}));
}

// Web addresses are imported wherever they lead, this machine and the local network
// included (a router's, a printer's page); a user name and password never come along.
TEST(ImportedItem, WebAddressesAreImportableWithoutTheirUserInfo) {
    const struct {
        const char* address;
        const char* imported;  // nullptr: not importable
    } cases[] = {
        {"https://example.org/a", "https://example.org/a"},
        {"HTTP://EXAMPLE.ORG/", "HTTP://EXAMPLE.ORG/"},
        {"http://localhost:3000/", "http://localhost:3000/"},
        {"http://app.localhost/", "http://app.localhost/"},
        {"http://127.0.0.1/", "http://127.0.0.1/"},
        {"http://10.0.0.2/", "http://10.0.0.2/"},
        {"http://192.168.1.1/admin", "http://192.168.1.1/admin"},
        {"http://[::1]/", "http://[::1]/"},
        {"http://nas.local:5000/", "http://nas.local:5000/"},
        {"http://93.184.216.34/", "http://93.184.216.34/"},
        {"https://user:secret@host.example/path?q=1", "https://host.example/path?q=1"},
        {"https://user@host.example/", "https://host.example/"},
        {"javascript:alert(1)", nullptr},
        {"file:///etc/hosts", nullptr},
        {"place:sort=8", nullptr},
        {"chrome://settings", nullptr},
        {"about:blank", nullptr},
        {"https:///nohost", nullptr},
        {"ftp://files.example/", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto url = importableUrl(c.address);
        ASSERT_EQ(url.has_value(), c.imported != nullptr);
        if (url) EXPECT_EQ(url->absoluteString(), c.imported);
    }
}

// Every reader files a link the same way: under its title as one bounded line (its
// address, without user info, when the title is empty), in its folders, each bounded and
// none without a name; an address that may not be imported is only counted.
TEST(ImportReadResult, FilesALinkWithinTheProgramsBoundsOrCountsItSkipped) {
    using namespace std::string_literals;
    const std::string huge(1'000'000, 'x');
    const std::string hostileName = "Line one\nLine two\0and\u202Egnp.exe\u2066"s;
    struct Case {
        std::string name;
        std::string address;
        std::string title;
        std::vector<std::string> folders;
        bool imported;
        std::string filedUrl;
        std::string filedTitle;
        std::vector<std::string> filedFolders;
    };
    const Case cases[] = {
        {"a page", "https://example.com/a", "A page", {"Folder"}, true, "https://example.com/a", "A page", {"Folder"}},
        {"no title", "https://example.com/a", "", {"Folder"}, true, "https://example.com/a", "https://example.com/a",
         {"Folder"}},
        {"a router on the local network", "http://192.168.1.1/admin", "Router", {"Home"}, true,
         "http://192.168.1.1/admin", "Router", {"Home"}},
        {"userinfo", "https://user:secret@host.example/", "", {}, true, "https://host.example/", "https://host.example/",
         {}},
        {"a title of a megabyte", "https://example.com/", huge, {huge}, true, "https://example.com/",
         std::string(300, 'x'), {std::string(300, 'x')}},
        {"line breaks, NUL and direction overrides", "https://example.com/", hostileName, {hostileName}, true,
         "https://example.com/", "Line one Line two and gnp.exe", {"Line one Line two and gnp.exe"}},
        {"nameless folders", "https://example.com/", "T", {"", "Work", "", " \n "}, true, "https://example.com/", "T",
         {"Imported Bookmarks", "Work", "Work", "Work"}},
        {"a bookmarklet", "javascript:alert(1)", "Bookmarklet", {}, false, "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImportReadResult read;
        read.add(c.address, c.title, ImportedItem::Kind::tab, c.folders, BrowserSource::firefox);
        ASSERT_EQ(read.items.size(), c.imported ? 1u : 0u);
        EXPECT_EQ(read.skipped, c.imported ? 0 : 1);
        if (!c.imported) continue;
        EXPECT_EQ(read.items[0].url.absoluteString(), c.filedUrl);
        EXPECT_EQ(read.items[0].title, c.filedTitle);
        EXPECT_EQ(read.items[0].folderPath, c.filedFolders);
        EXPECT_EQ(read.items[0].browser, BrowserSource::firefox);
    }
}
