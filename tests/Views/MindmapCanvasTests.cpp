#include "Views/MindmapCanvas.h"

#include "Views/CanvasGuiFixture.h"
#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Models/Layouts/LayoutCompact.h"
#include "Models/MindmapGraph.h"
#include "Platform/DefaultsStore.h"
#include "Platform/GlibScheduler.h"
#include "Platform/NotificationCenter.h"
#include "PlatformGtk/WindowRenderer.h"
#include "Support/TempDir.h"
#include "App/Nodes/BranchRibbon.h"
#include "Views/Nodes/MindmapNodeLayer.h"
#include "Views/Nodes/NodePainter.h"

#include <gtk/gtk.h>
#include <gdkmm/surface.h>
#include <gtkmm/init.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>

using namespace ombrel;

namespace {

/// The canvas in a real window (under Xvfb) over a graph filled through its API.
class MindmapCanvasView : public test::CanvasGuiTest {
protected:
    void SetUp() override {
        MindmapGraph::Environment env;
        env.unpinnedTopicCap = [] { return std::int64_t{10}; };
        env.topicAgingEnabled = [] { return false; };
        openGraph(env, {makeMap(1, "Default Map")});
    }

    Uuid addTopic(const std::string& name, double angle, std::int64_t colorIndex, int sites) {
        Branch branch(name, 1, colorIndex, angle);
        for (int i = 0; i < sites; ++i)
            branch.siteNodes.push_back(
                SiteNode({Page(*Url::parse("https://" + name + std::to_string(i) + ".example/"), name + " page")}));
        graph->editBranches([&](std::vector<Branch>& list) { list.push_back(branch); });
        return branch.id;
    }

    void show() { showCanvas(topics.front()); }

    /// Windows shown from now on are drawn with Cairo, as the program draws them where
    /// the display has no direct GL (Xvfb, remote X).
    void drawWithCairo() {
        platform::gtk::useWindowRenderer(gdk_display_get_default(), platform::gtk::WindowRenderer::cairo);
        drawsWithCairo = true;
    }
    void TearDown() override {
        test::CanvasGuiTest::TearDown();
        if (drawsWithCairo)
            platform::gtk::useWindowRenderer(gdk_display_get_default(), platform::gtk::WindowRenderer::toolkitDefault);
    }
    bool drawsWithCairo = false;

    /// Applies `apply` and waits for the frame after it.
    bool frameAfter(const std::function<void()>& apply) {
        const auto before = canvas->frameStatistics().framesDrawn;
        apply();
        canvas->get_child()->queue_draw();
        return runUntil([&] { return canvas->frameStatistics().framesDrawn > before; });
    }
    /// How many frames so far appended the trees' last drawing again.
    int framesRepeated() { return canvas->nodes().renderer().counters().framesRepeated; }

    /// Renders the window as it is on screen and reads its pixels (RGBA, 8 bit).
    struct Shot {
        int width = 0, height = 0;
        std::vector<guchar> pixels;
        std::array<int, 3> at(double x, double y) const {
            const auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
            return {pixels[i], pixels[i + 1], pixels[i + 2]};
        }
    };
    Shot screenshot(const std::string& name, MindmapCanvas* of = nullptr, GtkWindow* in = nullptr) {
        GtkWidget* widget = GTK_WIDGET((of ? of : canvas.get())->gobj());
        GdkPaintable* paintable = gtk_widget_paintable_new(widget);
        const int w = gtk_widget_get_width(widget), h = gtk_widget_get_height(widget);
        GskRenderNode* node = nullptr;
        // The widget's render node exists once a frame has been drawn since its last change.
        runUntil([&] {
            GtkSnapshot* snap = gtk_snapshot_new();
            gdk_paintable_snapshot(paintable, snap, w, h);
            node = gtk_snapshot_free_to_node(snap);
            return node != nullptr;
        });
        if (!node) {
            g_object_unref(paintable);
            ADD_FAILURE() << "nothing drawn";
            return {};
        }
        GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(in ? in : window));
        graphene_rect_t bounds;
        graphene_rect_init(&bounds, 0, 0, static_cast<float>(w), static_cast<float>(h));
        GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
        Shot shot{gdk_texture_get_width(texture), gdk_texture_get_height(texture), {}};
        shot.pixels.resize(static_cast<std::size_t>(shot.width * shot.height * 4));
        gdk_texture_download(texture, shot.pixels.data(), static_cast<gsize>(shot.width * 4));
        const std::string path = (dir / (name + ".png")).string();
        gdk_texture_save_to_png(texture, path.c_str());
        if (const char* keep = std::getenv("OMBREL_SCREENSHOT_DIR"))
            gdk_texture_save_to_png(texture, (std::string(keep) + "/" + name + ".png").c_str());
        g_object_unref(texture);
        gsk_render_node_unref(node);
        g_object_unref(paintable);
        return shot;
    }

