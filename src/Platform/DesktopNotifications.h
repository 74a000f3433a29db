#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ombrel::platform {

/// One notification for the desktop's notification service.
struct DesktopNotification {
    std::string identifier;  // a later one with the same identifier replaces it
    std::string title;
    std::optional<std::string> body;
    /// Shown under the title (the site that posted it).
    std::string subtitle;
    bool silent = false;
};

/// The desktop's notifications, shown on the program's behalf. A click on one runs the
/// application's action "app.notification-clicked" with the notification's identifier.
/// Main thread only.
class DesktopNotifications {
public:
    virtual ~DesktopNotifications() = default;
    /// Asks once for the right to show notifications (the desktop may say nothing).
    virtual void requestAuthorization(std::function<void(bool granted, const std::string& error)> answer) = 0;
    virtual void show(const DesktopNotification& notification) = 0;
    virtual void withdraw(const std::string& identifier) = 0;
};

/// Notifications through the running GApplication (its desktop file names the app);
/// the texts go out as plain text, never as markup.
std::unique_ptr<DesktopNotifications> makeApplicationNotifications();

/// The application action a click on a notification runs, with its identifier.
inline constexpr const char* kNotificationClickedAction = "app.notification-clicked";

/// `text` with the characters of the notification services' markup escaped.
std::string escapedNotificationText(const std::string& text);

}  // namespace ombrel::platform
