// The sidebar's site list flung through a map of 100,000 pages (2,000 topics, 20,000
// site nodes, 24,001 rows) on a real display (run under Xvfb, `make bench` does): the
// list in a 300x900 window, its rows built, then scrolled from top to bottom by a fixed
// distance a frame, as a fast fling moves it. Every frame is forced and measured on
// the main thread two ways: the work of the frame (the scroll step, then the frame
// clock's phases from before-paint to after-paint, where the rows coming on screen are
// bound, laid out and drawn), which must fit in a frame for none to be dropped, and the
// time from the scroll step to the after-paint, which the frame clock paces to the
// display's refresh. Prints both beside their floors from the same run: a frame at 60 Hz
// for the work, and an unchanged frame (no scroll) measured the same way for the pacing.

#include "Models/MindmapGraph.h"
#include "Platform/GlibScheduler.h"
#include "PlatformGtk/WindowRenderer.h"
#include "Platform/Scheduler.h"
#include "DisplayBench.h"
#include "FrameSpread.h"
#include "SyntheticTopics.h"
#include "Views/SiteNodeListView.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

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

struct Frames {
    GdkFrameClock* clock = nullptr;
    /// When the frame clock began the last frame's paint phases, and when it ended them.
    std::optional<std::chrono::steady_clock::time_point> began;
    std::optional<std::chrono::steady_clock::time_point> painted;
};

int run(int pixelsPerFrame) {
    MindmapGraph graph;
    graph.setBranches(syntheticHundredThousandPages());
    views::SiteNodeListView list(graph);
    list.set_vexpand(true);
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, 300, 900);
    gtk_window_set_child(window, GTK_WIDGET(list.gobj()));
    Frames frames;
    g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                         auto* f = static_cast<Frames*>(data);
                         f->clock = gtk_widget_get_frame_clock(w);
                         g_signal_connect(f->clock, "before-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer d) {
                                              static_cast<Frames*>(d)->began = std::chrono::steady_clock::now();
                                          }),
                                          f);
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
    GtkAdjustment* adjustment = list.rowList().verticalAdjustment()->gobj();
    runUntil([&] { return gtk_adjustment_get_upper(adjustment) > 100000; }, 30.0);
    std::vector<double> work;     // the step, then the frame's phases
    std::vector<double> toPaint;  // from the step to the after-paint
    const auto frame = [&](std::optional<double> value) {
        frames.began.reset();
        frames.painted.reset();
        const auto started = std::chrono::steady_clock::now();
        if (value) gtk_adjustment_set_value(adjustment, *value);
        const auto stepped = std::chrono::steady_clock::now();
        gtk_widget_queue_draw(GTK_WIDGET(window));
        if (!runUntil([&] { return frames.painted.has_value(); }, 5.0)) return false;
        const auto began = frames.began.value_or(*frames.painted);
        work.push_back(milliseconds(stepped - started) + milliseconds(*frames.painted - began));
        toPaint.push_back(milliseconds(*frames.painted - started));
        return true;
    };
    for (int i = 0; i < 20; ++i) frame(i * pixelsPerFrame);  // warm-up: text caches
    // Back to the top, where the fling starts: its first frame is one step from there,
    // not a jump back over the warm-up's rows.
    frame(0.0);
    // The floor of the pacing: frames with nothing scrolled, measured the same way.
    work.clear();
    toPaint.clear();
    for (int i = 0; i < 120; ++i) frame(std::nullopt);
    const Spread unchanged = spreadOf(toPaint);
    work.clear();
    toPaint.clear();
    int failures = 0;
    double value = 0;
    while (value + gtk_adjustment_get_page_size(adjustment) < gtk_adjustment_get_upper(adjustment)) {
        value += pixelsPerFrame;
        if (!frame(value)) ++failures;
    }
    const Spread w = spreadOf(work);
    const Spread p = spreadOf(toPaint);
    const auto over = std::count_if(work.begin(), work.end(), [](double t) { return t > kFloorMs; });
    std::printf("sidebar fling, 100,000 pages (%zu rows, %.0f px), %d px a frame, %zu frames: work a frame (the "
                "scroll step, then the frame from before-paint to after-paint) median %.2f ms, p95 %.2f ms, p99 "
                "%.2f ms, longest %.2f ms; %td over %.0f ms (the floor: a frame at 60 Hz, 16.7 ms); from the step to "
                "the paint median %.2f ms, p95 %.2f ms, longest %.2f ms (floor: an unchanged frame measured the same "
                "way, median %.2f ms, p95 %.2f ms); first build %.0f ms\n",
                list.model().rows().size(), gtk_adjustment_get_upper(adjustment), pixelsPerFrame, work.size(),
                w.median, w.p95, w.p99, w.longest, over, kFloorMs, p.median, p.p95, p.longest, unchanged.median,
                unchanged.p95, buildMs);
    gtk_window_destroy(window);
    runUntil([] { return false; }, 0.2);
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace ombrel::bench

int main(int argc, char* argv[]) {
    // Argument: pixels scrolled a frame (default 400: a fast fling, 24,000 px a second at 60 Hz).
    const int step = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;
    return ombrel::bench::runOnDisplay("ombrel-sidebar-bench", [&] { return ombrel::bench::run(step); });
}