    /// The pixel shows the colour at the opacity over the canvas background.
    static bool near(std::array<int, 3> pixel, const RgbaColor& c, double opacity) {
        // gdk_texture_download gives B, G, R, A in memory on little-endian machines.
        auto over = [opacity](double v, double background) {
            return static_cast<int>((v * opacity + background * (1 - opacity)) * 255);
        };
        const int r = over(c.red, 0.957), g = over(c.green, 0.945), b = over(c.blue, 0.918);
        return std::abs(pixel[2] - r) < 12 && std::abs(pixel[1] - g) < 12 && std::abs(pixel[0] - b) < 12;
    }

    std::vector<Uuid> topics;
};

}  // namespace

// A pan of a still map moves the trees' last drawing: its frames walk no tree (no subtree
// is built or looked up again, no card or box drawn), and what they show is, pixel for
// pixel, what a canvas opened at that offset draws.
TEST_F(MindmapCanvasView, APanOfAStillMapMovesTheTreesLastDrawingAndShowsWhatAFreshCanvasDrawsThere) {
    for (int i = 0; i < 12; ++i) topics.push_back(addTopic("t" + std::to_string(i), i * 0.52, i % 8, 4));
    drawWithCairo();
    show();
    auto& state = canvas->state();
    ASSERT_TRUE(runUntil([&] { return !state.isAnimatingAnything(); }));
    ASSERT_TRUE(waitForFrames());
    const auto& counters = canvas->nodes().renderer().counters();
    // There and back twice: the first time brings in the nodes the pan uncovers.
    const Size steps[] = {{40, 24}, {0, 0}, {40, 24}, {0, 0}, {40, 24}};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const auto before = counters;
        const int repeated = framesRepeated();
        ASSERT_TRUE(frameAfter([&] { state.dragChanged(steps[i]); })) << i;
        if (i < 2) continue;
        EXPECT_EQ(framesRepeated(), repeated + 1) << "step " << i;
        EXPECT_EQ(counters.subtreesReused, before.subtreesReused) << "step " << i;
        EXPECT_EQ(counters.subtreesBuilt, before.subtreesBuilt) << "step " << i;
        EXPECT_EQ(counters.cardsDrawn, before.cardsDrawn) << "step " << i;
        EXPECT_EQ(counters.topicBoxesDrawn, before.topicBoxesDrawn) << "step " << i;
    }
    ASSERT_TRUE(state.isGesturing());
    const Shot panned = screenshot("canvas-panned");

    auto fresh = std::make_unique<MindmapCanvas>(*graph, nullptr, nullptr);
    GtkWindow* other = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(other, 900, 700);
    gtk_window_set_child(other, GTK_WIDGET(fresh->gobj()));
    gtk_window_present(other);
    ASSERT_TRUE(runUntil([&] { return fresh->get_width() > 0 && fresh->drawnRect(topics.front()); }));
    fresh->state().dragChanged({40, 24});
    fresh->state().dragEnded();
    ASSERT_TRUE(runUntil([&] { return !fresh->state().isAnimatingAnything() && !fresh->state().isGesturing(); }));
    ASSERT_TRUE(waitForFrames());
    EXPECT_EQ(fresh->state().offset().width, state.offset().width);
    EXPECT_EQ(fresh->state().offset().height, state.offset().height);
    const Shot there = screenshot("canvas-fresh-there", fresh.get(), other);
    ASSERT_EQ(there.width, panned.width);
    ASSERT_EQ(there.height, panned.height);
    int differing = 0;
    for (std::size_t i = 0; i < panned.pixels.size(); ++i) differing += panned.pixels[i] != there.pixels[i];
    EXPECT_EQ(differing, 0);
    fresh.reset();
    gtk_window_destroy(other);
    state.dragEnded();
}

