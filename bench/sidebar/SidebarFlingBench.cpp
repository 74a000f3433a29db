// The sidebar's site list flung through a map of 100,000 pages (2,000 topics, 20,000
// site nodes, 24,001 rows) on a real display (run under Xvfb, `make bench` does): the
// list in a 300x900 window, its rows built, then scrolled from top to bottom by a fixed
// distance a frame, as a fast fling moves it. Every frame is forced and measured on
// the main thread, from the scroll step (which binds the rows coming on screen) to the
// frame clock's after-paint: what the user waits for each frame. Prints the spread
// beside the floor of one frame at 60 Hz.

#include "Models/MindmapGraph.h"
#include "Platform/GlibScheduler.h"
#include "Platform/Gtk/WindowRenderer.h"
#include "Platform/Scheduler.h"
#include "SyntheticTopics.h"
#include "Views/SiteNodeListView.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/listview.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::bench {
namespace {

constexpr double kFloorMs = 16.0;

double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

bool runUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const guint wake = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(wake);
    return done();
}

/// 2,000 topics of 10 site nodes, 5 pages each, all on the map on show.
std::vector<Branch> hundredThousandPages() {
    auto branches = syntheticTopics(2000, 10);
    for (auto& branch : branches)
        for (auto& node : branch.siteNodes)
            for (int p = 1; p < 5; ++p)
                node.pages.push_back(Page(*Url::parse(node.pages.front().url.absoluteString() + "p" + std::to_string(p)),
                                          "Page " + std::to_string(p)));
    return branches;
}

struct Frames {
    GdkFrameClock* clock = nullptr;
    std::optional<std::chrono::steady_clock::time_point> painted;
};

int run(int pixelsPerFrame) {
    MindmapGraph graph;
    graph.setBranches(hundredThousandPages());
    views::SiteNodeListView list(graph);
    list.set_vexpand(true);
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, 300, 900);
    gtk_window_set_child(window, GTK_WIDGET(list.gobj()));
    Frames frames;
    g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                         auto* f = static_cast<Frames*>(data);
                         f->clock = gtk_widget_get_frame_clock(w);
                         g_signal_connect(f->clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer d) {
                                              static_cast<Frames*>(d)->painted = std::chrono::steady_clock::now();
                                          }),
                                          f);
                     }),
                     &frames);
    gtk_window_present(window);
    const auto built = std::chrono::steady_clock::now();
    if (!runUntil([&] { return frames.clock && !list.model().isBuilding() && list.boundRow(0); }, 120.0)) {
        std::printf("sidebar fling: the list was not built\n");
        return 1;
    }
    const double buildMs = milliseconds(std::chrono::steady_clock::now() - built);
    auto* scroller = gtk_widget_get_parent(GTK_WIDGET(list.listView().gobj()));
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    runUntil([&] { return gtk_adjustment_get_upper(adjustment) > 100000; }, 30.0);
    std::vector<double> times;
    const auto frame = [&](double value) {
        frames.painted.reset();
        const auto started = std::chrono::steady_clock::now();
        gtk_adjustment_set_value(adjustment, value);
        gtk_widget_queue_draw(GTK_WIDGET(window));
        if (!runUntil([&] { return frames.painted.has_value(); }, 5.0)) return false;
        times.push_back(milliseconds(*frames.painted - started));
        return true;
    };
    for (int i = 0; i < 20; ++i) frame(i * pixelsPerFrame);  // warm-up: text caches
    times.clear();
    int failures = 0;
    double value = 0;
    while (value + gtk_adjustment_get_page_size(adjustment) < gtk_adjustment_get_upper(adjustment)) {
        value += pixelsPerFrame;
        if (!frame(value)) ++failures;
    }
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) {
        return times.empty() ? 0.0 : times[std::min(times.size() - 1, static_cast<std::size_t>(q * times.size()))];
    };
    const auto over = std::count_if(times.begin(), times.end(), [](double t) { return t > kFloorMs; });
    std::printf("sidebar fling, 100,000 pages (%zu rows, %.0f px), %d px a frame, %zu frames: median %.2f ms, "
                "p95 %.2f ms, p99 %.2f ms, longest %.2f ms; %td over %.0f ms (floor: one frame, %.0f ms); "
                "first build %.0f ms\n",
                list.model().rows().size(), gtk_adjustment_get_upper(adjustment), pixelsPerFrame, times.size(),
                at(0.5), at(0.95), at(0.99), times.empty() ? 0.0 : times.back(), over, kFloorMs, kFloorMs, buildMs);
    gtk_window_destroy(window);
    runUntil([] { return false; }, 0.2);
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace ombrel::bench

int main(int argc, char* argv[]) {
    // A scratch home: nothing of the user's is read or written.
    char* home = g_dir_make_tmp("ombrel-sidebar-bench-XXXXXX", nullptr);
    if (!home) return 2;
    g_setenv("HOME", home, TRUE);
    for (const char* key : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        g_setenv(key, (std::string(home) + "/" + key).c_str(), TRUE);
    ombrel::platform::gtk::prepareWindowRenderer();
    if (!gtk_init_check()) {
        std::fprintf(stderr, "needs a display (run under xvfb-run)\n");
        return 2;
    }
    Gtk::init_gtkmm_internals();
    ombrel::platform::gtk::usePreparedWindowRenderer(gdk_display_get_default());
    ombrel::platform::GlibScheduler scheduler;
    ombrel::platform::Scheduler::setMain(&scheduler);
    // Argument: pixels scrolled a frame (default 400: a fast fling, 24,000 px a second at 60 Hz).
    const int step = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;
    const int status = ombrel::bench::run(step);
    ombrel::platform::Scheduler::setMain(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    g_free(home);
    return status;
}
