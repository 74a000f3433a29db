// A 20 KB Markdown reply of the agent streamed into its message view on a real display
// (run under Xvfb, `make bench` does): the view in a 420x800 scrolled transcript, the
// reply arriving as 40-byte pieces at 50 a second while the reveal runs, the transcript
// kept at its end as it grows. Every frame drawn meanwhile is measured on the main
// thread: the frame clock's phases from before-paint to after-paint (the view taking in
// the text asked for since the last frame, the last block laid out again, the window
// drawn), which must fit in a frame at 60 Hz. Printed beside an unchanged frame (nothing
// streamed, the window drawn again) measured the same way, and split into the frames
// that took in a new block (its widgets made) and those that only grew the last one.

#include "DisplayBench.h"
#include "FrameSpread.h"
#include "SyntheticReply.h"
#include "Views/Chat/AssistantMessageView.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <gdkmm/frameclock.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::bench {
namespace {

constexpr double kFloorMs = 16.0;
constexpr std::size_t kReplyBytes = 20 * 1024;
constexpr std::size_t kPieceBytes = 40;
constexpr guint kEventIntervalMs = 20;  // 50 events a second

double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}


struct Frames {
    std::optional<std::chrono::steady_clock::time_point> began, laidOut, painted;
    views::AssistantMessageView* view = nullptr;
    std::size_t lastBlocks = 0;
    std::vector<double> withNewBlock, sameBlocks;
    std::vector<double> work;
    /// Each recorded frame split: up to the end of the layout phase (the view taking in
    /// the text, the toolkit measuring and allocating), the paint phase (the snapshot and
    /// its drawing), and the rest to after-paint.
    std::vector<double> layoutPart, paintPart;
    bool recording = false;
};