// While a pan holds, what the frame does not carry (a picture ready, an edit of the map)
// has the trees drawn again, and a card's hover shows over the moved drawing.
TEST_F(MindmapCanvasView, WhileAPanHoldsChangesOfTheMapAndItsPicturesAndTheHoverShow) {
    topics.push_back(addTopic("alpha", 0.4, 0, 3));
    topics.push_back(addTopic("beta", 2.2, 3, 2));
    drawWithCairo();
    show();
    auto& state = canvas->state();
    ASSERT_TRUE(runUntil([&] { return !state.isAnimatingAnything(); }));
    for (const Size step : {Size{30, 10}, Size{0, 0}, Size{30, 10}}) ASSERT_TRUE(frameAfter([&] { state.dragChanged(step); }));
    ASSERT_TRUE(frameAfter([&] { state.dragChanged({0, 0}); }));
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"a picture became ready", [&] { canvas->nodes().tileImages().onReady(); }},
        {"a change notice of the map", [&] { graph->sendChangeNotice(); }},
        {"a topic renamed", [&] { graph->editBranch(0, [](Branch& b) { b.name = "renamed"; }); }},
    };
    for (const auto& [what, change] : changes) {
        const int repeated = framesRepeated();
        ASSERT_TRUE(frameAfter(change)) << what;
        EXPECT_EQ(framesRepeated(), repeated) << what << ": the trees were not drawn again";
        ASSERT_TRUE(frameAfter([&] { state.dragChanged({30, 10}); })) << what;
        EXPECT_EQ(framesRepeated(), repeated + 1) << what;
    }
    EXPECT_TRUE(state.isGesturing());

    // The hovered card's close button: a white disc over the card's corner (read beside
    // its cross, where it stands out over the paper).
    std::optional<Uuid> onScreen;
    for (const Branch& b : graph->branches())
        for (const SiteNode& n : b.siteNodes)
            if (const auto r = canvas->drawnRect(n.id);
                !onScreen && r && r->x > 40 && r->y > 40 && r->maxX() < canvas->get_width() - 40 &&
                r->maxY() < canvas->get_height() - 40)
                onScreen = n.id;
    ASSERT_TRUE(onScreen);
    const Uuid card = *onScreen;
    auto buttonCentre = [&] {
        const CanvasRect b = *canvas->nodes().closeButtonRect();
        const CanvasRect w = canvas->drawnRect(CanvasNodeItem{CanvasNodeItem::Kind::siteNode, card, {},
                                                              {b.x + 0.85 * b.width, b.y + b.height / 2}, {0, 0}});
        return Point{w.x, w.y};
    };
    const int repeated = framesRepeated();
    ASSERT_TRUE(frameAfter([&] { canvas->nodes().setHover(card); }));
    ASSERT_TRUE(canvas->nodes().closeButtonRect());
    EXPECT_EQ(framesRepeated(), repeated + 1);
    const Point at = buttonCentre();
    const Shot hovered = screenshot("canvas-hover-in-pan");
    EXPECT_TRUE(near(hovered.at(at.x, at.y), RgbaColor::rgb(1, 1, 1), 1)) << at.x << "," << at.y;
    ASSERT_TRUE(frameAfter([&] { canvas->nodes().setHover(std::nullopt); }));
    const Shot left = screenshot("canvas-hover-left-in-pan");
    EXPECT_NE(left.at(at.x, at.y), hovered.at(at.x, at.y));
    state.dragEnded();
}

// A topic that comes while a pan holds shows where the map puts it.
TEST_F(MindmapCanvasView, ATopicAddedWhileAPanHoldsShows) {
    topics.push_back(addTopic("alpha", 0.4, 0, 3));
    topics.push_back(addTopic("beta", 2.2, 3, 2));
    drawWithCairo();
    show();
    auto& state = canvas->state();
    ASSERT_TRUE(runUntil([&] { return !state.isAnimatingAnything(); }));
    ASSERT_TRUE(frameAfter([&] { state.dragChanged({30, 10}); }));
    ASSERT_TRUE(frameAfter([&] { state.dragChanged({60, 20}); }));
    ASSERT_TRUE(frameAfter([&] { state.dragChanged({60, 20}); }));
    topics.push_back(addTopic("gamma", 4.1, 6, 2));
    ASSERT_TRUE(runUntil([&] { return canvas->drawnRect(topics.back()) && !state.isAnimatingAnything(); }));
    ASSERT_TRUE(frameAfter([&] { state.dragChanged({70, 25}); }));
    EXPECT_TRUE(state.isGesturing());
    const Shot shot = screenshot("canvas-topic-added-in-pan");
    const auto palette = colors(ColorPalette::defaultPalette);
    for (const Branch& b : graph->branches()) {
        const auto rect = canvas->drawnRect(b.id);
        ASSERT_TRUE(rect) << b.name;
        EXPECT_TRUE(near(shot.at(rect->x + 6, rect->y + rect->height / 2), b.color(palette), graph->opacityForBranch(b)))
            << b.name;
    }
    state.dragEnded();
}

