#pragma once

#include "Platform/GlibScheduler.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

// From GDK's X11 backend and Xlib, declared here: Xlib's header defines macros that
// clash with the test framework.
extern "C" void* gdk_x11_display_get_xdisplay(GdkDisplay* display);
extern "C" int XAutoRepeatOff(void* display);
extern "C" int XSync(void* display, int discard);

namespace ombrel::test {

/// A test that needs the toolkit on a real display (under Xvfb): initialises GTK and
/// gtkmm once per suite.
class GtkToolkitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(gtk_init_check()) << "needs a display (run under xvfb-run)";
        Gtk::init_gtkmm_internals();
        turnOffKeyRepeat();
    }

    /// xdotool presses and releases a key 12 ms apart, but on a loaded machine it can be
    /// held up between the two for longer than the X server's repeat delay, and the
    /// server then types the key again: a Ctrl+W closes two pages. The tests' keys
    /// never repeat.
    static void turnOffKeyRepeat() {
        GdkDisplay* display = gdk_display_get_default();
        if (!display || std::string(G_OBJECT_TYPE_NAME(display)).rfind("GdkX11", 0) != 0) return;
        void* xdisplay = gdk_x11_display_get_xdisplay(display);
        XAutoRepeatOff(xdisplay);
        XSync(xdisplay, 0);
    }
};

/// A display test that runs the real GLib main loop, and drives the X server with
/// xdotool where it plays the user.
class GtkDisplayTest : public GtkToolkitTest {
protected:

    /// Iterates the main loop until `done` or the time-out (none given: `waitSeconds`).
    template <typename Pred>
    bool runUntil(Pred done, std::optional<double> seconds = std::nullopt) {
        const double deadline = scheduler.monotonicNow() + seconds.value_or(waitSeconds);
        while (!done() && scheduler.monotonicNow() < deadline) scheduler.iterate(false), g_usleep(1000);
        return done();
    }

    /// Runs xdotool against the X server (real key presses through XTEST).
    void xdotool(const std::string& arguments) {
        const auto command = "xdotool " + arguments;
        int status = 0;
        GError* error = nullptr;
        ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, &error))
            << (error ? error->message : command);
        ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << command;
    }

    /// Types `text` through the X server, key by key.
    void type(const std::string& text) {
        gchar* quoted = g_shell_quote(text.c_str());
        xdotool(std::string("type --delay 30 ") + quoted);
        g_free(quoted);
    }

    platform::GlibScheduler scheduler;
    /// How long `runUntil` waits when it is given no time-out.
    double waitSeconds = 20.0;
};

}  // namespace ombrel::test
