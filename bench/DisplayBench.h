#pragma once

// What the benchmarks on a display share (the canvas's and the sidebar's frames): the
// main loop run until a condition, and a process set up as the program sets up its own
// (a scratch home, the renderer it picks for the display, the GLib scheduler as main).

#include "Platform/GlibScheduler.h"
#include "PlatformGtk/WindowRenderer.h"
#include "Platform/Scheduler.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace ombrel::bench {

/// Iterates the main loop until `done`, at most `seconds`.
inline bool runUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // A wake-up now and then, so the deadline is seen even when nothing happens.
    const guint wake = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(wake);
    return done();
}

/// Runs `body` with a scratch home (nothing of the user's is read or written), GTK on
/// the display with the renderer the program would draw with (GSK_RENDERER overrides)
/// and the GLib scheduler as the main one; 2 without a display.
inline int runOnDisplay(const char* name, const std::function<int()>& body) {
    char* home = g_dir_make_tmp((std::string(name) + "-XXXXXX").c_str(), nullptr);
    if (!home) return 2;
    g_setenv("HOME", home, TRUE);
    for (const char* key : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        g_setenv(key, (std::string(home) + "/" + key).c_str(), TRUE);
    platform::gtk::prepareWindowRenderer();
    if (!gtk_init_check()) {
        std::fprintf(stderr, "needs a display (run under xvfb-run)\n");
        return 2;
    }
    Gtk::init_gtkmm_internals();
    platform::gtk::usePreparedWindowRenderer(gdk_display_get_default());
    platform::GlibScheduler scheduler;
    platform::Scheduler::setMain(&scheduler);
    const int status = body();
    platform::Scheduler::setMain(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    g_free(home);
    return status;
}

}  // namespace ombrel::bench