TEST_F(MindmapCanvasView, DrawsTopicBoxesWhereTheCompactLayoutPutsThem) {
    topics.push_back(addTopic("alpha", 0.4, 0, 3));
    topics.push_back(addTopic("beta", 2.2, 3, 2));
    topics.push_back(addTopic("gamma", 4.1, 6, 1));
    show();

    // The layout computed independently for the canvas size.
    TopicTupleList list;
    for (const auto& b : graph->branches()) list.addLive(b);
    const Size size{static_cast<double>(canvas->get_width()), static_cast<double>(canvas->get_height())};
    const auto layout = LayoutCompact::computeGlobalPositions(list.tuples(), size, MindmapLayoutType::compact,
                                                              canvas->state().topicScales());

    const Shot shot = screenshot("canvas-compact");
    const auto palette = colors(ColorPalette::defaultPalette);
    for (const auto& b : graph->branches()) {
        const auto rect = canvas->drawnRect(b.id);
        ASSERT_TRUE(rect) << b.name;
        const Point expected = layout.topicBoxPositions.at(b.id);
        EXPECT_NEAR(rect->x + rect->width / 2, expected.x, 0.5) << b.name;
        EXPECT_NEAR(rect->y + rect->height / 2, expected.y, 0.5) << b.name;
        EXPECT_NEAR(rect->width, 140, 0.5);
        // The box is painted in the topic's colour where the layout puts it (left
        // inner edge, away from the label).
        EXPECT_TRUE(near(shot.at(rect->x + 6, rect->y + rect->height / 2), b.color(palette), graph->opacityForBranch(b)))
            << b.name << " " << shot.at(rect->x + 6, rect->y + rect->height / 2)[2] << " "
            << shot.at(rect->x + 6, rect->y + rect->height / 2)[1] << " " << shot.at(rect->x + 6, rect->y + rect->height / 2)[0]
            << " want " << b.color(palette).red * 255 << " " << b.color(palette).green * 255 << " "
            << b.color(palette).blue * 255;
        for (const auto& s : b.siteNodes) EXPECT_TRUE(canvas->drawnRect(s.id)) << b.name;
    }
    // The Begin button stands at the centre.
    const CanvasRect begin = canvas->beginRect();
    EXPECT_NEAR(begin.x + begin.width / 2, size.width / 2, 0.5);
    EXPECT_NEAR(begin.y + begin.height / 2, size.height / 2, 0.5);
}

TEST_F(MindmapCanvasView, ThePapersDotsAreTheDotsDrawnOneByOne) {
    topics.push_back(addTopic("alpha", 0.4, 0, 1));
    show();
    const Shot shot = screenshot("canvas-paper");
    ASSERT_GT(shot.width, 300);
    // The paper as the canvas first drew it: every cell's dots in their place, over the paper colour.
    // A corner far from the one topic and the Begin button holds nothing else.
    const int side = 240;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0.957, 0.945, 0.918, 1);
    cairo_paint(cr);
    MindmapCanvas::drawPaperDots(cr, 0, side / 8 + 1, 0, side / 8 + 1);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* want = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* bare = want + 3 * stride + 4 * 4;  // (4, 3): no dot reaches it
    int worst = 0, dotted = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const auto got = shot.at(x, y);
            const unsigned char* w = want + y * stride + x * 4;  // B, G, R, A as the shot
            for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(got[k] - w[k]));
            dotted += w[0] != bare[0];  // pixels a dot touches
        }
    cairo_surface_destroy(surface);
    EXPECT_GT(dotted, side * side / 20);
    EXPECT_LE(worst, 2);  // the renderer's rounding
}

