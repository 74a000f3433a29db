// The canvas's frames on a real display (run under Xvfb, `make bench` does): the map
// canvas in a 1200x800 window over a synthetic map, laid out once, then panned and
// wheel-zoomed frame by frame through the calls its gestures make. Every frame is
// forced (a redraw asked for, then the frame clock's after-paint awaited) and measured
// on the main thread. The figure is the whole frame, from the frame clock's
// before-paint to its after-paint: what the user waits for, the renderer's work
// included (under Xvfb, rasterising on the processor and sending the frame to the X
// server), beside its floors measured in the same run: the same window and moves over an
// empty map (the dotted paper and the Begin button), that again with the whole window
// repainted at every frame (as a pan of a map covering the window repaints it), and the
// goal of a display frame.
// The time inside the canvas's snapshot (geometry pass and the drawing into the
// snapshot), the geometry pass alone and the main thread's processor time over the
// whole frame are printed too. Layout engines must not run while the map moves. Then the
// timeline scrub (below): step by step, then live, every frame and every main-loop turn of
// it timed.

#include "Models/MindmapGraph.h"
#include "Platform/GlibScheduler.h"
#include "PlatformGtk/WindowRenderer.h"
#include "Platform/Scheduler.h"
#include "DisplayBench.h"
#include "SyntheticTopics.h"
#include "App/Canvas/CanvasPositionSource.h"
#include "App/Canvas/PositionCache.h"
#include "chat/MainLoopTurns.h"
#include "Views/MindmapCanvas.h"
#include "Views/Nodes/MindmapNodeLayer.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/overlay.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/widget.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ombrel::bench {
namespace {

constexpr int kWindowWidth = 1200, kWindowHeight = 800;

double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

/// The goal of every frame of a pan, a zoom and the timeline: one frame of a 60 Hz display.
constexpr double kDisplayFrameMs = 16.7;

/// Median, 95th and 99th percentiles and largest of a sample.
struct Spread {
    double median = 0, p95 = 0, p99 = 0, max = 0;
};
Spread spreadOf(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        return values[std::min(values.size() - 1, static_cast<std::size_t>(std::ceil(q * values.size())) - 1)];
    };
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, at(0.95), at(0.99), values.back()};
}

/// One measured frame.
struct FrameSample {
    double snapshotMs = 0, geometryPassMs = 0, frameMs = 0;
    double snapshotCpuMs = 0;  // the main thread's processor time in the snapshot
    std::size_t nodes = 0;
    double frameCpuMs = 0;  // the main thread's processor time over the whole frame
};

/// The calling thread's processor time so far.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

/// Over the canvas, a widget the size of the window whose drawing changes at every frame
/// it is asked for (a colour the eye cannot see, alternating), so the toolkit repaints
/// the whole window, paper and all, as it does when a map covers it and moves.
class WholeWindowDamage : public Gtk::Widget {
public:
    WholeWindowDamage() { set_can_target(false); }
    void damage() {
        odd_ = !odd_;
        queue_draw();
    }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const GdkRGBA colour{0, 0, 0, odd_ ? 1.0F / 255 : 2.0F / 255};
        graphene_rect_t all;
        graphene_rect_init(&all, 0, 0, static_cast<float>(get_width()), static_cast<float>(get_height()));
        gtk_snapshot_append_color(snapshot->gobj(), &colour, &all);
    }

private:
    bool odd_ = false;
};

