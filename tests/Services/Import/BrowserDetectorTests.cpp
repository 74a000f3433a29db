// Which browsers a home folder holds: the Linux homes of Chrome, Chromium, Brave and
// Firefox (with its snap, flatpak and XDG homes), Chromium profiles from Local State or
// the folders, Firefox's profiles.ini, a folder that may not be read shown locked.

#include "Services/Import/BrowserDetector.h"

#include "Platform/FileAccess.h"
#include "Support/ImportFixtures.h"
#include "Support/TempDir.h"
#include "Support/TestFiles.h"

#include <gtest/gtest.h>

using namespace ombrel;
namespace fs = std::filesystem;

namespace {

// The second member is the config folder, given apart from the home so that a test can move it as
// XDG_CONFIG_HOME would.
BrowserDetector::Home fakeHome(const test::TempDir& temp) { return {temp.path(), temp / ".config"}; }

// Flattens the profiles to "directory=name;" in the order detected, so one string comparison
// checks membership, order and display names together.
std::string profileList(const DetectedBrowser& b) {
    std::string out;
    for (const auto& p : b.profiles) out += p.directory + "=" + p.displayName + ";";
    return out;
}

// Flattens the result to source names in the order detected. A locked browser gets a suffix, so a
// plain "chrome;" also asserts that it was readable.
std::string sourcesOf(const std::vector<DetectedBrowser>& found) {
    std::string out;
    for (const auto& b : found) out += std::string(browserSourceRaw(b.source)) + (b.accessLocked ? "(locked)" : "") + ";";
    return out;
}

// The Bookmarks file is what makes a folder count as a profile; its content here is the least that
// is still a JSON object with roots.
void chromiumProfile(const fs::path& root, const std::string& directory) {
    test::write(root / directory / "Bookmarks", R"j({"roots":{}})j");
}

}  // namespace

TEST(BrowserDetector, AnEmptyHomeHasNoBrowsers) {
    test::TempDir temp;
    EXPECT_TRUE(BrowserDetector::detect(fakeHome(temp)).empty());
}

TEST(BrowserDetector, FindsTheRealProfilesInTheirLinuxHomes) {
    test::TempDir temp;
    const auto found = BrowserDetector::detect(test::homeWithRealProfiles(temp / "home"));
    // An ASSERT, because the lines below index both entries and must not run on a shorter list.
    ASSERT_EQ(sourcesOf(found), "chromium;firefox;");
    EXPECT_EQ(profileList(found[0]), "Default=Work;");
    EXPECT_EQ(found[0].bookmarksPath, temp / "home/.config/chromium/Default/Bookmarks");
    EXPECT_FALSE(found[0].tabsPath.has_value());
    // profiles.ini's install section names the profile beside it.
    EXPECT_EQ(found[1].bookmarksPath, temp / "home" / test::kFixtureFirefoxProfile / "places.sqlite");
    EXPECT_EQ(found[1].tabsPath, temp / "home" / test::kFixtureFirefoxProfile / "sessionstore-backups/recovery.jsonlz4");
}

// Each browser is found by its own folder below the config folder, and the result follows a fixed
// order of sources rather than the disk.
TEST(BrowserDetector, EveryChromiumFamilyHomeInSourceOrder) {
    test::TempDir temp;
    // Created in the reverse of the expected order, so the order of creation cannot produce the
    // expected result by chance.
    for (const char* root : {".config/BraveSoftware/Brave-Browser", ".config/chromium", ".config/google-chrome"})
        chromiumProfile(temp / root, "Default");
    // One file inside Sessions is enough for tabs to be offered, and the path reported is the
    // folder, not the file.
    test::write(temp / ".config/google-chrome/Default/Sessions/Session_1", "x");
    const auto found = BrowserDetector::detect(fakeHome(temp));
    EXPECT_EQ(sourcesOf(found), "chrome;chromium;brave;");
    EXPECT_EQ(found[0].tabsPath, temp / ".config/google-chrome/Default/Sessions");
    // XDG_CONFIG_HOME moves them all.
    test::TempDir other;
    // This home has no .config at all, so Chromium can be found only through the config folder
    // passed as the second member.
    chromiumProfile(other / "xdg/chromium", "Default");
    EXPECT_EQ(sourcesOf(BrowserDetector::detect({other.path(), other / "xdg"})), "chromium;");
}