TEST_F(MindmapCanvasView, ControlsZoomResetAndTheMapMenuWork) {
    topics.push_back(addTopic("alpha", 0.4, 0, 2));
    show();
    auto& state = canvas->state();
    const auto before = *canvas->drawnRect(topics.front());

    g_signal_emit_by_name(canvas->zoomInButton().gobj(), "clicked");
    EXPECT_NEAR(state.scale(), 1.3, 1e-9);
    ASSERT_TRUE(runUntil([&] { return std::abs(canvas->drawnRect(topics.front())->width - 182) < 0.5; }));
    g_signal_emit_by_name(canvas->zoomOutButton().gobj(), "clicked");
    EXPECT_NEAR(state.scale(), 1.0, 1e-9);
    // Zoomed out with the wheel, once the render settles the connector from the topic
    // box to its card still runs between the two boxes.
    for (int i = 0; i < 4; ++i) state.handleScrollWheelZoom({-3, false, false});
    ASSERT_TRUE(runUntil([&] { return !state.isGesturing(); }));
    ASSERT_TRUE(runUntil([&] { return std::abs(canvas->drawnRect(topics.front())->width - 140 * state.scale()) < 0.5; }));
    {
        const Shot shot = screenshot("canvas-zoomed-out");
        const Uuid site = graph->branches().front().siteNodes.front().id;
        const CanvasRect box = *canvas->drawnRect(topics.front()), card = *canvas->drawnRect(site);
        const Point from{box.x + box.width / 2, box.y + box.height / 2}, to{card.x + card.width / 2, card.y + card.height / 2};
        // The point of the segment halfway between the two boxes' edges.
        double lo = 0, hi = 1;
        auto inside = [](const CanvasRect& r, Point p) { return r.contains(p); };
        auto at = [&](double t) { return Point{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}; };
        while (lo < 1 && inside(box, at(lo))) lo += 0.01;
        while (hi > 0 && inside(card, at(hi))) hi -= 0.01;
        // Connectors are gently bent ribbons: the point halfway along the ribbon's centre line.
        const Point mid = BranchRibbon::centreLine({from, to, 1, 1, stableSeed(site), false, 1, std::nullopt}, (lo + hi) / 2);
        const auto pixel = shot.at(mid.x, mid.y);
        const RgbaColor blue = graph->branches().front().color(colors(ColorPalette::defaultPalette));
        EXPECT_GT(pixel[0], pixel[2] + 20) << "connector colour expected (blue), got " << pixel[2] << "," << pixel[1]
                                          << "," << pixel[0] << " want towards " << blue.red;
    }
    state.resetView(1.0, 0.2);
    ASSERT_TRUE(runUntil([&] { return !state.isAnimating(); }));

    state.dragChanged({150, 40});
    state.dragEnded();
    ASSERT_TRUE(runUntil([&] { return std::abs(canvas->drawnRect(topics.front())->x - before.x - 150) < 0.5; }));
    g_signal_emit_by_name(canvas->resetButton().gobj(), "clicked");
    EXPECT_TRUE(state.isAnimating());
    ASSERT_TRUE(runUntil([&] { return !state.isAnimating(); }));
    ASSERT_TRUE(runUntil([&] { return std::abs(canvas->drawnRect(topics.front())->x - before.x) < 0.5; }));

    int searches = 0, shares = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    auto s1 = center.addObserver("TriggerSearch", [&](const auto&) { ++searches; });
    auto s2 = center.addObserver("ombrel.shareCurrentMap", [&](const auto&) { ++shares; });
    state.beginAction();
    ASSERT_TRUE(runUntil([&] { return searches == 1; }));
    EXPECT_TRUE(state.isRippleAnimating());
    screenshot("canvas-ripple");

    const CanvasRect begin = canvas->beginRect();
    canvas->openMenuAt({begin.x + begin.width / 2, begin.y + begin.height / 2});
    EXPECT_TRUE(runUntil([&] { return canvas->menu().get_visible(); }));
    screenshot("canvas-menu");
    EXPECT_TRUE(gtk_widget_activate_action(GTK_WIDGET(canvas->gobj()), "canvas.share-map", nullptr));
    EXPECT_EQ(shares, 1);
    graph->editBranch(0, [](Branch& b) { b.isHidden = false; });
    EXPECT_TRUE(gtk_widget_activate_action(GTK_WIDGET(canvas->gobj()), "canvas.hide-all", nullptr));
    EXPECT_TRUE(graph->branches().front().isHidden);
    ASSERT_TRUE(runUntil([&] { return !canvas->drawnRect(topics.front()); }));
}

TEST_F(MindmapCanvasView, EachFrameReportsItsCostAndPansDrawWithoutALayout) {
    topics.push_back(addTopic("alpha", 0.4, 0, 3));
    topics.push_back(addTopic("beta", 2.2, 3, 2));
    show();
    auto& state = canvas->state();
    // The layout of the map ran once, for the frame that drew it.
    ASSERT_TRUE(runUntil([&] { return !state.isAnimatingAnything(); }));
    const int runsAtStart = canvas->layoutEngineRuns();
    EXPECT_GE(runsAtStart, 1);
    const auto& stats = canvas->frameStatistics();
    // Two topics, their three and two cards: every node of the map is on screen.
    EXPECT_EQ(stats.lastNodesDrawn, 7u);
    EXPECT_GT(stats.lastGeometryPass.count(), 0);
    EXPECT_GE(stats.lastSnapshot, stats.lastGeometryPass);

    // Pan steps (a drag as the gesture reports it) and wheel notches: each draws a
    // frame of its own, from the positions already laid out.
    const CanvasRect before = *canvas->drawnRect(topics.front());
    auto frameAfter = [&](const char* what, const std::function<void()>& apply) {
        const auto framesBefore = stats.framesDrawn;
        apply();
        ASSERT_TRUE(runUntil([&] { return stats.framesDrawn > framesBefore; })) << what;
        EXPECT_EQ(stats.lastNodesDrawn, 7u) << what;
        EXPECT_EQ(canvas->layoutEngineRuns(), runsAtStart) << what;
    };
    frameAfter("drag 30", [&] { state.dragChanged({30, 10}); });
    frameAfter("drag 60", [&] { state.dragChanged({60, 20}); });
    frameAfter("drag ends", [&] { state.dragEnded(); });
    // The drag moved the drawing with it.
    ASSERT_TRUE(runUntil([&] { return std::abs(canvas->drawnRect(topics.front())->x - before.x - 60) < 0.5; }));
    EXPECT_NEAR(canvas->drawnRect(topics.front())->y - before.y, 20, 0.5);
    frameAfter("wheel in", [&] { state.handleScrollWheelZoom({4, false, false}); });
    frameAfter("wheel out", [&] { state.handleScrollWheelZoom({-4, false, false}); });
    // The render settles at the new scale, still from the same positions.
    ASSERT_TRUE(runUntil([&] { return !state.isGesturing(); }));
    ASSERT_TRUE(runUntil([&] { return std::abs(canvas->drawnRect(topics.front())->width - 140 * state.scale()) < 0.5; }));
    EXPECT_NE(state.scale(), 1.0);
    EXPECT_EQ(canvas->layoutEngineRuns(), runsAtStart);

    // A new topic changes the map's structure: that frame lays the map out again.
    topics.push_back(addTopic("gamma", 4.1, 6, 1));
    ASSERT_TRUE(runUntil([&] { return canvas->drawnRect(topics.back()).has_value(); }));
    EXPECT_EQ(canvas->layoutEngineRuns(), runsAtStart + 1);
    EXPECT_EQ(stats.lastNodesDrawn, 9u);
}

