/*
 * Exercises the mindmap canvas state over a real graph, with a manual clock in place of real time.
 * Zoom, pan, wheel and pinch input change a scale and an offset, while a gesture freezes the scale
 * the nodes are laid out at and magnifies that render instead. Geometry passes turn the graph into
 * drawable items, record where topics and pages lie, and can start a camera move towards a new
 * topic. The tests therefore run a pass before they read positions, and advance the clock to let
 * freezes, camera moves and ripples end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Models/MindmapGraphFixture.h"
#include "ViewModels/Canvas/MindmapCanvasState.h"

using namespace ombrel;

namespace {

// Builds the state on a 1000 by 800 canvas, so the view centre is (500, 400) unless a test resizes
// it. The state is built on the graph, the scheduler and the position source, and is released
// before the base fixture tears down.
class CanvasStateTest : public test::GraphTest {
public:
    void SetUp() override {
        GraphTest::SetUp();
        graph = &makeGraph();
        source = std::make_unique<CanvasPositionSource>(cache, nullptr);
        state = std::make_unique<MindmapCanvasState>(*graph, scheduler, *source);
        state->setCanvasSize({1000, 800});
    }
    void TearDown() override {
        state.reset();
        GraphTest::TearDown();
    }
    // Draining the scheduler after the move also runs work that the expired timers queued.
    void advance(double seconds) {
        scheduler.advance(seconds);
        scheduler.runUntilIdle();
    }
    MindmapGraph* graph = nullptr;
    PositionCache cache;
    std::unique_ptr<CanvasPositionSource> source;
    std::unique_ptr<MindmapCanvasState> state;
};

}  // namespace

TEST_F(CanvasStateTest, ZoomIsClampedAndKeepsItsAnchor) {
    struct Case {
        double requested;
        double scale;
    };
    // The first two requests fall outside the range 0.2 to 5.0 and land on its ends; the third
    // passes unchanged.
    for (const Case c : {Case{0.1, 0.2}, Case{9, 5.0}, Case{1.3, 1.3}}) {
        state->setZoomScale(c.requested, ZoomAnchor::visualCentre, false);
        EXPECT_DOUBLE_EQ(state->scale(), c.scale);
    }
    state->setZoomScale(9, ZoomAnchor::visualCentre, false);
    const Size at5 = state->offset();
    // Asking for more zoom at the limit must not shift the view, so the offset has to follow the
    // clamped scale and not the requested 9.
    state->setZoomScale(9, ZoomAnchor::visualCentre, false);
    EXPECT_EQ(state->offset(), at5);

    // The view centre stays put: offsets scale with the zoom.
    state->setZoomScale(1.0, ZoomAnchor::visualCentre, false);
    state->dragChanged({100, -50});
    state->dragEnded();
    state->setZoomScale(2.0, ZoomAnchor::visualCentre, false);
    EXPECT_NEAR(state->offset().width, 200, 1e-9);
    EXPECT_NEAR(state->offset().height, -100, 1e-9);

    // A pointer anchor keeps the point under the pointer in place.
    state->setZoomScale(1.0, ZoomAnchor::visualCentre, false);
    state->dragChanged({-200, 100});
    state->dragEnded();
    state->setPointer(Point{700, 400});
    const Size before = state->offset();
    state->setZoomScale(1.2, ZoomAnchor::pointer, false);
    // Turns the pointer's x of 700 back into a map coordinate, with 500 as the fixed centre. For
    // example, an offset of -100 at scale 1.0 gives 300 / 1.0 + 500 = 800; keeping 800 there at
    // scale 1.2 takes an offset of -160, since 360 / 1.2 + 500 = 800.
    const auto world = [&](Size o, double s) { return (700 - 500 - o.width) / s + 500; };
    EXPECT_NEAR(world(state->offset(), 1.2), world(before, 1.0), 1e-9);
}

TEST_F(CanvasStateTest, PanningKeepsSomeContentOnScreen) {
    // An empty map confines the offset to half the canvas each way.
    state->dragChanged({5000, -5000});
    // The limit already applies while the drag is running, before dragEnded: half of 1000 across
    // and half of 800 down.
    EXPECT_EQ(state->offset(), (Size{500, -400}));
    state->dragEnded();
    EXPECT_EQ(state->clampPan({-9999, 9999}, 1.0), (Size{-500, 400}));
}

TEST_F(CanvasStateTest, WheelStepsZoomBoundedAndSettle) {
    struct Case {
        double delta;
        double factor;
    };
    // The first two rows amount to 3% per unit of delta, so 2 gives 1.06. A delta of 0.005 is
    // ignored, as the same rule would give 1.00015, well outside the tolerance. A huge negative
    // delta stops at halving the scale, where the plain rule would go below zero.
    for (const Case c : {Case{2, 1.06}, Case{-2, 0.94}, Case{0.005, 1.0}, Case{-1000, 0.5}}) {
        state->setZoomScale(1.0, ZoomAnchor::visualCentre, false);
        // Lets the freeze left by the previous row's step run out before the next step.
        advance(2);
        state->handleScrollWheelZoom({c.delta, false, false});
        EXPECT_NEAR(state->scale(), c.factor, 1e-9) << c.delta;
    }
    // A plain wheel releases the frozen render 0.3 s after the last step.
    state->handleScrollWheelZoom({1, false, false});
    EXPECT_TRUE(state->isGesturing());
    // The advances of 0.29 s and 0.02 s fall on either side of the 0.3 s release.
    advance(0.29);
    EXPECT_TRUE(state->isGesturing());
    advance(0.02);
    EXPECT_FALSE(state->isGesturing());
    // A trackpad gesture still running keeps it frozen for 1.5 s.
    state->handleScrollWheelZoom({1, true, false});
    advance(1.0);
    EXPECT_TRUE(state->isGesturing());
    // The closing event shortens the wait to 0.3 s. Release is seen 1.31 s after the first event,
    // before its 1.5 s would have run out, so it is the end of the gesture that caused it.
    state->handleScrollWheelZoom({0.0, true, true});
    advance(0.31);
    EXPECT_FALSE(state->isGesturing());
    // While a modal is up the wheel does nothing.
    state->setModalVisible(true);
    const double s = state->scale();
    state->handleScrollWheelZoom({5, false, false});
    EXPECT_EQ(state->scale(), s);
}

TEST_F(CanvasStateTest, GestureFreezeTransformAndTimers) {
    // The first pinch event starts the freeze at scale 1.0, which later events are measured
    // against.
    state->pinchChanged(1.0);
    EXPECT_TRUE(state->isGesturing());
    state->setPointer(std::nullopt);
    state->pinchChanged(2.0);
    // The live scale over the frozen one: 2.0 / 1.0. The container is magnified by this while the
    // nodes keep their layout.
    EXPECT_DOUBLE_EQ(state->containerScaleRatio(), 2.0);
    EXPECT_EQ(state->renderScale(), 1.0);  // nodes stay laid out at the frozen scale
    // The 125 steps last 2 s, longer than the 1.5 s hold of a trackpad step, so the events have to
    // keep renewing the freeze.
    for (int i = 0; i < 125; ++i) {  // a 2 s pinch with events every 16 ms
        advance(0.016);
        state->pinchChanged(2.0);
    }
    EXPECT_TRUE(state->isGesturing());
    state->pinchEnded();
    advance(0.29);
    EXPECT_TRUE(state->isGesturing());
    advance(0.02);
    EXPECT_FALSE(state->isGesturing());
    EXPECT_EQ(state->containerScaleRatio(), 1.0);

    // A drag held still stays frozen; releasing it unfreezes at once.
    state->dragChanged({10, 0});
    // Unlike a wheel step, a held drag sends no further events, so no timeout may end its freeze.
    advance(5);
    EXPECT_TRUE(state->isGesturing());
    state->dragEnded();
    EXPECT_FALSE(state->isGesturing());
    state->endGestureFreeze();  // ending twice only advances the token
    EXPECT_FALSE(state->isGesturing());
}

TEST_F(CanvasStateTest, CullRectangleAtRestAndDuringAFreeze) {
    // The edges lie on multiples of 256, so the margins around the canvas differ: 512 on the left
    // and top, 536 on the right (1536 - 1000) and 480 at the bottom (1280 - 800).
    EXPECT_EQ(state->computeCullRect({1000, 800}), (CanvasRect{-512, -512, 2048, 1792}));
    state->pinchChanged(1.0);
    state->pinchChanged(2.0);
    // At twice the frozen scale the canvas shows half as much of the frozen render each way, so
    // the rectangle shrinks, again to multiples of 256.
    EXPECT_EQ(state->computeCullRect({1000, 800}), (CanvasRect{-256, -256, 1536, 1280}));
    state->pinchChanged(1.0);  // a later frame only grows it
    const auto later = state->computeCullRect({1000, 800});
    // The bounds are the edges of the previous rectangle: -256, and -256 + 1536 = 1280. Zooming
    // back out within one freeze may extend past them but not fall inside.
    EXPECT_LE(later->minX(), -256);
    EXPECT_GE(later->maxX(), 1280);
}

TEST_F(CanvasStateTest, ResetAnimatesOnTheClockAndIgnoresGesturesMeanwhile) {
    state->setZoomScale(1.03, ZoomAnchor::visualCentre, false);
    state->dragChanged({10, 10});
    state->dragEnded();
    // A scale of 1.03 and an offset of 10 points each way are within the tolerance, so no camera
    // move starts.
    state->resetView(1.0, 1.0);
    EXPECT_FALSE(state->isAnimating());  // close enough already

    state->setZoomScale(2.0, ZoomAnchor::visualCentre, false);
    state->resetView(1.0, 1.0);
    EXPECT_TRUE(state->isAnimating());
    advance(0.5);
    // Half of the one-second move has passed, yet scale() still reads 2.0 below; the target scale
    // and offset are in place once the move is over.
    EXPECT_NEAR(state->animationProgress(), 0.5, 1e-9);
    state->zoomIn();
    EXPECT_DOUBLE_EQ(state->scale(), 2.0);  // refused while the camera moves
    advance(0.5);
    EXPECT_FALSE(state->isAnimating());
    EXPECT_DOUBLE_EQ(state->scale(), 1.0);
    EXPECT_EQ(state->offset(), (Size{0, 0}));
    // With the move finished, nodes are laid out at the new scale and no magnification is left
    // over.
    EXPECT_EQ(state->containerScaleRatio(), 1.0);
}

TEST_F(CanvasStateTest, ScrollToTopicAimsAtWhereTheLayoutDrawsItsBox) {
    state->setCanvasSize({1200, 800});
    const Uuid id = addBranch(*graph, "Alone", {}, 1, 2.0);
    // Fills lastGlobalPositions; without the pass, the lookup of the box by its id would find
    // nothing.
    state->geometryPass();
    const Branch& b = graph->branches().front();
    const Point layoutBox = state->renderPositions().lastGlobalPositions().topicBoxPositions.at(id);
    EXPECT_EQ(state->topicBoxWorldPoint(b), layoutBox);
    state->scrollToBranch(id);
    ASSERT_TRUE(state->isAnimating());
    advance(0.8);
    EXPECT_DOUBLE_EQ(state->scale(), 1.5);
    // Zoom works about the canvas centre (600, 400), so centring the box takes its distance from
    // there times the new scale. A box at x = 700, for instance, needs (600 - 700) * 1.5 = -150.
    EXPECT_NEAR(state->offset().width, (600 - layoutBox.x) * 1.5, 1e-9);
    EXPECT_NEAR(state->offset().height, (400 - layoutBox.y) * 1.5, 1e-9);
    state->scrollToBranch(id);  // already there
    EXPECT_FALSE(state->isAnimating());
}

TEST_F(CanvasStateTest, NewTopicsScrollToTheLatestTopicOfTheMapOnShow) {
    state->setCanvasSize({600, 600});
    std::vector<SiteNode> nodes;
    for (int i = 0; i < 6; ++i) nodes.push_back(node("https://site" + std::to_string(i) + ".example/"));
    addBranch(*graph, "Mine", nodes, 1, 1.0);
    // No scroll is requested here: the pass itself notices the new topic and starts the camera
    // move asserted below.
    state->geometryPass();
    const Uuid last = graph->branches().front().siteNodes.back().id;
    // Looked up by the id of the site node, not of one of its pages. The target is the topic's
    // last node and not its box.
    const Point p = state->renderPositions().lastGlobalPositions().pagePositions.at(last);
    // Guards the setup: the target must lie well away from the centre for the move to be worth
    // testing.
    ASSERT_GT(std::hypot(p.x - 300, p.y - 300), 240);
    ASSERT_TRUE(state->isAnimating());
    advance(1);
    // The factor is the scale of the view after the move. A node at x = 600 would give (300 - 600)
    // * 0.6 = -180.
    EXPECT_NEAR(state->offset().width, (300 - p.x) * 0.6, 1e-9);
    EXPECT_NEAR(state->offset().height, (300 - p.y) * 0.6, 1e-9);
    // A newer topic of another map must not steer the view.
    const Size aimed = state->offset();
    // On map 2 and later in time (3.0 against 1.0), so choosing the newest topic across all maps
    // would move the view.
    addBranch(*graph, "Elsewhere", {node("https://other.example/")}, 2, 3.0);
    state->geometryPass();
    advance(1);
    EXPECT_EQ(state->offset(), aimed);
    // With a page on show, new topics do not move the view.
    state->setCurrentPageId(last);
    // The latest topic, and on the map on show, so the open page is what holds the view still.
    addBranch(*graph, "Later", {node("https://later.example/")}, 1, 5.0);
    state->geometryPass();
    EXPECT_FALSE(state->isAnimating());
}

TEST_F(CanvasStateTest, BeginTapsRippleOnceAtATime) {
    int clicks = 0;
    state->onBeginClick = [&] { ++clicks; };
    state->beginAction();
    EXPECT_TRUE(state->isBeginPressed());
    // The press shows at once, while the click callback arrives on the clock, within 0.1 s.
    advance(0.1);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(state->isRippleAnimating());
    advance(0.5);
    // Comes 0.6 s after the first tap, with the ripple still running; the count stays at 1.
    state->beginAction();  // ignored while the ripple runs
    advance(0.1);
    EXPECT_EQ(clicks, 1);
    state->beginTriggered();  // the window's request still begins
    advance(0.1);
    EXPECT_EQ(clicks, 2);
    // Lets the second ripple run out, after which an ordinary tap counts again.
    advance(1.0);
    EXPECT_FALSE(state->isRippleAnimating());
    EXPECT_NEAR(state->ripple().opacity, 0.0, 1e-9);
    state->beginAction();
    advance(0.1);
    EXPECT_EQ(clicks, 3);

    state->setNewTopicProbing(true);
    // The reverse ripple is still visible at 0.8 s and gone by 1.1 s.
    advance(0.8);
    EXPECT_NEAR(state->reverseRipple().opacity, 0.8, 1e-9);
    advance(0.3);
    EXPECT_NEAR(state->reverseRipple().opacity, 0.0, 1e-9);
    advance(0.5);
    // By now 1.7 s have passed since the third tap, so its ripple is over as well. Probing is
    // still set, and must not keep the canvas animating by itself.
    EXPECT_FALSE(state->isAnimatingAnything());  // an idle canvas stops ticking
}

TEST_F(CanvasStateTest, OverlayCandidatesOfferOnlyLiveTargets) {
    const Uuid source = addBranch(*graph, "Source", {node("https://a.example/")});
    const Uuid open = addBranch(*graph, "Open");
    const Uuid closed = addBranch(*graph, "Closed");
    addBranch(*graph, "Other map", {}, 2);
    graph->closeBranch(closed);
    std::vector<Uuid> ids;
    // Of the four topics, the source itself, the closed one and the one on map 2 are left out.
    for (const auto& b : state->mergeCandidates(source)) ids.push_back(b.id);
    EXPECT_EQ(ids, std::vector<Uuid>{open});

    const Uuid siteId = graph->branches().front().siteNodes.front().id;
    graph->editBranch(0, [&](Branch& b) {
        Subtopic live("Live"), gone("Gone");
        // A deletion date is enough to drop a subtopic from the targets, though it stays in the
        // branch.
        gone.deletedAt = Date::fromUnixSeconds(1);
        b.subtopics = {live, gone};
    });
    const auto targets = state->moveTargets(siteId);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].name, "Live");
}

TEST_F(CanvasStateTest, NodesBeyondTheCullRectangleAndItsMarginAreNotDrawn) {
    for (int t = 0; t < 24; ++t) {
        std::vector<SiteNode> nodes;
        for (int i = 0; i < 4; ++i) nodes.push_back(node("https://t" + std::to_string(t) + "s" + std::to_string(i) + ".example/"));
        addBranch(*graph, "Topic " + std::to_string(t), nodes, 1, t * 0.26);
    }
    const CanvasFrame atRest = state->geometryPass();
    // Each topic yields a box and four nodes, 120 items in all, so more than 96 must be drawn.
    EXPECT_GT(atRest.items.size(), 24u * 4u);  // most of the map is near the viewport
    // A 5× pinch draws the frozen render magnified: only its middle can show.
    advance(1);
    state->pinchChanged(1.0);
    state->pinchChanged(5.0);
    const CanvasFrame zoomed = state->geometryPass();
    ASSERT_TRUE(zoomed.cullRect);
    EXPECT_LT(zoomed.items.size(), atRest.items.size() / 2);
    // The margin is scaled by the frozen render scale to match the rectangle's units.
    const double margin = ViewportCulling::kCodeMargin * zoomed.renderScale;
    const Size ro = zoomed.renderOffset;  // items are in node space, the rectangle in canvas points
    for (auto item : zoomed.items) {
        item.center = {item.center.x + ro.width, item.center.y + ro.height};
        if (item.parentCenter) item.parentCenter = Point{item.parentCenter->x + ro.width, item.parentCenter->y + ro.height};
        const bool near = item.center.x >= zoomed.cullRect->minX() - margin && item.center.x <= zoomed.cullRect->maxX() + margin &&
                          item.center.y >= zoomed.cullRect->minY() - margin && item.center.y <= zoomed.cullRect->maxY() + margin;
        // An item whose centre lies outside may still be needed, because the line to its parent
        // can cross the rectangle.
        const bool connectorShows = item.parentCenter &&
                                    ViewportCulling::isSegmentVisible(*item.parentCenter, item.center, zoomed.cullRect);
        EXPECT_TRUE(near || connectorShows) << item.center.x << "," << item.center.y << " rect " << zoomed.cullRect->x
                                            << "," << zoomed.cullRect->y << " " << zoomed.cullRect->width << "x"
                                            << zoomed.cullRect->height << " kind " << int(item.kind);
    }
}

TEST_F(CanvasStateTest, EveryLayoutDrawsEveryTopicAndRadialStacksBoxesOverTrees) {
    for (int t = 0; t < 3; ++t)
        addBranch(*graph, "Topic " + std::to_string(t),
                  {node("https://a" + std::to_string(t) + ".example/"), node("https://b" + std::to_string(t) + ".example/")},
                  1, t * 2.0);
    // One state goes through all four layouts, with overlapping last, so it meets the geometry the
    // earlier ones left behind.
    for (const auto layout : {MindmapLayoutType::compact, MindmapLayoutType::radial, MindmapLayoutType::constellations,
                              MindmapLayoutType::overlapping}) {
        CanvasSettings settings;
        settings.layoutType = layout;
        state->setSettings(settings);
        const CanvasFrame frame = state->geometryPass();
        int boxes = 0;
        // Reads the stacking from the order of the items: a node that follows any box means boxes
        // and trees are interleaved, while radial puts every box after the last node.
        bool boxSeen = false, treeAfterBox = false;
        for (const auto& item : frame.items) {
            const bool box = item.kind == CanvasNodeItem::Kind::topicBox;
            boxes += box;
            if (box) boxSeen = true;
            else if (boxSeen) treeAfterBox = true;
        }
        EXPECT_EQ(boxes, 3) << mindmapLayoutTypeRaw(layout);
        // Three topics of one box and two nodes each.
        EXPECT_EQ(frame.items.size(), 9u) << mindmapLayoutTypeRaw(layout);
        if (layout == MindmapLayoutType::radial) EXPECT_FALSE(treeAfterBox);
        else EXPECT_TRUE(treeAfterBox) << "each topic drawn in one piece";
        // Only an engine layout is remembered as the map's geometry.
        EXPECT_EQ(state->renderPositions().lastGlobalPositions().empty(), layout == MindmapLayoutType::overlapping);
    }
}