// A readable Local State decides alone which profiles exist, even when that leaves none. Only when
// it is absent or cannot be parsed are the folders scanned, and then the folder name doubles as
// the display name.
TEST(BrowserDetector, ChromiumProfilesComeFromLocalStateOrTheFolders) {
    // In the first case Zed leads because its folder is Default, and the profile with an empty
    // name shows its folder name, which also places it between Alpha and work. In the scan,
    // Profile 10 precedes Profile 2 because '1' sorts before '2', and Guest Profile is passed over
    // although it has Bookmarks.
    const struct {
        const char* name;
        const char* localState;  // nullptr: none
        std::vector<const char*> withBookmarks;
        const char* expected;  // "" : not detected
    } cases[] = {
        {"Local State order: Default first, then by name ignoring case",
         R"j({"profile":{"info_cache":{"Profile 2":{"name":"work"},"Default":{"name":"Zed"},
             "Profile 1":{"name":"Alpha"},"Profile 3":{"name":""}}}})j",
         {"Default", "Profile 1", "Profile 2", "Profile 3"},
         "Default=Zed;Profile 1=Alpha;Profile 3=Profile 3;Profile 2=work;"},
        {"a listed profile without Bookmarks is left out",
         R"j({"profile":{"info_cache":{"Default":{},"Profile 1":{"name":"One"}}}})j", {"Profile 1"},
         "Profile 1=One;"},
        {"no listed profile has Bookmarks: not detected, the folders are not scanned",
         R"j({"profile":{"info_cache":{"Profile 9":{}}}})j", {"Default"}, ""},
        {"no Local State: the folders, Default first, then plain string order", nullptr,
         {"Profile 2", "Profile 10", "Default", "Guest Profile"}, "Default=Default;Profile 10=Profile 10;Profile 2=Profile 2;"},
        {"a damaged Local State falls back to the folders", "{\"profile\": ", {"Default"}, "Default=Default;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that each case starts from an empty home and cannot see the
        // profiles of the case before.
        test::TempDir temp;
        const auto root = temp / ".config/chromium";
        fs::create_directories(root);
        if (c.localState) test::write(root / "Local State", c.localState);
        for (const char* profile : c.withBookmarks) chromiumProfile(root, profile);
        const auto found = BrowserDetector::detect(fakeHome(temp));
        // An empty expectation means the browser must be missing from the result altogether, not
        // present with an empty profile list.
        if (!*c.expected) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(profileList(found[0]), c.expected);
        // Before a choice is made, the paths belong to the first listed profile. That need not be
        // Default: the case listing only Profile 1 expects Profile 1/Bookmarks.
        EXPECT_EQ(found[0].bookmarksPath, root / found[0].profiles.front().directory / "Bookmarks");
    }
}

// Selecting returns a new value and leaves the detected one as it was, which is why the same entry
// can be used for three selections.
TEST(BrowserDetector, SelectingAProfilePointsAtItsFiles) {
    test::TempDir temp;
    const auto root = temp / ".config/chromium";
    chromiumProfile(root, "Default");
    chromiumProfile(root, "Profile 1");
    test::write(root / "Profile 1/Sessions/Tabs_1", "x");
    const auto found = BrowserDetector::detect(fakeHome(temp));
    ASSERT_EQ(found.size(), 1u);
    // Default comes first and is therefore already selected, so choosing it again must change
    // nothing.
    EXPECT_EQ(found[0].selecting("Default"), found[0]);
    const auto one = found[0].selecting("Profile 1");
    EXPECT_EQ(one.bookmarksPath, root / "Profile 1/Bookmarks");
    EXPECT_EQ(one.tabsPath, root / "Profile 1/Sessions");
    // A directory that is not among the profiles gives back the same value instead of paths to
    // files that do not exist.
    EXPECT_EQ(found[0].selecting("Profile 3"), found[0]);
}

