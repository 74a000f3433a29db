#pragma once

#include "Platform/GlibScheduler.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ombrel::test {

/// A test that needs the toolkit on a real display (under Xvfb): initialises GTK and
/// gtkmm once per suite.
class GtkToolkitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(gtk_init_check()) << "needs a display (run under xvfb-run)";
        Gtk::init_gtkmm_internals();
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
