#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::app {

/// A failure the user must be told of, as the window shows it.
struct UserProblemMessage {
    std::string title;
    std::string message;
    /// The program's own title for this kind of problem, for the log: one of the
    /// program's constant wordings, never text that came with the notice (the shown
    /// title may have, and is never logged).
    std::string_view wordingTitle;
    /// A button offered with the problem (none when empty): its label, the notification
    /// a press posts and what it names (user info "backup").
    std::string actionTitle;
    std::string actionNotification;
    std::string actionArgument;
    /// The same problem as the user sees it: its title and message.
    bool operator==(const UserProblemMessage& other) const {
        return title == other.title && message == other.message;
    }
};

/// Posted by the database when it can be read only in part (a newer database opened
/// read-only, rows that could not be read, a failed migration); user info "title"
/// and "message".
inline constexpr const char* kDatabaseProblemNotification = "DatabaseProblem";

/// Posted at launch when the settings file could not be read: it was moved aside and
/// every setting started from its default. User info "message" names the kept file.
inline constexpr const char* kSettingsResetNotification = "SettingsReset";

/// The notifications whose failures the window shows: the map's file found damaged
/// (offering its newest sound backup) or restored from a backup, the settings reset, "DatabaseLoadFailed",
/// "mindmapSaveFailing", "DatabaseProblem", another program holding the map's file
/// locked, a page that did not load and a share that could not be opened.
const std::vector<std::string>& userProblemNotificationNames();

/// A notification that a problem told before is over (saving works again, the other
/// program let go of the map's file): the window stops showing that problem.
struct UserProblemRecovery {
    std::string recovered;
    /// The notification of the problem it ends.
    std::string problem;
};
const std::vector<UserProblemRecovery>& userProblemRecoveries();

/// What the window shows for one of those notifications: the user info's "title"
/// and "message" where given (an older "error" text stands in for the message),
/// else this notification's own wording. No value for other names.
std::optional<UserProblemMessage> userProblemMessage(const std::string& name, const nlohmann::json& userInfo);

/// Log that the window now tells the user of `problem`, or no longer does. They name it
/// by the program's own wording for its kind (`wordingTitle`); the title shown, which may
/// have come with the notice, never reaches the log.
void logTellingTheUser(const UserProblemMessage& problem);
void logNoLongerTellingTheUser(const UserProblemMessage& problem);

}  // namespace ombrel::app