// A Firefox profile counts only if it holds places.sqlite. The choice in profiles.ini comes first,
// then folders ending in .default-release, then other default names, the first by name winning
// among equals.
TEST(BrowserDetector, FirefoxProfilesFromProfilesIniElseTheirFolderNames) {
    const struct {
        const char* name;
        const char* root;
        const char* ini;  // nullptr: none
        std::vector<const char*> profilesWithPlaces;
        const char* expected;  // profile folder, "" : not detected
    } cases[] = {
        {"profiles.ini's choice", ".mozilla/firefox", "[Profile0]\nPath=chosen\nDefault=1\n", {"chosen", "x.default-release"},
         "chosen"},
        {"a choice without places.sqlite falls back to the names", ".mozilla/firefox", "[Profile0]\nPath=empty\n",
         {"aaa.default", "abc.default-release"}, "abc.default-release"},
        {"the first .default-release by name", ".mozilla/firefox", nullptr,
         {"b.default-release", "a.default-release"}, "a.default-release"},
        {"the older Profiles folder", ".mozilla/firefox/Profiles", nullptr, {"q.default"}, "q.default"},
        {"XDG home of recent Firefox ESR", ".config/mozilla/firefox", nullptr, {"n.default-esr"}, "n.default-esr"},
        {"the snap's home", "snap/firefox/common/.mozilla/firefox", nullptr, {"s.default"}, "s.default"},
        {"the flatpak's home", ".var/app/org.mozilla.firefox/.mozilla/firefox", nullptr, {"f.default"}, "f.default"},
        {"no profile with places.sqlite", ".mozilla/firefox", "[Profile0]\nPath=p\n", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir temp;
        const auto root = temp / c.root;
        fs::create_directories(root);
        if (c.ini) test::write(root / "profiles.ini", c.ini);
        // Empty files will do, since detection depends on places.sqlite being there and not on
        // what it contains.
        for (const char* profile : c.profilesWithPlaces) test::write(root / profile / "places.sqlite", "");
        const auto found = BrowserDetector::detect(fakeHome(temp));
        if (!*c.expected) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].bookmarksPath, root / c.expected / "places.sqlite");
        // No case writes a session file, so a profile with bookmarks alone must be reported
        // without a tabs path.
        EXPECT_FALSE(found[0].tabsPath.has_value());
    }
}

// The backup alone is used while it is the only file; once sessionstore.jsonlz4 appears beside it,
// that one wins. Detection runs again after each write because a result describes the disk at the
// time of the call.
TEST(BrowserDetector, FirefoxTabsPreferTheSessionFileToTheRecoveryBackup) {
    test::TempDir temp;
    const auto profile = temp / ".mozilla/firefox/p.default-release";
    test::write(profile / "places.sqlite", "");
    test::write(profile / "sessionstore-backups/recovery.jsonlz4", "");
    EXPECT_EQ(BrowserDetector::detect(fakeHome(temp))[0].tabsPath, profile / "sessionstore-backups/recovery.jsonlz4");
    test::write(profile / "sessionstore.jsonlz4", "");
    EXPECT_EQ(BrowserDetector::detect(fakeHome(temp))[0].tabsPath, profile / "sessionstore.jsonlz4");
}

// A refused read must be told apart from an absent browser: the entry is still listed, flagged as
// locked, with neither paths nor profiles.
TEST(BrowserDetector, ADataFolderThatMayNotBeReadIsLocked) {
    test::TempDir temp;
    const auto brave = temp / ".config/BraveSoftware/Brave-Browser";
    test::write(brave / "Local State", "{}");
    const auto firefox = temp / ".mozilla/firefox";
    test::write(firefox / "profiles.ini", "[Profile0]\nPath=p\n");
    // Only the two index files lose their permissions; the folders around them stay open. A
    // refusal on Local State or profiles.ini is thus enough to mark the browser locked.
    fs::permissions(brave / "Local State", fs::perms::none);
    fs::permissions(firefox / "profiles.ini", fs::perms::none);
    {
        // A privileged process can read files whatever their mode bits say, so the expectations in
        // this block make sense only while the bits are enforced. The scope ends before the modes
        // are restored.
        test::FilePermissionsEnforced enforced;
        const auto found = BrowserDetector::detect(fakeHome(temp));
        EXPECT_EQ(sourcesOf(found), "brave(locked);firefox(locked);");
        for (const auto& b : found) {
            EXPECT_FALSE(b.bookmarksPath.has_value());
            EXPECT_TRUE(b.profiles.empty());
        }
    }
    // The same folders readable but without profiles: nothing to offer.
    fs::permissions(brave / "Local State", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(firefox / "profiles.ini", fs::perms::owner_read | fs::perms::owner_write);
    // Local State lists no profile and the ini points to a folder that was never made, so the
    // entries above existed only because of the refusal.
    EXPECT_TRUE(BrowserDetector::detect(fakeHome(temp)).empty());
}

// Locked browsers depend on this distinction: a missing file (ENOENT) or no error at all must not
// look like a refusal. Both EACCES and EPERM count, and the codes come from two categories, so the
// answer must not hang on one of them.
TEST(FileAccess, OnlyPermissionRefusalsCountAsDenied) {
    EXPECT_TRUE(platform::FileAccess::isPermissionDenied({EACCES, std::generic_category()}));
    EXPECT_TRUE(platform::FileAccess::isPermissionDenied({EPERM, std::system_category()}));
    EXPECT_FALSE(platform::FileAccess::isPermissionDenied({ENOENT, std::generic_category()}));
    EXPECT_FALSE(platform::FileAccess::isPermissionDenied({}));
}
