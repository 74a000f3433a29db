/*
 * Asks the session's bus daemon for the pid behind a name, then reads that process's executable
 * link.
 */
#include "Views/App/RunningInstanceLookup.h"

#include <gio/gio.h>

#include <filesystem>

namespace ombrel::app {

std::optional<RunningInstance> findRunningInstance(GDBusConnection* connection, const std::string& busName) {
    if (!connection) return std::nullopt;
    GError* error = nullptr;
    // Blocks the caller for at most 2000 milliseconds; a timeout also ends in no value.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", busName.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (!reply) {
        if (error) g_error_free(error);
        return std::nullopt;
    }
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);

    RunningInstance instance{static_cast<int>(pid), std::nullopt};
    std::error_code ignored;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored);
    // An unreadable link leaves the path empty but still returns the pid.
    if (!ignored && !exe.empty()) instance.path = exe.string();
    return instance;
}

}  // namespace ombrel::app
