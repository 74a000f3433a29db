/*
 * Turns paths into file URIs and hands them to the desktop's default app or, to show a file in its
 * folder, to the session bus. The folder's URI travels with the bus call, so the callback can
 * still open the folder if that call fails.
 */
#include "PlatformGtk/GtkFileLauncher.h"

#include "PlatformGtk/AppLaunch.h"

#include <gio/gio.h>

#include <string>

namespace ombrel::platform::gtk {

namespace {

std::string uriOf(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    std::string text = uri ? uri : "";
    g_free(uri);
    g_object_unref(file);
    return text;
}

}  // namespace

void GtkFileLauncher::open(const std::filesystem::path& file) { openInDefaultApp(uriOf(file)); }

void GtkFileLauncher::reveal(const std::filesystem::path& file) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    const std::string folderUri = uriOf(file.parent_path());
    if (!bus) {
        openInDefaultApp(folderUri);
        return;
    }
    const std::string uri = uriOf(file);
    const char* uris[] = {uri.c_str(), nullptr};
    // Any error, a timeout after 5000 ms included, takes the callback to the folder.
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* folder = static_cast<std::string*>(data);
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (reply) g_variant_unref(reply);
            if (error) {
                g_error_free(error);
                openInDefaultApp(*folder);
            }
            // The callback runs once on success or failure, so it owns this string.
            delete folder;
        },
        new std::string(folderUri));
    // The pending call keeps its own reference to the connection.
    g_object_unref(bus);
}

}  // namespace ombrel::platform::gtk
