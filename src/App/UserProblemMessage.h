#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace ombrel::app {

/// A failure the user must be told of, as the window shows it.
struct UserProblemMessage {
    std::string title;
    std::string message;
    bool operator==(const UserProblemMessage&) const = default;
};

/// Posted by the database when it can be read only in part (a newer database opened
/// read-only, rows that could not be read, a failed migration); user info "title"
/// and "message".
inline constexpr const char* kDatabaseProblemNotification = "DatabaseProblem";

/// The notifications whose failures the window shows: "DatabaseLoadFailed",
/// "mindmapSaveFailing" and "DatabaseProblem".
const std::vector<std::string>& userProblemNotificationNames();

/// What the window shows for one of those notifications: the user info's "title"
/// and "message" where given (an older "error" text stands in for the message),
/// else this notification's own wording. No value for other names.
std::optional<UserProblemMessage> userProblemMessage(const std::string& name, const nlohmann::json& userInfo);

}  // namespace ombrel::app