/// The canvas over a synthetic map in a window on screen.
class CanvasWindow {
public:
    /// With `damageWholeWindow`, every measured frame repaints the whole window (the
    /// toolkit's floor for a frame that moves a map covering it).
    explicit CanvasWindow(std::vector<Branch> branches, bool damageWholeWindow = false) {
        graph_.setBranches(std::move(branches));
        PositionCache::shared().clear();
        canvas_ = std::make_unique<MindmapCanvas>(graph_, nullptr, nullptr);
        // As the window sets it up for a user who keeps every topic fresh.
        CanvasSettings settings = canvas_->state().settings();
        settings.topicAgingEnabled = false;
        canvas_->state().setSettings(settings);
        window_ = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window_, kWindowWidth, kWindowHeight);
        if (damageWholeWindow) {
            damage_ = std::make_unique<WholeWindowDamage>();
            overlay_ = std::make_unique<Gtk::Overlay>();
            overlay_->set_child(*canvas_);
            overlay_->add_overlay(*damage_);
            gtk_window_set_child(window_, GTK_WIDGET(overlay_->gobj()));
        } else {
            gtk_window_set_child(window_, GTK_WIDGET(canvas_->gobj()));
        }
        g_signal_connect(window_, "map", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                             static_cast<CanvasWindow*>(self)->watchFrameClock(gtk_widget_get_frame_clock(w));
                         }),
                         this);
        gtk_window_present(window_);
    }
    ~CanvasWindow() {
        if (clock_) {
            g_signal_handler_disconnect(clock_, beforePaint_);
            g_signal_handler_disconnect(clock_, afterPaint_);
        }
        gtk_window_set_child(window_, nullptr);
        damage_.reset();
        overlay_.reset();
        canvas_.reset();
        gtk_window_destroy(window_);
        runUntil([] { return false; }, 0.2);
    }

    MindmapCanvas& canvas() { return *canvas_; }
    MindmapGraph& graph() { return graph_; }
    GtkWindow* window() { return window_; }

    /// Waits until the map is laid out and drawn; false on a time-out.
    bool waitForLayout(double seconds) {
        return runUntil(
            [&] {
                const auto& stats = canvas_->frameStatistics();
                return clock_ && canvas_->get_width() > 0 && !canvas_->isLayingOut() && stats.lastNodesDrawn > 0;
            },
            seconds);
    }

    /// Applies `step`, forces a frame and measures it; false on a time-out.
    bool measureFrame(const std::function<void()>& step, FrameSample& sample) {
        step();
        canvas_->get_child()->queue_draw();
        if (damage_) damage_->damage();
        wanted_ = true;
        captured_.reset();
        if (!runUntil([&] { return captured_.has_value(); }, 5.0)) return false;
        sample = *captured_;
        return true;
    }

    /// Every frame that draws the canvas from now on is kept (its whole time, from the
    /// frame clock's before-paint to its after-paint), asked for or not.
    void recordEveryFrame() {
        recording_ = true;
        recorded_.clear();
    }
    struct RecordedFrame {
        double frameMs = 0;
        bool moving = false;  // drawn while the boxes moved towards a layout
    };
    std::vector<RecordedFrame> takeRecordedFrames() {
        recording_ = false;
        return std::exchange(recorded_, {});
    }

private:
    void watchFrameClock(GdkFrameClock* clock) {
        if (clock_) return;
        clock_ = clock;
        beforePaint_ = g_signal_connect(clock, "before-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                                            auto* me = static_cast<CanvasWindow*>(self);
                                            me->paintStarted_ = std::chrono::steady_clock::now();
                                            me->paintStartedCpuMs_ = threadCpuMs();
                                            me->framesAtPaint_ = me->canvas_->frameStatistics().framesDrawn;
                                        }),
                                        this);
        afterPaint_ = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                                           static_cast<CanvasWindow*>(self)->paintEnded();
                                       }),
                                       this);
    }
    void paintEnded() {
        const auto& stats = canvas_->frameStatistics();
        // Only a frame that drew the canvas counts.
        if (stats.framesDrawn == framesAtPaint_) return;
        const double frameMs = milliseconds(std::chrono::steady_clock::now() - paintStarted_);
        if (recording_) recorded_.push_back({frameMs, canvas_->state().renderPositions().isAnimating(monotonicNow())});
        if (!wanted_) return;
        wanted_ = false;
        captured_ = FrameSample{milliseconds(stats.lastSnapshot), milliseconds(stats.lastGeometryPass), frameMs,
                                milliseconds(stats.lastSnapshotCpu), stats.lastNodesDrawn,
                                threadCpuMs() - paintStartedCpuMs_};
    }
    static double monotonicNow() { return platform::Scheduler::main().monotonicNow(); }

    MindmapGraph graph_;
    std::unique_ptr<MindmapCanvas> canvas_;
    std::unique_ptr<WholeWindowDamage> damage_;
    std::unique_ptr<Gtk::Overlay> overlay_;
    GtkWindow* window_ = nullptr;
    GdkFrameClock* clock_ = nullptr;
    gulong beforePaint_ = 0, afterPaint_ = 0;
    std::chrono::steady_clock::time_point paintStarted_;
    double paintStartedCpuMs_ = 0;
    std::uint64_t framesAtPaint_ = 0;
    bool wanted_ = false;
    std::optional<FrameSample> captured_;
    bool recording_ = false;
    std::vector<RecordedFrame> recorded_;
};