TEST_F(MindmapCanvasView, TopicMenuOpensTheMergePickerWhichMergesAndCloses) {
    topics.push_back(addTopic("alpha", 0.4, 0, 1));
    topics.push_back(addTopic("beta", 2.4, 1, 2));
    show();
    ASSERT_TRUE(runUntil([&] { return canvas->drawnRect(topics[1]).has_value(); }));
    const CanvasRect box = *canvas->drawnRect(topics.front());
    canvas->openMenu(canvas->state().topicMenu(topics.front()), {box.x + box.width / 2, box.y + box.height / 2});
    ASSERT_TRUE(runUntil([&] { return canvas->menu().get_visible(); }));
    screenshot("canvas-topic-menu");
    // "Merge Into..." is the first item of the second section.
    EXPECT_TRUE(gtk_widget_activate_action(GTK_WIDGET(canvas->gobj()), "canvas.item-1-0", nullptr));
    auto& picker = canvas->pickerView();
    ASSERT_TRUE(runUntil([&] { return picker.get_visible() && picker.card().get_width() > 0; }));
    screenshot("canvas-merge-picker");
    // The one row is beta, the one other live topic; clicking it merges alpha into it.
    Gtk::Button* row = nullptr;
    for (auto* w = picker.card().get_first_child(); w; w = w->get_next_sibling())
        if (auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(w)) {
            auto* viewport = scroller->get_child();
            auto* rows = viewport ? viewport->get_first_child() : nullptr;
            row = rows ? dynamic_cast<Gtk::Button*>(rows->get_first_child()) : nullptr;
        }
    ASSERT_NE(row, nullptr);
    g_signal_emit_by_name(row->gobj(), "clicked");
    EXPECT_FALSE(picker.get_visible());
    int live = 0;
    for (const Branch& b : graph->branches()) live += b.isLive() ? 1 : 0;
    EXPECT_EQ(live, 1);
    ASSERT_TRUE(runUntil([&] { return !canvas->drawnRect(topics.front()); }));

    // A click on the dimmed backdrop dismisses a picker without acting.
    canvas->state().requestMoveToSubtopic(graph->branches().back().siteNodes.front().id);
    ASSERT_TRUE(picker.get_visible());
    canvas->state().dismissPicker();
    EXPECT_FALSE(picker.get_visible());
}
TEST_F(MindmapCanvasView, TheMapMenuShowsEveryItemWithoutScrolling) {
    topics.push_back(addTopic("alpha", 0.4, 0, 1));
    show();
    canvas->openMenuAt({100, 100});
    ASSERT_TRUE(runUntil([&] { return canvas->menu().get_visible(); }));
    ASSERT_TRUE(waitForFrames());  // the menu laid out
    // The menu's scroller is as tall as its items, separators included.
    Gtk::ScrolledWindow* scroller = nullptr;
    std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& w) {
        for (auto* c = w.get_first_child(); c && !scroller; c = c->get_next_sibling()) {
            scroller = dynamic_cast<Gtk::ScrolledWindow*>(c);
            if (!scroller) find(*c);
        }
    };
    find(canvas->menu());
    ASSERT_NE(scroller, nullptr);
    ASSERT_NE(scroller->get_child(), nullptr);
    int minimum = 0, natural = 0, b1 = 0, b2 = 0;
    scroller->get_child()->measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, b1, b2);
    EXPECT_GE(scroller->get_height(), natural);
}

