/*
 * Hands an address to the desktop's default app through GIO, using the launch context that
 * launchContextForApps supplies and releasing it after the call. An address that does not parse is
 * logged only as "an address", never in its raw form.
 */
#include "PlatformGtk/AppLaunch.h"

#include "PlatformGtk/WindowRenderer.h"
#include "Platform/Log.h"
#include "Platform/Url.h"

#include <gio/gio.h>

namespace ombrel::platform::gtk {

bool openInDefaultApp(const std::string& uri) {
    GAppLaunchContext* context = launchContextForApps();
    GError* error = nullptr;
    const bool opened = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
    g_object_unref(context);
    if (!opened) {
        const auto parsed = Url::parse(uri);
        logLine("⚠️ Could not open " + (parsed ? parsed->redactedForLog() : std::string("an address")) + ": " +
                (error ? error->message : "no app answered"));
        if (error) g_error_free(error);
    }
    return opened;
}

}  // namespace ombrel::platform::gtk
