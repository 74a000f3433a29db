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
        // Four bookmarks, the bookmarklet skipped; Chromium's tabs are not read.
        {BrowserSource::chromium, {4, 0, 1}},
        // Seven bookmarks; the bookmarklet and the local file skipped, and the two tabs
        // on this machine's test server.
        {BrowserSource::firefox, {7, 0, 4}},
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
    EXPECT_EQ(ImportCounts::from(firefox.items).bookmarks, 7);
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

TEST(ImportedItem, OnlyWebAddressesOfTheInternetAreImportable) {
    const struct {
        const char* address;
        bool importable;
    } cases[] = {
        {"https://example.org/a", true},  {"HTTP://EXAMPLE.ORG/", true},   {"javascript:alert(1)", false},
        {"file:///etc/hosts", false},     {"place:sort=8", false},         {"chrome://settings", false},
        {"about:blank", false},           {"http://localhost:3000/", false}, {"http://app.localhost/", false},
        {"http://127.0.0.1/", false},     {"http://10.0.0.2/", false},     {"http://[::1]/", false},
        {"http://93.184.216.34/", true},  {"https:///nohost", false},      {"ftp://files.example/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(importableUrl(c.address).has_value(), c.importable) << c.address;
}

// Every reader files a link the same way: under its title, or its address when the
// title is empty; an address that may not be imported is only counted.
TEST(ImportReadResult, AddsALinkUnderItsTitleOrCountsItSkipped) {
    struct Case {
        std::string address;
        std::string title;
        int items;
        std::string filedTitle;
    };
    const Case cases[] = {{"https://example.com/a", "A page", 1, "A page"},
                          {"https://example.com/a", "", 1, "https://example.com/a"},
                          {"http://127.0.0.1/admin", "Router", 0, ""},
                          {"javascript:alert(1)", "Bookmarklet", 0, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address + " " + c.title);
        ImportReadResult read;
        read.add(c.address, c.title, ImportedItem::Kind::tab, {"Folder"}, BrowserSource::firefox);
        ASSERT_EQ(static_cast<int>(read.items.size()), c.items);
        EXPECT_EQ(read.skipped, 1 - c.items);
        if (c.items == 0) continue;
        EXPECT_EQ(read.items[0].title, c.filedTitle);
        EXPECT_EQ(read.items[0].folderPath, (std::vector<std::string>{"Folder"}));
        EXPECT_EQ(read.items[0].browser, BrowserSource::firefox);
    }
}
