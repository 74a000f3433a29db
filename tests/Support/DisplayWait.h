#pragma once

// Waiting in display tests. A display test never waits for a fixed time: it waits for
// something it can see (a frame drawn, a widget shown, a flag set, a row written), and
// gives it a deadline long enough that a loaded machine (two cores shared with a
// build) never decides the result. A wait that runs out leaves what the test saw: a
// PNG of every window on screen and the widget tree of each, printed with the place
// of the wait, so a failure in CI can be read without running it again.

#include "Support/SourceSite.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

// From GDK's X11 backend and Xlib, declared here: Xlib's header defines macros that
// clash with the test framework.
extern "C" void* gdk_x11_display_get_xdisplay(GdkDisplay* display);
extern "C" int XSync(void* display, int discard);

namespace ombrel::test {

/// How long a display test waits for what it expects before it gives up.
inline constexpr double kDisplayWaitSeconds = 120.0;

/// Where failed waits leave their pictures: $OMBREL_TEST_FAILURE_DIR, else
/// <temporary folder>/ombrel-test-failures.
inline std::filesystem::path displayFailureFolder() {
    if (const char* folder = g_getenv("OMBREL_TEST_FAILURE_DIR"); folder && *folder) return folder;
    return std::filesystem::path(g_get_tmp_dir()) / "ombrel-test-failures";
}

/// The mapped toplevel windows, newest first.
inline std::vector<GtkWidget*> mappedToplevels() {
    std::vector<GtkWidget*> windows;
    GListModel* list = gtk_window_get_toplevels();
    for (guint i = 0, n = g_list_model_get_n_items(list); i < n; ++i) {
        auto* window = GTK_WIDGET(g_list_model_get_item(list, i));
        if (gtk_widget_get_mapped(window)) windows.push_back(window);
        g_object_unref(window);
    }
    return windows;
}

/// One line a widget: its type, CSS classes, what it says, whether it shows, its size.
inline void describeWidget(GtkWidget* widget, int depth, std::ostringstream& out, int& lines) {
    if (++lines > 600) return;
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << G_OBJECT_TYPE_NAME(widget);
    if (char** classes = gtk_widget_get_css_classes(widget)) {
        for (char** c = classes; *c; ++c) out << '.' << *c;
        g_strfreev(classes);
    }
    const char* text = nullptr;
    if (GTK_IS_LABEL(widget)) text = gtk_label_get_text(GTK_LABEL(widget));
    else if (GTK_IS_BUTTON(widget)) text = gtk_button_get_label(GTK_BUTTON(widget));
    else if (GTK_IS_EDITABLE(widget) && !GTK_IS_TEXT(widget)) text = gtk_editable_get_text(GTK_EDITABLE(widget));
    if (text && *text) {
        std::string shown(text);
        if (shown.size() > 80) shown = shown.substr(0, 77) + "...";
        std::replace(shown.begin(), shown.end(), '\n', ' ');
        out << " \"" << shown << '"';
    }
    out << (gtk_widget_get_visible(widget) ? "" : " hidden") << (gtk_widget_get_mapped(widget) ? "" : " unmapped")
        << (gtk_widget_has_focus(widget) ? " focused" : "") << ' ' << gtk_widget_get_width(widget) << 'x'
        << gtk_widget_get_height(widget) << '\n';
    if (!gtk_widget_get_visible(widget)) return;  // what a hidden widget holds shows nothing
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        describeWidget(child, depth + 1, out, lines);
}

/// The widget tree of every window on screen.
inline std::string describeWindows() {
    std::ostringstream out;
    int lines = 0;
    for (GtkWidget* window : mappedToplevels()) {
        const char* title = GTK_IS_WINDOW(window) ? gtk_window_get_title(GTK_WINDOW(window)) : nullptr;
        out << "window \"" << (title ? title : "") << "\"" << (GTK_IS_WINDOW(window) && gtk_window_is_active(GTK_WINDOW(window)) ? " active" : "")
            << '\n';
        describeWidget(window, 1, out, lines);
    }
    if (lines > 600) out << "... (" << lines - 600 << " more widgets)\n";
    return out.str();
}

/// Saves each window on screen, as it last drew, to `<stem>-<n>.png`; the files written.
inline std::vector<std::filesystem::path> saveWindowPictures(const std::filesystem::path& stem) {
    std::vector<std::filesystem::path> written;
    int index = 0;
    for (GtkWidget* window : mappedToplevels()) {
        const int width = gtk_widget_get_width(window), height = gtk_widget_get_height(window);
        if (width <= 0 || height <= 0) continue;
        GdkPaintable* paintable = gtk_widget_paintable_new(window);
        GskRenderNode* node = nullptr;
        // A window with a redraw queued has no picture until its next frame: a few turns
        // of the main loop, bounded (this only reports a failure).
        const gint64 giveUp = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
        while (true) {
            GtkSnapshot* snapshot = gtk_snapshot_new();
            gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
            node = gtk_snapshot_free_to_node(snapshot);
            if (node || g_get_monotonic_time() > giveUp) break;
            while (g_main_context_iteration(nullptr, false)) {
            }
            g_usleep(2000);
        }
        g_object_unref(paintable);
        if (!node) continue;
        const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
        GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window)), node, &bounds);
        gsk_render_node_unref(node);
        const auto path = std::filesystem::path(stem.string() + "-" + std::to_string(++index) + ".png");
        if (texture && gdk_texture_save_to_png(texture, path.c_str())) written.push_back(path);
        if (texture) g_object_unref(texture);
    }
    return written;
}