/// The compact layout of the map as the canvas shows it, on this thread: median of `runs`.
double compactLayoutMs(MindmapCanvas& canvas, int runs) {
    MindmapCanvasState& state = canvas.state();
    const std::vector<TopicTuple> tuples = state.visibleTopics();
    const Size size = state.canvasSize();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto started = std::chrono::steady_clock::now();
        const GlobalPositions positions =
            CanvasPositionSource::runEngine(tuples, size, MindmapLayoutType::compact, state.topicScales());
        times.push_back(milliseconds(std::chrono::steady_clock::now() - started));
        if (positions.topicBoxPositions.empty()) std::fprintf(stderr, "the compact layout placed nothing\n");
    }
    return spreadOf(times).median;
}

/// Pans the canvas (a drag, as the gesture makes it) so that the part of the map with
/// the most nodes in one window at the current zoom fills the window: around a topic box.
void panToDensestPart(CanvasWindow& w) {
    MindmapCanvasState& state = w.canvas().state();
    const Size size = state.canvasSize();
    const double zoom = state.scale();
    const GlobalPositions positions =
        CanvasPositionSource::runEngine(state.visibleTopics(), size, MindmapLayoutType::compact, state.topicScales());
    std::vector<Point> points;
    for (const auto* map : {&positions.topicBoxPositions, &positions.subtopicPositions, &positions.pagePositions})
        for (const auto& [id, point] : *map) points.push_back(point);
    const double halfWidth = size.width / (2 * zoom), halfHeight = size.height / (2 * zoom);
    Point best{size.width / 2, size.height / 2};
    std::size_t bestCount = 0;
    for (const auto& [id, centre] : positions.topicBoxPositions) {
        std::size_t count = 0;
        for (const Point& q : points)
            count += std::abs(q.x - centre.x) <= halfWidth && std::abs(q.y - centre.y) <= halfHeight;
        if (count > bestCount) bestCount = count, best = centre;
    }
    const Size target{-(best.x - size.width / 2) * zoom, -(best.y - size.height / 2) * zoom};
    const Size from = state.offset();
    state.dragChanged({target.width - from.width, target.height - from.height});
    state.dragEnded();
}

struct MapCase {
    const char* name;
    int topics;
    int sitesPerTopic;
    double zoom;  // set before the moves (1: the zoom the map opens at)
    bool densestPart;  // panned to the part of the map with the most nodes on screen
    bool hundredThousandPages = false;  // the 100,000-page map: 10 site nodes of 5 pages a topic
};

std::vector<Branch> branchesOf(const MapCase& map) {
    if (map.hundredThousandPages) return syntheticHundredThousandPages();
    return syntheticTopics(map.topics, map.sitesPerTopic);
}

enum class Move { pan, wheelZoom, deepWheelZoom };

/// The moves of one case; returns false when a frame did not come.
bool runMoves(CanvasWindow& w, Move move, int frames, std::vector<FrameSample>& samples) {
    MindmapCanvasState& state = w.canvas().state();
    for (int i = 0; i < frames; ++i) {
        FrameSample sample;
        const bool ok = w.measureFrame(
            [&] {
                if (move == Move::pan) {
                    // A drag to one side and back, a few points a frame, as the drag gesture
                    // reports it (the translation since the drag began); a new drag every
                    // 100 frames.
                    const int k = i % 100;
                    const double dx = 4.0 * (k < 50 ? k : 100 - k);
                    state.dragChanged({dx, 0.6 * dx});
                    if (k == 99) state.dragEnded();
                } else if (move == Move::wheelZoom) {
                    // Mouse-wheel notches, three in then three out, as the scroll controller
                    // reports them.
                    state.handleScrollWheelZoom({(i % 6) < 3 ? 4.0 : -4.0, false, false});
                } else {
                    // Twenty notches in on the frozen render (a magnification of almost
                    // ten), then twenty out.
                    state.handleScrollWheelZoom({(i % 40) < 20 ? 4.0 : -4.0, false, false});
                }
            },
            sample);
        if (!ok) return false;
        samples.push_back(sample);
    }
    if (move == Move::pan) state.dragEnded();
    return true;
}