namespace {

/// The largest side, in device pixels, at which a renderer rasterises each Cairo node
/// under `node` (transforms and the window's scale applied), and how many there are.
struct CairoNodeReach {
    double largestSide = 0;
    int count = 0;
};
void measureCairoNodes(GskRenderNode* node, double scale, CairoNodeReach& reach) {
    if (!node) return;
    switch (gsk_render_node_get_node_type(node)) {
        case GSK_CAIRO_NODE: {
            graphene_rect_t b;
            gsk_render_node_get_bounds(node, &b);
            reach.largestSide = std::max({reach.largestSide, b.size.width * scale, b.size.height * scale});
            ++reach.count;
            return;
        }
        case GSK_CONTAINER_NODE:
            for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i)
                measureCairoNodes(gsk_container_node_get_child(node, i), scale, reach);
            return;
        case GSK_TRANSFORM_NODE: {
            float sx = 1, sy = 1, dx = 0, dy = 0;
            gsk_transform_to_affine(gsk_transform_node_get_transform(node), &sx, &sy, &dx, &dy);
            measureCairoNodes(gsk_transform_node_get_child(node), scale * std::max(std::abs(sx), std::abs(sy)), reach);
            return;
        }
        case GSK_CLIP_NODE: measureCairoNodes(gsk_clip_node_get_child(node), scale, reach); return;
        case GSK_ROUNDED_CLIP_NODE: measureCairoNodes(gsk_rounded_clip_node_get_child(node), scale, reach); return;
        case GSK_OPACITY_NODE: measureCairoNodes(gsk_opacity_node_get_child(node), scale, reach); return;
        case GSK_SHADOW_NODE: measureCairoNodes(gsk_shadow_node_get_child(node), scale, reach); return;
        case GSK_DEBUG_NODE: measureCairoNodes(gsk_debug_node_get_child(node), scale, reach); return;
        case GSK_COLOR_MATRIX_NODE: measureCairoNodes(gsk_color_matrix_node_get_child(node), scale, reach); return;
        default: return;
    }
}

}  // namespace

TEST_F(MindmapCanvasView, NoCairoNodeOfAFrameIsLargerThanTheRendererTakesAtAnyZoom) {
    // Enough topics that the layout puts some far from the centre: their trunks and
    // connectors span far more than a texture a GL renderer can take at the largest zoom.
    for (int i = 0; i < 24; ++i) topics.push_back(addTopic("t" + std::to_string(i), i * 0.26, i % 8, 4));
    show();
    auto& state = canvas->state();
    ASSERT_TRUE(runUntil([&] { return !state.isAnimatingAnything(); }));
    const double windowScale = canvas->get_native()->get_surface()->get_scale_factor();
    // What the canvas drew in its next frame, measured; whether a gesture held when it was.
    bool drawnInGesture = false;
    auto reachNow = [&] {
        GtkWidget* widget = GTK_WIDGET(canvas->gobj());
        GdkPaintable* paintable = gtk_widget_paintable_new(widget);
        GskRenderNode* node = nullptr;
        // The widget's render node exists once a frame has been drawn since its last change.
        runUntil([&] {
            GtkSnapshot* snap = gtk_snapshot_new();
            gdk_paintable_snapshot(paintable, snap, gtk_widget_get_width(widget), gtk_widget_get_height(widget));
            node = gtk_snapshot_free_to_node(snap);
            return node != nullptr;
        });
        // A change asks for a redraw and drops the widget's last render node, and a gesture's
        // end is such a change: a node found while the gesture holds was drawn within it.
        drawnInGesture = state.isGesturing();
        CairoNodeReach reach;
        measureCairoNodes(node, windowScale, reach);
        if (node) gsk_render_node_unref(node);
        g_object_unref(paintable);
        return reach;
    };
    auto settled = [&] { return runUntil([&] { return !state.isAnimatingAnything(); }); };
    struct Step {
        const char* what;
        std::function<void()> apply;
    };
    const Step steps[] = {
        {"the map as shown", [] {}},
        {"zoomed in to the largest scale",
         [&] {
             for (int i = 0; i < 20; ++i) state.zoomIn(), settled();
         }},
        {"panned there",
         [&] {
             state.dragChanged({-700, 500});
             state.dragEnded();
             settled();
         }},
        {"zoomed out to the smallest scale",
         [&] {
             for (int i = 0; i < 30; ++i) state.zoomOut(), settled();
         }},
        // Wheel notches magnify the render frozen at the smallest scale up to the largest.
        {"a frozen render wheeled in",
         [&] {
             for (int i = 0; i < 40; ++i) state.handleScrollWheelZoom({4, false, false});
         }},
    };
    double scales[5] = {};
    const std::size_t wheeledIn = std::size(steps) - 1;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        steps[i].apply();
        scales[i] = state.scale();
        CairoNodeReach reach = reachNow();
        // The wheel's gesture settles a moment after its last notch, and on a loaded machine
        // the next frame can come later than that. Until a frame is drawn within the
        // gesture, the map is wheeled out to the smallest scale, settled, and wheeled in again.
        const double giveUp = scheduler.monotonicNow() + waitSeconds;
        while (i == wheeledIn && !drawnInGesture && scheduler.monotonicNow() < giveUp) {
            ASSERT_TRUE(runUntil([&] { return !state.isGesturing(); }));
            for (int n = 0; n < 40; ++n) state.handleScrollWheelZoom({-4, false, false});
            ASSERT_TRUE(runUntil([&] { return !state.isGesturing(); }));
            ASSERT_NEAR(state.scale(), MindmapCanvasState::kSmallestScale, 1e-9);
            steps[i].apply();
            scales[i] = state.scale();
            reach = reachNow();
        }
        if (i == wheeledIn) {
            ASSERT_TRUE(drawnInGesture) << "no frame was drawn within a wheel gesture";
        }
        EXPECT_GT(reach.count, 0) << steps[i].what;
        EXPECT_LE(reach.largestSide, views::NodePainter::kLargestPieceSide) << steps[i].what;
    }
    EXPECT_NEAR(scales[1], MindmapCanvasState::kLargestScale, 1e-9);
    EXPECT_NEAR(scales[3], MindmapCanvasState::kSmallestScale, 1e-9);
    EXPECT_NEAR(scales[4], MindmapCanvasState::kLargestScale, 1e-9);
}