/// The source line at `where` (the wait as the test wrote it), when the file is at hand.
inline std::string sourceLine(const SourceSite& where) {
    std::ifstream file(where.file_name());
    std::string line;
    for (std::uint_least32_t n = 0; n < where.line() && std::getline(file, line); ++n) {
    }
    const auto start = line.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : line.substr(start);
}

/// Tells what a wait that ran out saw: where it waited and for what, the windows'
/// pictures (saved under `displayFailureFolder()`) and their widget trees.
inline void reportFailedWait(const SourceSite& where, double seconds) {
    std::string test = "no-test";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
        test = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(test.begin(), test.end(), '/', '_');
    const auto folder = displayFailureFolder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const auto stem = folder / (test + "-line" + std::to_string(where.line()));
    const auto pictures = saveWindowPictures(stem);
    const std::string widgets = describeWindows();
    std::ofstream(stem.string() + "-widgets.txt") << widgets;

    std::ostringstream out;
    out << "[ WAITED  ] " << std::filesystem::path(where.file_name()).filename().string() << ':' << where.line() << " for "
        << seconds << " s and it never held: " << sourceLine(where) << '\n';
    for (const auto& picture : pictures) out << "[ WAITED  ] window picture: " << picture.string() << '\n';
    if (pictures.empty()) out << "[ WAITED  ] no window on screen to picture\n";
    out << "[ WAITED  ] widgets (also in " << stem.string() << "-widgets.txt):\n" << widgets;
    std::cerr << out.str() << std::flush;
}

/// Iterates the default main context until `done` holds; past `seconds`, reports what
/// the windows show and returns false.
template <typename Pred>
bool waitUntil(Pred&& done, double seconds = kDisplayWaitSeconds,
               SourceSite where = SourceSite::current()) {
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
    while (!done()) {
        if (g_get_monotonic_time() > deadline) {
            if (done()) return true;
            reportFailedWait(where, seconds);
            return false;
        }
        // A source that is always ready (an animation on a slow display) would keep an
        // unbounded drain going for ever: look at the condition again after a bounded batch.
        for (int turns = 0; turns < 256 && g_main_context_iteration(nullptr, false); ++turns) {
        }
        g_usleep(1000);
    }
    return true;
}

/// What a slow display looks like while anything animates: a frame takes longer to draw
/// than the time between frames, so one is due at every turn of the main loop. Held, it is
/// a source of the drawing's priority that always has work.
struct FrameAlwaysDue {
    GSource* source = g_idle_source_new();
    FrameAlwaysDue() {
        g_source_set_priority(source, GDK_PRIORITY_REDRAW);
        g_source_set_callback(source, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
        g_source_attach(source, nullptr);
    }
    ~FrameAlwaysDue() {
        g_source_destroy(source);
        g_source_unref(source);
    }
    FrameAlwaysDue(const FrameAlwaysDue&) = delete;
    FrameAlwaysDue& operator=(const FrameAlwaysDue&) = delete;
};

/// Runs what the main context has ready until nothing is: after a window is destroyed,
/// the jobs it handed the main loop run before the test's state goes.
inline void drainMainLoop() {
    for (int turns = 0; turns < 10000 && g_main_context_iteration(nullptr, false); ++turns) {
    }
}

/// Brings the X server's events (what xdotool sent) into the toolkit's queue.
inline void syncWithXServer() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || std::string(G_OBJECT_TYPE_NAME(display)).rfind("GdkX11", 0) != 0) return;
    XSync(gdk_x11_display_get_xdisplay(display), 0);
}

/// The frame clock of a window on screen, with the count of frames it had drawn.
struct WindowFrames {
    GtkWidget* window = nullptr;
    GdkFrameClock* clock = nullptr;
    gint64 before = 0;
};

/// Waits until the toolkit has handled every event sent to it so far (the X server's
/// included) and every window on screen has drawn `frames` frames after them: what a
/// user would see next.
inline bool waitForFrames(int frames = 2, SourceSite where = SourceSite::current()) {
    syncWithXServer();
    std::vector<WindowFrames> windows;
    for (GtkWidget* window : mappedToplevels()) {
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
        GdkFrameClock* clock = surface ? gdk_surface_get_frame_clock(surface) : nullptr;
        if (!clock) continue;
        windows.push_back({GTK_WIDGET(g_object_ref(window)), GDK_FRAME_CLOCK(g_object_ref(clock)),
                           gdk_frame_clock_get_frame_counter(clock)});
    }
    const bool drawn = waitUntil(
        [&] {
            bool all = true;
            for (const auto& w : windows)
                if (gtk_widget_get_mapped(w.window) && gdk_frame_clock_get_frame_counter(w.clock) < w.before + frames) {
                    gtk_widget_queue_draw(w.window);  // a window with nothing to change draws no frame
                    all = false;
                }
            return all;
        },
        kDisplayWaitSeconds, where);
    for (auto& w : windows) g_object_unref(w.clock), g_object_unref(w.window);
    return drawn;
}

}  // namespace ombrel::test