void printCase(const MapCase& map, const char* moveName, const std::vector<FrameSample>& samples, int engineRuns,
               double layoutMs, const Spread& floor, const Spread& wholeWindowFloor, int picturesMade,
               int framesRepeated) {
    std::vector<double> snapshot, pass, frame, frameCpu;
    std::size_t minNodes = SIZE_MAX, maxNodes = 0;
    for (const FrameSample& s : samples) {
        snapshot.push_back(s.snapshotMs);
        pass.push_back(s.geometryPassMs);
        frame.push_back(s.frameMs);
        frameCpu.push_back(s.frameCpuMs);
        minNodes = std::min(minNodes, s.nodes);
        maxNodes = std::max(maxNodes, s.nodes);
    }
    const Spread sn = spreadOf(snapshot), gp = spreadOf(pass), fr = spreadOf(frame), fc = spreadOf(frameCpu);
    std::printf("%-58s frame %6.2f / %6.2f / %6.2f ms (median / p95 / p99; goal p95 %.1f ms%s); floor, the empty "
                "canvas, %.2f / %.2f ms\n",
                (std::string(map.name) + ", " + moveName).c_str(), fr.median, fr.p95, fr.p99, kDisplayFrameMs,
                fr.p95 > kDisplayFrameMs ? " ** OVER **" : "", floor.median, floor.p95);
    std::printf("    %zu frames, %zu-%zu nodes drawn; longest frame %.2f ms; snapshot %.2f / %.2f ms (max %.2f), of "
                "it the geometry pass %.2f / %.2f ms; pictures of pieces made %d; engine runs while moving %d%s; "
                "compact layout of the map %.2f ms\n",
                samples.size(), minNodes, maxNodes, fr.max, sn.median, sn.p95, sn.max, gp.median, gp.p95, picturesMade,
                engineRuns, engineRuns ? " ** MUST BE 0 **" : "", layoutMs);
    // What the frame cost the main thread, whatever else the machine ran meanwhile; the
    // rest of its time it waited (for the processor, or for the X server).
    std::printf("    floor, the empty canvas with the whole window repainted at every frame, %.2f / %.2f / %.2f ms "
                "(median / p95 / p99)\n",
                wholeWindowFloor.median, wholeWindowFloor.p95, wholeWindowFloor.p99);
    std::printf("    the main thread's processor time in the frame %.2f / %.2f ms (median / p95); frames that moved "
                "the trees' last drawing %d of %zu\n",
                fc.median, fc.p95, framesRepeated, samples.size());
    std::fflush(stdout);
}

