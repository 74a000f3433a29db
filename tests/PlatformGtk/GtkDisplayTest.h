#pragma once

#include "Platform/GlibScheduler.h"
#include "Support/DisplayWait.h"
#include "Support/KeyRepeat.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/native.h>
#include <gtkmm/widget.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

// From GDK's X11 backend; its header pulls in Xlib, whose macros clash with the test framework.
extern "C" unsigned long gdk_x11_surface_get_xid(GdkSurface* surface);

namespace ombrel::test {

/// A test that needs the toolkit on a real display (under Xvfb): initialises GTK and
/// gtkmm once per suite.
class GtkToolkitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(gtk_init_check()) << "needs a display (run under xvfb-run)";
        Gtk::init_gtkmm_internals();
        // The tests' keys never repeat.
        turnOffKeyRepeat();
    }
};

/// A display test that runs the real GLib main loop, and drives the X server with
/// xdotool where it plays the user.
class GtkDisplayTest : public GtkToolkitTest {
protected:

    /// Iterates the main loop until `done` holds. A wait for what the test expects gives
    /// no time-out: it waits `waitSeconds`, and one that runs out prints what the
    /// windows showed (`Support/DisplayWait.h`). `seconds` is for a wait whose end is no
    /// failure (what is drawn before a picture is taken, a drain before tear-down).
    /// `done` is asked once a turn, and the wait ends the first time it holds: what it
    /// reads may have moved on by the next call (a row another thread writes).
    template <typename Pred>
    bool runUntil(Pred done, std::optional<double> seconds = std::nullopt,
                  SourceSite where = SourceSite::current()) {
        const double deadline = scheduler.monotonicNow() + seconds.value_or(waitSeconds);
        for (;;) {
            if (done()) return true;
            if (scheduler.monotonicNow() >= deadline) break;
            scheduler.iterate(false), g_usleep(1000);
        }
        if (!seconds) reportFailedWait(where, waitSeconds);
        return false;
    }

    /// Waits until the toolkit has handled what was sent to it and each window on
    /// screen has drawn `frames` frames since.
    bool waitForFrames(int frames = 2, SourceSite where = SourceSite::current()) {
        return test::waitForFrames(frames, where);
    }

    /// Runs what the main loop has ready until nothing is (before a test's state goes).
    void drainMainLoop() { test::drainMainLoop(); }

    /// Runs xdotool against the X server (real key presses through XTEST).
    void xdotool(const std::string& arguments) {
        const auto command = "xdotool " + arguments;
        int status = 0;
        GError* error = nullptr;
        ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, &error))
            << (error ? error->message : command);
        ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << command;
    }

    /// Moves the mouse through the X server to the middle of `widget` (or to (x, y) of
    /// it), once it is drawn; `then` is more of xdotool's commands (`"click 1"`).
    void pointAt(Gtk::Widget& widget, const std::string& then = "", std::optional<double> x = std::nullopt,
                 std::optional<double> y = std::nullopt) {
        ASSERT_TRUE(runUntil([&] { return widget.is_drawable() && widget.get_width() > 0; }));
        ASSERT_TRUE(waitForFrames());
        auto* native = widget.get_native();
        ASSERT_NE(native, nullptr);
        GdkSurface* surface = gtk_native_get_surface(native->gobj());
        ASSERT_EQ(std::string(G_OBJECT_TYPE_NAME(surface)).rfind("GdkX11", 0), 0u) << "the test drives the X server";
        // The widget's place in the surface: the window's own frame (its shadow) counts.
        double inX = 0, inY = 0, frameX = 0, frameY = 0;
        ASSERT_TRUE(widget.translate_coordinates(*dynamic_cast<Gtk::Widget*>(native), x.value_or(widget.get_width() / 2.0),
                                                 y.value_or(widget.get_height() / 2.0), inX, inY));
        native->get_surface_transform(frameX, frameY);
        xdotool("mousemove --window " + std::to_string(gdk_x11_surface_get_xid(surface)) + " " +
                std::to_string(static_cast<int>(inX + frameX)) + " " + std::to_string(static_cast<int>(inY + frameY)) +
                (then.empty() ? "" : " " + then));
    }

    /// Clicks the middle of `widget` with the mouse through the X server.
    void clickWidget(Gtk::Widget& widget) { pointAt(widget, "click 1"); }

    /// Types `text` through the X server, key by key.
    void type(const std::string& text) {
        gchar* quoted = g_shell_quote(text.c_str());
        xdotool(std::string("type --delay 30 ") + quoted);
        g_free(quoted);
    }

    platform::GlibScheduler scheduler;
    /// How long `runUntil` waits when it is given no time-out.
    double waitSeconds = kDisplayWaitSeconds;
};

}  // namespace ombrel::test
