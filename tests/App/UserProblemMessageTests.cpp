/*
 * These tests check how a notification's name and its JSON details become the text shown to the
 * user, or nothing when the name is not one of the known problems. Details that came with the
 * notice take precedence over built-in wording, field by field. Notices about the map's file are
 * put together from paths and a date instead, and may carry a button. A separate title is kept for
 * the log.
 */
#include "App/UserProblemMessage.h"
#include "Platform/Date.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ombrel::app;

// Title and message fall back independently: a save failure with only a message keeps its built-in
// title. A value that is not a string counts as absent, so a title of 7 and a null message both
// give way to the built-in wording. For a failed load the text comes from "error" instead of
// "message". OpenURL yields no message although it carries details.
TEST(UserProblemMessage, ShowsTheGivenTextOrTheNotificationsOwnWording) {
    struct Case {
        const char* name;
        nlohmann::json userInfo;
        std::optional<UserProblemMessage> expected;
    };
    const Case cases[] = {
        {"DatabaseProblem", {{"title", "Read-only"}, {"message", "A newer version wrote this database."}},
         UserProblemMessage{"Read-only", "A newer version wrote this database."}},
        {"DatabaseLoadFailed", {{"error", "disk I/O error"}},
         UserProblemMessage{"Your maps could not be loaded", "disk I/O error"}},
        {"mindmapSaveFailing", {{"message", "Ombrel could not save your map. (full)"}},
         UserProblemMessage{"Your map is not being saved", "Ombrel could not save your map. (full)"}},
        {"mindmapSaveFailing", nlohmann::json::object(),
         UserProblemMessage{"Your map is not being saved",
                            "Ombrel could not save your map. Recent changes are kept in memory and saving is tried "
                            "again."}},
        {"DatabaseProblem", {{"title", 7}, {"message", nullptr}},
         UserProblemMessage{"There is a problem with your maps",
                            "Part of Ombrel's database could not be read or updated."}},
        {"OpenURL", {{"url", "https://example.com/"}}, std::nullopt},
        {"PageLoadFailed", nlohmann::json::object(),
         UserProblemMessage{"The page could not be opened",
                            "The page did not load. Check the address and your connection, then try again."}},
        {"DatabaseLockedByAnotherProgram", nlohmann::json::object(),
         UserProblemMessage{"Another program is using your map; changes will be saved when it lets go",
                            "Browsing goes on meanwhile, and nothing you do is lost."}},
        {"ombrel.shareImportFailed", {{"message", "Couldn't open the share file: The file is not a share file."}},
         UserProblemMessage{"The share could not be opened",
                            "Couldn't open the share file: The file is not a share file."}},
        {"SettingsReset", {{"message", "The old file is kept as /c/defaults.json.corrupt-20270101_100000."}},
         UserProblemMessage{"Your settings could not be read and were reset",
                            "The old file is kept as /c/defaults.json.corrupt-20270101_100000."}},
    };
    for (const auto& c : cases) EXPECT_EQ(userProblemMessage(c.name, c.userInfo), c.expected) << c.name;
    // Seven of these names have wording in the table above; the other two are DatabaseDamaged and
    // DatabaseRestored, tested below. A new problem notification has to raise this number.
    EXPECT_EQ(userProblemNotificationNames().size(), 9u);
}

// The notices about the map's file name the kept file by its name alone, and offer the
// newest sound backup, with when it was made, as a button.
TEST(UserProblemMessage, TheMapsFileNoticesNameTheKeptFileAndOfferTheBackup) {
    const auto made = ombrel::Date::fromUnixSeconds(1'800'000'000);
    // The expected text is formatted in local time just as the message is, so the test holds in
    // any time zone.
    const std::string when = made.formatLocal("%Y-%m-%d %H:%M");
    // The two paths are treated differently: the kept file is cut down to its name for reading,
    // while the backup's full path goes into the action's argument, where the restore needs it to
    // find the file.
    const auto damaged = userProblemMessage(
        "DatabaseDamaged", {{"keptAs", "/home/ada/.local/share/ombrel/ombrel.damaged-20270105-093000.db"},
                            {"backup", "/home/ada/.local/share/ombrel/backups/ombrel-20270104-090000.db"},
                            {"backupMade", made.toIso8601()}});
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->title, "Your map's file is damaged");
    EXPECT_EQ(damaged->message, "It is kept as ombrel.damaged-20270105-093000.db, and what you browse now is saved in "
                                "a new map file. Its backup of " + when + " can be restored.");
    EXPECT_EQ(damaged->actionTitle, "Restore Backup");
    EXPECT_EQ(damaged->actionNotification, "RestoreDatabaseBackup");
    EXPECT_EQ(damaged->actionArgument, "/home/ada/.local/share/ombrel/backups/ombrel-20270104-090000.db");

    // With no backup in the details, both the closing sentence and the button are left out, so the
    // text never promises a restore that has nothing to work from.
    const auto noBackup = userProblemMessage("DatabaseDamaged", {{"keptAs", "/d/ombrel.damaged-1.db"}});
    ASSERT_TRUE(noBackup);
    EXPECT_EQ(noBackup->message,
              "It is kept as ombrel.damaged-1.db, and what you browse now is saved in a new map file.");
    EXPECT_TRUE(noBackup->actionTitle.empty());

    // Here the date goes into the title. A backup date alone offers no button, since there is no
    // backup path for it to act on.
    const auto restored = userProblemMessage(
        "DatabaseRestored", {{"backupMade", made.toIso8601()}, {"keptAs", "/d/ombrel.before-restore-2.db"}});
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, (UserProblemMessage{"Your map was restored from its backup of " + when,
                                             "The map file used until now is kept as ombrel.before-restore-2.db."}));
    EXPECT_TRUE(restored->actionTitle.empty());
}

// A title that arrives with a notice may hold the address of a visited page. It is shown to the
// user as given, while wordingTitle keeps the built-in title for the log.
TEST(UserProblemMessage, TheLogNamesTheProgramsOwnTitleNeverTheOneThatCameWithTheNotice) {
    const auto given = userProblemMessage("DatabaseProblem", {{"title", "Seen on https://secret.example/path"}});
    ASSERT_TRUE(given);
    EXPECT_EQ(given->title, "Seen on https://secret.example/path");
    EXPECT_EQ(given->wordingTitle, "There is a problem with your maps");
    const auto own = userProblemMessage("DatabaseLockedByAnotherProgram", nlohmann::json::object());
    ASSERT_TRUE(own);
    // When the notice brings no title of its own, the shown one is already the built-in one and
    // the two agree.
    EXPECT_EQ(own->wordingTitle, own->title);
}