/// The 100,000-page map (2,000 topics of 10 site nodes of 5 pages) with a life of its
/// own: a topic every hour, its site nodes a minute apart.
std::vector<Branch> mapWithAHistory(Date& first, Date& last) {
    auto branches = syntheticTopics(2000, 10);
    const Date start = Date::fromUnixSeconds(1'790'000'000);
    first = start;
    for (std::size_t t = 0; t < branches.size(); ++t) {
        Branch& b = branches[t];
        b.createdAt = start.addingSeconds(3600.0 * static_cast<double>(t));
        for (std::size_t s = 0; s < b.siteNodes.size(); ++s) {
            SiteNode& node = b.siteNodes[s];
            node.timestamp = b.createdAt.addingSeconds(60.0 * static_cast<double>(s));
            for (int p = 1; p < 5; ++p)
                node.pages.emplace_back(*Url::parse(node.pages[0].url.absoluteString() + "p" + std::to_string(p)),
                                        "Page");
            for (auto& page : node.pages) page.timestamp = page.lastVisitedAt = node.timestamp;
            last = std::max(last, node.timestamp);
        }
        for (auto& sub : b.subtopics) sub.createdAt = b.createdAt;
    }
    return branches;
}

/// How many frames a date stands for in the live scrub: a drag across the 50 dates in
/// about five seconds.
constexpr int kFramesADate = 6;
/// The goal of the live scrub's main loop: no turn longer.
constexpr double kLongestTurnMs = 50.0;

/// Forces frames until the canvas stands still on the finished layout of what it shows;
/// false when it does not within `frames` frames.
bool drawUntilAtRest(CanvasWindow& w, int frames) {
    MindmapCanvasState& state = w.canvas().state();
    for (int i = 0; i < frames; ++i) {
        if (!w.canvas().isLayingOut() && state.isAtRest()) return true;
        FrameSample ignored;
        if (!w.measureFrame([] {}, ignored)) return false;
    }
    return !w.canvas().isLayingOut() && state.isAtRest();
}

struct LiveFigures {
    Spread frames, turns;
    std::size_t frameCount = 0, movingFrames = 0, turnCount = 0, turnsOver = 0;
};

LiveFigures figuresOf(const std::vector<CanvasWindow::RecordedFrame>& frames, const std::vector<double>& turns) {
    LiveFigures f;
    std::vector<double> times;
    for (const auto& frame : frames) {
        times.push_back(frame.frameMs);
        f.movingFrames += frame.moving;
    }
    f.frames = spreadOf(times);
    f.frameCount = frames.size();
    f.turns = spreadOf(turns);
    f.turnCount = turns.size();
    for (const double t : turns) f.turnsOver += t > kLongestTurnMs;
    return f;
}

/// The live scrub, as a drag of the timeline makes it: frames drawn back to back, a new
/// date every `kFramesADate` of them through the same 50 dates, then frames until the
/// last date's layout has landed and its boxes have arrived. Every frame the canvas
/// draws meanwhile is timed (the frames of a new date, those a layout lands in and the
/// animating frames after them), and every turn of the main loop. Beside it, its floors
/// in the same run: the present map at rest drawn frame after frame, as many frames, and
/// `wholeWindow`, the toolkit's own cost of as many frames that repaint the whole window
/// (what a frame in which the boxes move across the window cannot cost less than).
int runLiveScrub(CanvasWindow& w, const Date& first, const Date& last, const LiveFigures& wholeWindow) {
    MindmapCanvasState& state = w.canvas().state();
    MainLoopTurns turns;
    state.setViewingDate(std::nullopt);
    if (!runUntil([&] { return !w.canvas().isLayingOut(); }, 120) || !drawUntilAtRest(w, 600)) {
        std::printf("live timeline scrub: the present map did not come to rest\n");
        return 1;
    }
    constexpr int kDates = 50;
    const int frames = kDates * kFramesADate;
    turns.restart();
    w.recordEveryFrame();
    for (int i = 0; i < frames; ++i) {
        FrameSample ignored;
        if (!w.measureFrame([] {}, ignored)) return 1;
    }
    const LiveFigures floor = figuresOf(w.takeRecordedFrames(), turns.turns());

    const int runsBefore = w.canvas().layoutEngineRuns();
    turns.restart();
    w.recordEveryFrame();
    for (int i = 0; i < frames; ++i) {
        FrameSample ignored;
        const bool ok = w.measureFrame(
            [&] {
                if (i % kFramesADate != 0) return;
                const int d = i / kFramesADate;
                state.setViewingDate(first.addingSeconds(last.secondsSince(first) * (d + 0.5) / kDates));
            },
            ignored);
        if (!ok) return 1;
    }
    // The drag ends at the last date: its layout lands and the boxes arrive.
    if (!runUntil([&] { return !w.canvas().isLayingOut(); }, 120) || !drawUntilAtRest(w, 600)) {
        std::printf("live timeline scrub: the last date did not come to rest\n");
        return 1;
    }
    const LiveFigures scrub = figuresOf(w.takeRecordedFrames(), turns.turns());
    turns.pause();
    const int layouts = w.canvas().layoutEngineRuns() - runsBefore;
    const bool framesOver = scrub.frames.p99 > kDisplayFrameMs, turnsOver = scrub.turns.max > kLongestTurnMs;
    std::printf("live timeline scrub, 100,000 pages, 50 dates, a new one every %d frames: every frame %.2f / %.2f / "
                "%.2f ms (median / p95 / p99; longest %.2f; goal p99 %.1f ms%s); longest main-loop turn %.1f ms "
                "(goal %.0f ms%s)\n"
                "    %zu frames, %zu of them while the boxes moved; %d layouts landed; %zu turns, %zu over %.0f ms, "
                "p99 %.1f ms\n"
                "    floor, the present map at rest drawn frame after frame: every frame %.2f / %.2f / %.2f ms "
                "(longest %.2f), longest turn %.1f ms (%zu over %.0f ms, p99 %.1f ms)\n"
                "    floor, the empty canvas with the whole window repainted at every frame: every frame %.2f / %.2f "
                "/ %.2f ms (longest %.2f)\n",
                kFramesADate, scrub.frames.median, scrub.frames.p95, scrub.frames.p99, scrub.frames.max,
                kDisplayFrameMs, framesOver ? " ** OVER **" : "", scrub.turns.max, kLongestTurnMs,
                turnsOver ? " ** OVER **" : "", scrub.frameCount, scrub.movingFrames, layouts, scrub.turnCount,
                scrub.turnsOver, kLongestTurnMs, scrub.turns.p99, floor.frames.median, floor.frames.p95,
                floor.frames.p99, floor.frames.max, floor.turns.max, floor.turnsOver, kLongestTurnMs,
                floor.turns.p99, wholeWindow.frames.median, wholeWindow.frames.p95, wholeWindow.frames.p99,
                wholeWindow.frames.max);
    std::fflush(stdout);
    return framesOver || turnsOver ? 1 : 0;
}

/// Scrubbing the timeline: the map as of each of 50 dates spread over its life (the
/// graph filtered by the date on the main thread, then the frame that draws it, its
/// layout looked up), beside a frame of the present map in the same run; then the
/// live scrub (`runLiveScrub`).
int runTimelineScrub() {
    // The toolkit's floor for the live scrub's frames, measured before the map's window
    // is made: the empty canvas with the whole window repainted, as many frames.
    LiveFigures wholeWindow;
    {
        CanvasWindow empty(std::vector<Branch>{}, true);
        if (!runUntil([&] { return empty.canvas().get_width() > 0 && empty.canvas().frameStatistics().framesDrawn > 0; },
                      60)) {
            std::printf("timeline scrub: the empty canvas did not draw\n");
            return 1;
        }
        MainLoopTurns turns;
        empty.recordEveryFrame();
        for (int i = 0; i < 50 * kFramesADate; ++i) {
            FrameSample ignored;
            if (!empty.measureFrame([] {}, ignored)) return 1;
        }
        wholeWindow = figuresOf(empty.takeRecordedFrames(), turns.turns());
    }
    Date first, last;
    CanvasWindow w(mapWithAHistory(first, last));
    if (!w.waitForLayout(300)) {
        std::printf("timeline scrub: the map was not laid out in time\n");
        return 1;
    }
    MindmapCanvasState& state = w.canvas().state();
    std::vector<double> present;
    for (int i = 0; i < 20; ++i) {
        FrameSample sample;
        if (!w.measureFrame([&] { state.dragChanged({(i % 2) ? 4.0 : -4.0, 0}); }, sample)) return 1;
        present.push_back(sample.snapshotMs);
    }
    state.dragEnded();
    std::vector<double> filter, snapshot, pass, total, nodes, cards, built, boxes, landing, landingCards, cpu, landingCpu;
    const views::NodeTreeRenderer& renderer = w.canvas().nodes().renderer();
    for (int i = 0; i < 50; ++i) {
        const views::NodeTreeRenderer::Counters before = renderer.counters();
        const Date date = first.addingSeconds(last.secondsSince(first) * (i + 0.5) / 50);
        const auto t0 = std::chrono::steady_clock::now();
        state.setViewingDate(date);
        const std::size_t shown = state.visibleTopics().size();
        const double filterMs = milliseconds(std::chrono::steady_clock::now() - t0);
        FrameSample sample;
        if (!w.measureFrame([] {}, sample)) return 1;
        filter.push_back(filterMs);
        snapshot.push_back(sample.snapshotMs);
        cpu.push_back(sample.snapshotCpuMs);
        pass.push_back(sample.geometryPassMs);
        total.push_back(filterMs + sample.snapshotMs);
        nodes.push_back(static_cast<double>(sample.nodes));
        const views::NodeTreeRenderer::Counters& after = renderer.counters();
        cards.push_back(after.cardsDrawn - before.cardsDrawn);
        built.push_back(after.subtreesBuilt - before.subtreesBuilt);
        boxes.push_back(after.topicBoxesDrawn - before.topicBoxesDrawn);
        if (shown == 0) return 1;
        // The frame that shows the date's own layout once it lands (every box moves
        // from the last date's place to its own).
        if (!runUntil([&] { return !w.canvas().isLayingOut(); }, 60)) return 1;
        const int cardsBeforeLanding = renderer.counters().cardsDrawn;
        FrameSample landed;
        if (!w.measureFrame([] {}, landed)) return 1;
        landing.push_back(landed.snapshotMs);
        landingCpu.push_back(landed.snapshotCpuMs);
        landingCards.push_back(renderer.counters().cardsDrawn - cardsBeforeLanding);
    }
    const Spread f = spreadOf(filter), sn = spreadOf(snapshot), gp = spreadOf(pass), tot = spreadOf(total),
                 pr = spreadOf(present);
    std::printf("timeline scrub, 100,000 pages, 50 dates: map as of a new date %.2f / %.2f ms (max %.2f; floor 16 ms%s)\n"
                "    graph filtered by the date %.2f / %.2f ms; its frame's snapshot %.2f / %.2f ms (geometry pass "
                "with the layout's lookup %.2f / %.2f ms); a frame of the present map's snapshot %.2f / %.2f ms\n",
                tot.median, tot.p95, tot.max, tot.median > 16 ? "  ** OVER **" : "", f.median, f.p95, sn.median,
                sn.p95, gp.median, gp.p95, pr.median, pr.p95);
    // What each step drew afresh: the rest was appended from the renderer's caches.
    const Spread nd = spreadOf(nodes), cd = spreadOf(cards), bt = spreadOf(built), bx = spreadOf(boxes),
                 ld = spreadOf(landing), lc = spreadOf(landingCards), cp = spreadOf(cpu), lcp = spreadOf(landingCpu);
    std::printf("    a step's frame: %.0f / %.0f nodes in it; drawn afresh: cards %.0f / %.0f, topic boxes %.0f / %.0f, "
                "subtrees %.0f / %.0f\n",
                nd.median, nd.p95, cd.median, cd.p95, bx.median, bx.p95, bt.median, bt.p95);
    std::printf("    the frame its layout lands in: snapshot %.2f / %.2f ms (max %.2f), cards drawn afresh %.0f / %.0f\n"
                "    the main thread's processor time in the snapshot: a step's frame %.2f / %.2f ms, the frame its "
                "layout lands in %.2f / %.2f ms\n",
                ld.median, ld.p95, ld.max, lc.median, lc.p95, cp.median, cp.p95, lcp.median, lcp.p95);
    std::fflush(stdout);
    return runLiveScrub(w, first, last, wholeWindow);
}

int run(int frames, const char* only) {
    const MapCase maps[] = {
        {"40 topics at zoom 0.3", 40, 5, 0.3, false},
        // Its middle is sparse: the densest part at 0.6 holds about 200 nodes.
        {"the 100,000-page map, densest part at zoom 0.6", 2000, 10, 0.6, true, true},
    };
    int failures = 0;
    if (only && std::string(only) == "timeline") return runTimelineScrub();
    bool printedRenderer = false;
    const Move moves[] = {Move::pan, Move::wheelZoom, Move::deepWheelZoom};
    auto moveNameOf = [](Move move) {
        return move == Move::pan ? "pan" : move == Move::wheelZoom ? "wheel zoom" : "deep wheel zoom";
    };
    auto framesOf = [&](Move move) { return move == Move::deepWheelZoom ? 80 : frames; };
    // The floor: the same window and moves over an empty map.
    // And the same with the whole window repainted at every frame, as it is when a map
    // covering the window moves: the toolkit's own cost of such a frame.
    std::unordered_map<int, Spread> floors, wholeWindowFloors;
    for (const auto& [move, wholeWindow] : {std::pair{Move::pan, false}, std::pair{Move::wheelZoom, false},
                                           std::pair{Move::deepWheelZoom, false}, std::pair{Move::pan, true},
                                           std::pair{Move::wheelZoom, true}, std::pair{Move::deepWheelZoom, true}}) {
        CanvasWindow w(std::vector<Branch>{}, wholeWindow);
        if (!runUntil([&] { return w.canvas().get_width() > 0 && w.canvas().frameStatistics().framesDrawn > 0; }, 60)) {
            std::printf("the empty canvas did not draw\n");
            return 1;
        }
        std::vector<FrameSample> warmUp, samples;
        runMoves(w, move == Move::deepWheelZoom ? Move::wheelZoom : move, 6, warmUp);
        if (!runMoves(w, move, framesOf(move), samples)) ++failures;
        std::vector<double> times;
        for (const FrameSample& sample : samples) times.push_back(sample.frameMs);
        (wholeWindow ? wholeWindowFloors : floors)[static_cast<int>(move)] = spreadOf(times);
    }
    for (const MapCase& map : maps) {
        if (only && std::string(only) != (map.topics < 100 ? "small" : "large")) continue;
        for (const Move move : moves) {
            const char* moveName = moveNameOf(move);
            CanvasWindow w(branchesOf(map));
            if (!w.waitForLayout(120)) {
                std::printf("%s: the map was not laid out in time\n", map.name);
                ++failures;
                continue;
            }
            if (!printedRenderer) {
                printedRenderer = true;
                const std::string renderer = G_OBJECT_TYPE_NAME(gtk_native_get_renderer(GTK_NATIVE(w.window())));
                std::printf("renderer: %s\n", renderer.c_str());
            }
            if (map.zoom != 1.0) {
                w.canvas().state().setZoomScale(map.zoom, ZoomAnchor::visualCentre, false);
                FrameSample ignored;
                w.measureFrame([] {}, ignored);
            }
            if (map.densestPart) {
                panToDensestPart(w);
                FrameSample ignored;
                w.measureFrame([] {}, ignored);
            }
            // Frames first until every piece on and around the screen has its picture (the
            // canvas draws those off screen a few a frame); text caches warm up.
            for (int i = 0; i < 300 && w.canvas().nodes().renderer().wantsAnotherFrame(); ++i) {
                FrameSample ignored;
                w.measureFrame([] {}, ignored);
            }
            std::vector<FrameSample> warmUp;
            if (move == Move::deepWheelZoom) runMoves(w, Move::wheelZoom, 6, warmUp);
            else runMoves(w, move, 10, warmUp);
            const int runsBefore = w.canvas().layoutEngineRuns();
            const int picturesBefore = w.canvas().nodes().renderer().counters().rastersMade;
            const int repeatedBefore = w.canvas().nodes().renderer().counters().framesRepeated;
            std::vector<FrameSample> samples;
            // The deep zoom: two passes in and out.
            if (!runMoves(w, move, framesOf(move), samples)) {
                std::printf("%s, %s: a frame did not come\n", map.name, moveName);
                ++failures;
            }
            const int engineRuns = w.canvas().layoutEngineRuns() - runsBefore;
            const int pictures = w.canvas().nodes().renderer().counters().rastersMade - picturesBefore;
            const int repeated = w.canvas().nodes().renderer().counters().framesRepeated - repeatedBefore;
            const double layoutMs = compactLayoutMs(w.canvas(), map.topics > 100 ? 5 : 20);
            printCase(map, moveName, samples, engineRuns, layoutMs, floors[static_cast<int>(move)],
                      wholeWindowFloors[static_cast<int>(move)], pictures, repeated);
            if (engineRuns != 0) ++failures;
        }
    }
    if (!only) failures += runTimelineScrub();
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace ombrel::bench

int main(int argc, char* argv[]) {
    // Arguments: frames a case (default 200), then "small" or "large" for one map only, or
    // "timeline" for the timeline scrub alone.
    const int frames = argc > 1 ? std::max(20, std::atoi(argv[1])) : 200;
    const char* only = argc > 2 ? argv[2] : nullptr;
    return ombrel::bench::runOnDisplay("ombrel-canvas-bench", [&] { return ombrel::bench::run(frames, only); });
}
