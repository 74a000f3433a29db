#include "Platform/DesktopNotifications.h"

#include "Platform/Log.h"

#include <gio/gio.h>

namespace ombrel::platform {

namespace {

// GNotification through the default GApplication: its backend (the desktop portal,
// GTK's own service or org.freedesktop.Notifications) shows it.
class ApplicationNotifications final : public DesktopNotifications {
public:
    void requestAuthorization(std::function<void(bool, const std::string&)> answer) override {
        // The desktop asks nobody: an application with a desktop file may notify, and
        // the user turns it off in the desktop's settings.
        if (answer) answer(g_application_get_default() != nullptr, g_application_get_default() ? "" : "no application");
    }

    void show(const DesktopNotification& n) override {
        GApplication* app = g_application_get_default();
        if (!app) {
            logLine("🔔 WebNotifications: show failed: no application to show it");
            return;
        }
        // The title is plain text to every service; the body may be read as markup.
        GNotification* notification = g_notification_new(n.title.c_str());
        std::string body;
        if (!n.subtitle.empty()) body = escapedNotificationText(n.subtitle);
        if (n.body) body += (body.empty() ? "" : "\n") + escapedNotificationText(*n.body);
        if (!body.empty()) g_notification_set_body(notification, body.c_str());
        g_notification_set_default_action_and_target(notification, kNotificationClickedAction, "s",
                                                     n.identifier.c_str());
        // There is no sound setting in GNotification; a silent one is only low in priority.
        if (n.silent) g_notification_set_priority(notification, G_NOTIFICATION_PRIORITY_LOW);
        g_application_send_notification(app, n.identifier.c_str(), notification);
        g_object_unref(notification);
    }

    void withdraw(const std::string& identifier) override {
        if (GApplication* app = g_application_get_default()) g_application_withdraw_notification(app, identifier.c_str());
    }
};

}  // namespace

std::unique_ptr<DesktopNotifications> makeApplicationNotifications() {
    return std::make_unique<ApplicationNotifications>();
}

std::string escapedNotificationText(const std::string& text) {
    gchar* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
    std::string out = escaped;
    g_free(escaped);
    return out;
}

}  // namespace ombrel::platform