int run() {
    Gtk::Window window;
    window.set_default_size(420, 800);
    Gtk::ScrolledWindow transcript;
    transcript.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    auto* view = Gtk::make_managed<views::AssistantMessageView>();
    view->set_valign(Gtk::Align::START);
    transcript.set_child(*view);
    window.set_child(transcript);
    auto adjustment = transcript.get_vadjustment();
    // The transcript keeps its end in sight as the reply grows.
    view->contentChanged.connect([&] { adjustment->set_value(adjustment->get_upper()); });
    adjustment->signal_changed().connect([&] { adjustment->set_value(adjustment->get_upper()); });

    Frames frames;
    frames.view = view;
    window.present();
    if (!runUntil([&] { return window.get_frame_clock() && view->get_mapped(); }, 60.0)) {
        std::printf("chat stream: the window did not show\n");
        return 1;
    }
    GdkFrameClock* clock = window.get_frame_clock()->gobj();
    g_signal_connect(clock, "before-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer d) {
                         static_cast<Frames*>(d)->began = std::chrono::steady_clock::now();
                     }),
                     &frames);
    // Connected after the toolkit's own handlers of these phases, so they run at their ends.
    g_signal_connect(clock, "layout", G_CALLBACK(+[](GdkFrameClock*, gpointer d) {
                         static_cast<Frames*>(d)->laidOut = std::chrono::steady_clock::now();
                     }),
                     &frames);
    g_signal_connect(clock, "paint", G_CALLBACK(+[](GdkFrameClock*, gpointer d) {
                         static_cast<Frames*>(d)->painted = std::chrono::steady_clock::now();
                     }),
                     &frames);
    g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer d) {
                         auto* f = static_cast<Frames*>(d);
                         const auto now = std::chrono::steady_clock::now();
                         if (f->recording && f->began) {
                             f->work.push_back(milliseconds(now - *f->began));
                             const auto laidOut = f->laidOut.value_or(*f->began);
                             f->layoutPart.push_back(milliseconds(laidOut - *f->began));
                             f->paintPart.push_back(milliseconds(f->painted.value_or(laidOut) - laidOut));
                             const auto count = f->view ? f->view->blocks().size() : 0;
                             (count != f->lastBlocks ? f->withNewBlock : f->sameBlocks).push_back(f->work.back());
                             f->lastBlocks = count;
                         }
                         f->began.reset();
                         f->laidOut.reset();
                         f->painted.reset();
                     }),
                     &frames);

    const std::string reply = syntheticReply(kReplyBytes);
    // Warm-up: the text caches, with a short reply shown and taken away.
    view->setText(reply.substr(0, 2000), false);
    runUntil([&] { return view->applyCount() > 0; }, 10.0);
    view->setText("", false);
    runUntil([] { return false; }, 0.3);

    // The floor: unchanged frames, the window drawn again, measured the same way.
    frames.recording = true;
    for (int i = 0; i < 120; ++i) {
        const auto before = frames.work.size();
        gtk_widget_queue_draw(GTK_WIDGET(window.gobj()));
        runUntil([&] { return frames.work.size() > before; }, 5.0);
    }
    const Spread unchanged = spreadOf(frames.work);
    frames.work.clear();
    frames.layoutPart.clear();
    frames.paintPart.clear();

    // The stream: a piece every 20 ms until the whole reply is in.
    frames.withNewBlock.clear();
    frames.sameBlocks.clear();
    struct Stream {
        views::AssistantMessageView* view;
        const std::string* reply;
        std::size_t sent = 0;
        int events = 0;
    } stream{view, &reply};
    view->setActivelyRevealing(true);
    const auto started = std::chrono::steady_clock::now();
    const guint source = g_timeout_add(
        kEventIntervalMs,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<Stream*>(data);
            s->sent = std::min(s->reply->size(), s->sent + kPieceBytes);
            s->view->setText(s->reply->substr(0, s->sent), true);
            ++s->events;
            return s->sent < s->reply->size() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        &stream);
    runUntil([&] { return stream.sent >= reply.size() && view->blocks().size() > 0 && view->applyCount() > 0; },
             120.0);
    runUntil([] { return false; }, 0.2);
    (void)source;
    const double streamedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    frames.recording = false;
    const Spread w = spreadOf(frames.work);
    const auto over = std::count_if(frames.work.begin(), frames.work.end(), [](double t) { return t > kFloorMs; });
    std::printf("chat stream, a %zu-byte reply in %d events of %zu bytes at 50 a second (%.1f s), %zu blocks: %zu "
                "frames, work a frame (before-paint to after-paint) median %.2f ms, p95 %.2f ms, p99 %.2f ms, "
                "longest %.2f ms; %td over %.0f ms (the floor: a frame at 60 Hz); an unchanged frame measured the "
                "same way median %.2f ms, p95 %.2f ms, p99 %.2f ms; the %zu frames that took in a new block median %.2f ms, p99 "
                "%.2f ms, the %zu that only grew the last one median %.2f ms, p99 %.2f ms\n",
                reply.size(), stream.events, kPieceBytes, streamedSeconds, view->blocks().size(), frames.work.size(),
                w.median, w.p95, w.p99, w.longest, over, kFloorMs, unchanged.median, unchanged.p95, unchanged.p99,
                frames.withNewBlock.size(), spreadOf(frames.withNewBlock).median, spreadOf(frames.withNewBlock).p99,
                frames.sameBlocks.size(), spreadOf(frames.sameBlocks).median, spreadOf(frames.sameBlocks).p99);
    const Spread layoutPart = spreadOf(frames.layoutPart), paintPart = spreadOf(frames.paintPart);
    std::printf("  of a frame's work: up to the end of layout median %.2f ms, p99 %.2f ms; painting median %.2f ms, "
                "p99 %.2f ms\n",
                layoutPart.median, layoutPart.p99, paintPart.median, paintPart.p99);
    return w.p99 <= kFloorMs ? 0 : 1;
}

}  // namespace
}  // namespace ombrel::bench

int main() { return ombrel::bench::runOnDisplay("ombrel-chat-stream-bench", [] { return ombrel::bench::run(); }); }