// The subtopic's "Merge Into..." and the site node's "Move to Subtopic..." open their
// pickers over the dimmed map; a click on a row acts and closes the picker.
TEST_F(MindmapCanvasView, SubtopicAndSiteNodeMenusOpenPickersThatMergeAndMove) {
    topics.push_back(addTopic("alpha", 0.4, 0, 3));
    show();
    const Uuid topic = topics.front();
    const auto nodes = graph->branches().front().siteNodes;
    const auto reading = graph->makeSubtopic(nodes[0].id, topic, "Reading");
    const auto cooking = graph->makeSubtopic(nodes[1].id, topic, "Cooking");
    ASSERT_TRUE(reading && cooking);
    auto& picker = canvas->pickerView();
    const auto choose = [&](const CanvasMenu& menu, const char* action) {
        canvas->openMenu(menu, {100, 100});
        ASSERT_TRUE(runUntil([&] { return canvas->menu().get_visible(); }));
        EXPECT_TRUE(gtk_widget_activate_action(GTK_WIDGET(canvas->gobj()), action, nullptr));
        ASSERT_TRUE(runUntil([&] { return picker.get_visible() && picker.card().get_width() > 0; }));
    };

    // "Merge Into..." is the first item of the subtopic menu's second section.
    choose(canvas->state().subtopicMenu(reading->id, topic), "canvas.item-1-0");
    screenshot("canvas-merge-subtopic-picker");
    EXPECT_EQ(picker.listedNames(), std::vector<std::string>{"Cooking"}) << "the one live sibling";
    ASSERT_TRUE(picker.clickRow("Cooking"));
    EXPECT_FALSE(picker.get_visible());
    const Branch& merged = graph->branches().front();
    for (const auto& s : merged.subtopics)
        if (s.id == reading->id) {
            EXPECT_TRUE(s.deletedAt);
        }
    int inCooking = 0;
    for (const auto& n : merged.siteNodes) inCooking += !n.deletedAt && n.subtopicId == cooking->id ? 1 : 0;
    EXPECT_EQ(inCooking, 2);

    // The loose node's menu: "Move to Subtopic..." lists the live subtopics and moves.
    choose(canvas->state().siteNodeMenu(nodes[2].id), "canvas.item-0-0");
    screenshot("canvas-move-to-subtopic-picker");
    EXPECT_EQ(picker.listedNames(), std::vector<std::string>{"Cooking"});
    ASSERT_TRUE(picker.clickRow("Cooking"));
    EXPECT_FALSE(picker.get_visible());
    inCooking = 0;
    for (const auto& n : graph->branches().front().siteNodes)
        inCooking += !n.deletedAt && n.subtopicId == cooking->id ? 1 : 0;
    EXPECT_EQ(inCooking, 3);
}

// The merge picker heads its list with the topics that share the source's words, under
// "Suggested"; a search lists every match as an ordinary row.
TEST_F(MindmapCanvasView, TheMergePickerSuggestsTopicsThatShareTheSourcesWords) {
    topics.push_back(addTopic("garden", 0.4, 0, 1));
    topics.push_back(addTopic("cooking", 2.4, 1, 1));
    topics.push_back(addTopic("garden-tools", 4.4, 2, 2));
    show();
    auto& picker = canvas->pickerView();
    canvas->state().requestMergeTopic(topics.front());
    ASSERT_TRUE(runUntil([&] { return picker.get_visible() && picker.card().get_width() > 0; }));
    screenshot("canvas-merge-picker-suggested");
    EXPECT_EQ(picker.listedNames(), (std::vector<std::string>{"Suggested", "garden-tools", "All Topics", "cooking"}));
    picker.searchEntry().set_text("COOK");
    ASSERT_TRUE(runUntil([&] { return picker.listedNames() == std::vector<std::string>{"cooking"}; }));
    picker.searchEntry().set_text("");
    ASSERT_TRUE(runUntil([&] { return picker.listedNames().size() == 4; })) << "the suggestions come back";
    ASSERT_TRUE(picker.clickRow("garden-tools"));
    EXPECT_FALSE(picker.get_visible());
    EXPECT_FALSE(graph->branches().front().isLive());
}
