/*
 * Turns a failure notification's name and JSON user info into the title, message and optional
 * button shown to the user. A constant table pairs the handled names with fallback words;
 * userProblemMessage finds the row, prefers text from the user info, then lets wordMapFileNotice
 * reword the two map-file notices. The list of names comes from the same table, so a new row is
 * both listed and worded. A second table pairs recoveries with the problems they end.
 */
#include "App/UserProblemMessage.h"

#include "Database/DatabaseLoader.h"
#include "Database/DamagedDatabaseFile.h"
#include "Database/DatabaseManager.h"
#include "Models/GraphNotifications.h"
#include "Platform/Log.h"
#include "Sharing/ShareNotifications.h"
#include "ViewModels/BrowserViewModel.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace ombrel::app {

namespace {

// The title must stay a string constant: UserProblemMessage::wordingTitle is a view of it, and
// would dangle if the title were built at run time.
struct Wording {
    const char* name;
    const char* title;
    const char* message;
};

// The lookup stops at the first matching name, so a second row with the same name would be listed
// twice but never supply its words.
const Wording kWordings[] = {
    {db::DatabaseLoader::kLoadFailedNotification, "Your maps could not be loaded",
     "Ombrel could not open its database. Browsing works, but what you browse now may not be saved."},
    {graph_notifications::mindmapSaveFailing, "Your map is not being saved",
     "Ombrel could not save your map. Recent changes are kept in memory and saving is tried again."},
    {kDatabaseProblemNotification, "There is a problem with your maps",
     "Part of Ombrel's database could not be read or updated."},
    {db::kDatabaseLockedNotification, "Another program is using your map; changes will be saved when it lets go",
     "Browsing goes on meanwhile, and nothing you do is lost."},
    {BrowserViewModel::kPageLoadFailedNotification, "The page could not be opened",
     "The page did not load. Check the address and your connection, then try again."},
    {notifications::ombrelShareImportFailed, "The share could not be opened",
     "The share file or link could not be opened or imported."},
    {kSettingsResetNotification, "Your settings could not be read and were reset",
     "The old file is kept beside the new one."},
    {db::kDatabaseDamagedNotification, "Your map's file is damaged",
     "It is kept as it was, and what you browse now is saved in a new map file."},
    {db::kDatabaseRestoredNotification, "Your map was restored from its backup",
     "The map file used until now is kept beside it."},
};

// Gives empty text when info is no object, the key is missing or the value is not a string, so
// callers need only test for empty. A number under "title" thus counts as absent, where
// get<std::string> would throw.
std::string textOf(const nlohmann::json& info, const char* key) {
    if (!info.is_object()) return {};
    const auto it = info.find(key);
    if (it == info.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

/// A moment of ISO 8601 text as the user reads it (local time).
std::string localMoment(const std::string& iso) {
    const auto date = Date::parseIso8601(iso);
    // Text that does not parse as a date is returned unchanged.
    return date ? date->formatLocal("%Y-%m-%d %H:%M") : iso;
}

/// The words of the notices about the map's file, from what they name.
void wordMapFileNotice(const std::string& name, const nlohmann::json& info, UserProblemMessage& problem) {
    // Only the last path component is shown: "/a/b/map.db" gives "map.db", and a missing path
    // gives an empty name.
    const auto keptAs = std::filesystem::path(textOf(info, "keptAs")).filename().string();
    if (name == db::kDatabaseDamagedNotification) {
        problem.message = "It is kept as " + keptAs + ", and what you browse now is saved in a new map file.";
        const auto backup = textOf(info, "backup");
        // Returning here leaves the action fields empty, which means no button is offered.
        if (backup.empty()) return;
        problem.message += " Its backup of " + localMoment(textOf(info, "backupMade")) + " can be restored.";
        problem.actionTitle = "Restore Backup";
        problem.actionNotification = db::kRestoreDatabaseBackupNotification;
        // The backup text is passed on whole, unlike keptAs, which is cut to its file name.
        problem.actionArgument = backup;
    } else if (name == db::kDatabaseRestoredNotification) {
        problem.title = "Your map was restored from its backup of " + localMoment(textOf(info, "backupMade"));
        // Without a kept name, the message chosen by userProblemMessage stands.
        if (!keptAs.empty()) problem.message = "The map file used until now is kept as " + keptAs + ".";
    }
}


}  // namespace

const std::vector<std::string>& userProblemNotificationNames() {
    // Built once, on the first call, in table order; the returned reference stays valid
    // afterwards.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const auto& wording : kWordings) all.emplace_back(wording.name);
        return all;
    }();
    return names;
}

const std::vector<UserProblemRecovery>& userProblemRecoveries() {
    // Each pair gives the recovery first, then the problem it ends. That problem must be a name
    // from kWordings for there to be anything to take down.
    static const std::vector<UserProblemRecovery> recoveries = {
        {graph_notifications::mindmapSaveRecovered, graph_notifications::mindmapSaveFailing},
        {db::kDatabaseLockReleasedNotification, db::kDatabaseLockedNotification},
    };
    return recoveries;
}

std::optional<UserProblemMessage> userProblemMessage(const std::string& name, const nlohmann::json& userInfo) {
    for (const auto& wording : kWordings) {
        if (name != wording.name) continue;
        // The values follow the member order title, message, wordingTitle; the action fields start
        // empty. wordingTitle comes from the table even when the notice brings its own title.
        UserProblemMessage problem{textOf(userInfo, "title"), textOf(userInfo, "message"), wording.title};
        if (problem.title.empty()) problem.title = wording.title;
        // The message is the first non-empty text of "message", "error" and the table's wording:
        // {"error": "disk full"} with no "message" shows "disk full".
        if (problem.message.empty()) problem.message = textOf(userInfo, "error");
        if (problem.message.empty()) problem.message = wording.message;
        // Runs last because it replaces words chosen above: a damaged-file notice gets the built
        // sentence even if it brought its own message.
        wordMapFileNotice(name, userInfo, problem);
        return problem;
    }
    return std::nullopt;
}

void logTellingTheUser(const UserProblemMessage& problem) {
    platform::logLine("⚠️ Telling the user: " + std::string(problem.wordingTitle));
}

void logNoLongerTellingTheUser(const UserProblemMessage& problem) {
    platform::logLine("✅ No longer telling the user: " + std::string(problem.wordingTitle));
}

}  // namespace ombrel::app
