#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "App/Canvas/CanvasPositionSource.h"
#include "App/Canvas/MindmapCanvasState.h"
#include "App/Canvas/PositionAnimation.h"
#include "Models/Layouts/ViewportCulling.h"
#include "Models/MindmapGraphFixture.h"

using namespace ombrel;

namespace {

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
    /// Background layouts wait in `queued` until the test runs them.
    void queueBackgroundLayouts(std::size_t minimumNodes) {
        source->setBackgroundRunner(
            [this](std::function<GlobalPositions()> job, std::function<void(GlobalPositions)> done) {
                queued.push_back([job, done] { done(job()); });
            },
            minimumNodes);
    }
    std::vector<std::function<void()>> queued;
    /// Where a world point is drawn this instant (the render transform, then the move's).
    Point drawnAt(Point q) const {
        const Point centre{state->canvasSize().width / 2, state->canvasSize().height / 2};
        const double rs = state->renderScale(), k = state->containerScaleRatio();
        const Size ro = state->renderOffset(), co = state->containerOffset();
        const Point n{centre.x + (q.x - centre.x) * rs + ro.width, centre.y + (q.y - centre.y) * rs + ro.height};
        return Point{centre.x + (n.x - centre.x) * k + co.width, centre.y + (n.y - centre.y) * k + co.height};
    }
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
    for (const Case c : {Case{0.1, 0.2}, Case{9, 5.0}, Case{1.3, 1.3}}) {
        state->setZoomScale(c.requested, ZoomAnchor::visualCentre, false);
        EXPECT_DOUBLE_EQ(state->scale(), c.scale);
    }
    state->setZoomScale(9, ZoomAnchor::visualCentre, false);
    const Size at5 = state->offset();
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
    const auto world = [&](Size o, double s) { return (700 - 500 - o.width) / s + 500; };
    EXPECT_NEAR(world(state->offset(), 1.2), world(before, 1.0), 1e-9);
}

TEST_F(CanvasStateTest, PanningKeepsSomeContentOnScreen) {
    // An empty map confines the offset to half the canvas each way.
    state->dragChanged({5000, -5000});
    EXPECT_EQ(state->offset(), (Size{500, -400}));
    state->dragEnded();
    EXPECT_EQ(state->clampPan({-9999, 9999}, 1.0), (Size{-500, 400}));
}

TEST_F(CanvasStateTest, WheelStepsZoomBoundedAndSettle) {
    struct Case {
        double delta;
        double factor;
    };
    for (const Case c : {Case{2, 1.06}, Case{-2, 0.94}, Case{0.005, 1.0}, Case{-1000, 0.5}}) {
        state->setZoomScale(1.0, ZoomAnchor::visualCentre, false);
        advance(2);
        state->handleScrollWheelZoom({c.delta, false, false});
        EXPECT_NEAR(state->scale(), c.factor, 1e-9) << c.delta;
    }
    // A plain wheel releases the frozen render 0.3 s after the last step.
    state->handleScrollWheelZoom({1, false, false});
    EXPECT_TRUE(state->isGesturing());
    advance(0.29);
    EXPECT_TRUE(state->isGesturing());
    advance(0.02);
    EXPECT_FALSE(state->isGesturing());
    // A trackpad gesture still running keeps it frozen for 1.5 s.
    state->handleScrollWheelZoom({1, true, false});
    advance(1.0);
    EXPECT_TRUE(state->isGesturing());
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
    state->pinchChanged(1.0);
    EXPECT_TRUE(state->isGesturing());
    state->setPointer(std::nullopt);
    state->pinchChanged(2.0);
    EXPECT_DOUBLE_EQ(state->containerScaleRatio(), 2.0);
    EXPECT_EQ(state->renderScale(), 1.0);  // nodes stay laid out at the frozen scale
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
    advance(5);
    EXPECT_TRUE(state->isGesturing());
    state->dragEnded();
    EXPECT_FALSE(state->isGesturing());
    state->endGestureFreeze();  // ending twice only advances the token
    EXPECT_FALSE(state->isGesturing());
}

TEST_F(CanvasStateTest, CullRectangleAtRestAndDuringAFreeze) {
    EXPECT_EQ(state->computeCullRect({1000, 800}), (CanvasRect{-512, -512, 2048, 1792}));
    state->pinchChanged(1.0);
    state->pinchChanged(2.0);
    EXPECT_EQ(state->computeCullRect({1000, 800}), (CanvasRect{-256, -256, 1536, 1280}));
    state->pinchChanged(1.0);  // a later frame only grows it
    const auto later = state->computeCullRect({1000, 800});
    EXPECT_LE(later->minX(), -256);
    EXPECT_GE(later->maxX(), 1280);
}

TEST_F(CanvasStateTest, ResetAnimatesOnTheClockAndIgnoresGesturesMeanwhile) {
    state->setZoomScale(1.03, ZoomAnchor::visualCentre, false);
    state->dragChanged({10, 10});
    state->dragEnded();
    state->resetView(1.0, 1.0);
    EXPECT_FALSE(state->isAnimating());  // close enough already

    state->setZoomScale(2.0, ZoomAnchor::visualCentre, false);
    state->resetView(1.0, 1.0);
    EXPECT_TRUE(state->isAnimating());
    advance(0.5);
    EXPECT_NEAR(state->animationProgress(), 0.5, 1e-9);
    state->zoomIn();
    EXPECT_DOUBLE_EQ(state->scale(), 2.0);  // refused while the camera moves
    advance(0.5);
    EXPECT_FALSE(state->isAnimating());
    EXPECT_DOUBLE_EQ(state->scale(), 1.0);
    EXPECT_EQ(state->offset(), (Size{0, 0}));
    EXPECT_EQ(state->containerScaleRatio(), 1.0);
}

TEST_F(CanvasStateTest, ScrollToTopicAimsAtWhereTheLayoutDrawsItsBox) {
    state->setCanvasSize({1200, 800});
    const Uuid id = addBranch(*graph, "Alone", {}, 1, 2.0);
    state->geometryPass();
    const Branch& b = graph->branches().front();
    const Point layoutBox = state->renderPositions().lastGlobalPositions().topicBoxPositions.at(id);
    EXPECT_EQ(state->topicBoxWorldPoint(b), layoutBox);
    state->scrollToBranch(id);
    ASSERT_TRUE(state->isAnimating());
    advance(0.8);
    EXPECT_DOUBLE_EQ(state->scale(), 1.5);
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
    state->geometryPass();
    const Uuid last = graph->branches().front().siteNodes.back().id;
    const Point p = state->renderPositions().lastGlobalPositions().pagePositions.at(last);
    ASSERT_GT(std::hypot(p.x - 300, p.y - 300), 240);
    ASSERT_TRUE(state->isAnimating());
    advance(1);
    EXPECT_NEAR(state->offset().width, (300 - p.x) * 0.6, 1e-9);
    EXPECT_NEAR(state->offset().height, (300 - p.y) * 0.6, 1e-9);
    // A newer topic of another map must not steer the view.
    const Size aimed = state->offset();
    addBranch(*graph, "Elsewhere", {node("https://other.example/")}, 2, 3.0);
    state->geometryPass();
    advance(1);
    EXPECT_EQ(state->offset(), aimed);
    // With a page on show, new topics do not move the view.
    state->setCurrentPageId(last);
    addBranch(*graph, "Later", {node("https://later.example/")}, 1, 5.0);
    state->geometryPass();
    EXPECT_FALSE(state->isAnimating());
}

TEST_F(CanvasStateTest, TheOpenedPageIsCentredEvenWhileTheViewFollowsTheNewTopic) {
    // The first page of a map makes its first topic: the view starts to follow the new
    // topic, and the page shown a moment later must still end framed and centred.
    struct Case {
        Size canvas;
        double interruptAt;  // seconds into the follow move when the page is asked for
    };
    for (const Case c : {Case{{460, 700}, 0.0}, Case{{460, 700}, 0.2}, Case{{700, 800}, 0.3}}) {
        SCOPED_TRACE(c.interruptAt);
        graph->setBranches({});
        state = std::make_unique<MindmapCanvasState>(*graph, scheduler, *source);
        state->setCanvasSize(c.canvas);
        std::vector<SiteNode> nodes;
        for (int i = 0; i < 3; ++i) nodes.push_back(node("https://site" + std::to_string(i) + ".example/"));
        addBranch(*graph, "First", nodes, 1, 0.0);
        state->geometryPass();
        const Uuid page = graph->branches().front().siteNodes.back().id;
        const Point p = state->renderPositions().lastGlobalPositions().pagePositions.at(page);
        const Point centre{c.canvas.width / 2, c.canvas.height / 2};
        ASSERT_GT(std::hypot(p.x - centre.x, p.y - centre.y), 0.4 * c.canvas.width);
        ASSERT_TRUE(state->isAnimating());  // following the new topic
        advance(c.interruptAt);

        const auto drawn = [&](Point q) { return drawnAt(q); };
        const Point before = drawn(p);
        state->setCurrentPageId(page);
        state->requestScrollToPage(page);
        ASSERT_TRUE(state->isAnimating());
        const Point after = drawn(p);  // the page move starts where the follow stood
        EXPECT_NEAR(after.x, before.x, 1e-6);
        EXPECT_NEAR(after.y, before.y, 1e-6);
        advance(0.4);
        EXPECT_FALSE(state->isAnimating());
        const Point shown = drawn(p);
        EXPECT_NEAR(shown.x, centre.x, 1e-6);
        EXPECT_NEAR(shown.y, centre.y, 1e-6);
        EXPECT_GE(state->scale(), 0.8);
        EXPECT_LE(state->scale(), 1.5);
    }
}

// A page asked for while the camera frames another, or while the map it is on is still
// being laid out, is framed once that has ended, where the finished layout puts it.
TEST_F(CanvasStateTest, APageAskedForWhileTheCameraIsBusyIsFramedWhenItIsFree) {
    state->setCanvasSize({600, 600});
    const Point centre{300, 300};
    const auto sites = [&](const std::string& name) {
        std::vector<SiteNode> nodes;
        for (int i = 0; i < 3; ++i) nodes.push_back(node("https://" + name + std::to_string(i) + ".example/"));
        return nodes;
    };
    const Uuid east = addBranch(*graph, "East", sites("east"), 1, 0.0);
    const Uuid west = addBranch(*graph, "West", sites("west"), 1, 3.14159);
    state->geometryPass();
    advance(1);
    state->geometryPass();
    const auto framedAtTheEnd = [&](const Uuid& page) {
        for (int frame = 0; frame < 4; ++frame) {
            state->geometryPass();
            advance(1);
        }
        const Point p = state->renderPositions().lastGlobalPositions().pagePositions.at(page);
        const Point shown = drawnAt(p);
        return std::hypot(shown.x - centre.x, shown.y - centre.y) < 1.0;
    };

    // Asked for while the camera frames another page: that move runs to its end, then
    // the camera frames the page asked for last.
    const Uuid first = byId(*graph, east).siteNodes.back().id;
    const Uuid second = byId(*graph, west).siteNodes.back().id;
    state->setCurrentPageId(first);
    state->requestScrollToPage(first);
    ASSERT_TRUE(state->isAnimating());
    advance(0.1);
    state->setCurrentPageId(second);
    state->requestScrollToPage(second);
    EXPECT_TRUE(framedAtTheEnd(second)) << "the page asked for during the move";

    // Asked for while its topic's new layout is computed in the background: the camera
    // waits for that layout instead of going to a made-up place.
    queueBackgroundLayouts(3);
    SiteNode added = node("https://added.example/");
    const Uuid third = added.id;
    editById(*graph, east, [&](Branch& b) { b.siteNodes.push_back(added); });
    state->setCurrentPageId(third);
    state->requestScrollToPage(third);
    state->geometryPass();
    advance(1);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_FALSE(state->isAtRest()) << "a layout is still being computed, and a scroll waits for it";
    queued.front()();
    EXPECT_TRUE(framedAtTheEnd(third)) << "the page asked for while its layout was computed";
    EXPECT_TRUE(state->isAtRest());
}

TEST_F(CanvasStateTest, AnOpenedMapStartsCentredAtScaleOne) {
    state->setCanvasSize({460, 700});
    // The stored map arrives after the window is up: its topics are not new ones to
    // follow, so the view stays with the map centred.
    graph->isLoaded.set(false);
    std::vector<SiteNode> nodes;
    for (int i = 0; i < 4; ++i) nodes.push_back(node("https://site" + std::to_string(i) + ".example/"));
    addBranch(*graph, "Stored", nodes, 1, 0.0);
    addBranch(*graph, "Other map", {node("https://other.example/")}, 2, 1.0);
    graph->isLoaded.set(true);
    state->geometryPass();
    const Point p = state->renderPositions().lastGlobalPositions().pagePositions.at(graph->branches().front().siteNodes.back().id);
    ASSERT_GT(std::hypot(p.x - 230, p.y - 350), 0.4 * 460);  // far enough to be followed
    EXPECT_FALSE(state->isAnimating());
    EXPECT_EQ(state->scale(), 1.0);
    EXPECT_EQ(state->offset(), (Size{0, 0}));

    // Another map chosen after panning, zooming and mid-move: again centred at scale 1.
    struct Case {
        const char* what;
        std::function<void()> before;
    };
    const Case cases[] = {
        {"pan and zoom", [&] {
             state->setZoomScale(2.0, ZoomAnchor::visualCentre, false);
             state->dragChanged({120, -40});
             state->dragEnded();
         }},
        {"during a camera move", [&] {
             state->setZoomScale(1.6, ZoomAnchor::visualCentre, false);
             state->resetView(1.0, 1.0);
             advance(0.3);
             ASSERT_TRUE(state->isAnimating());
         }},
    };
    std::int64_t map = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        map = map == 1 ? 2 : 1;
        graph->currentMapId.set(map);
        state->geometryPass();
        EXPECT_FALSE(state->isAnimating());
        EXPECT_EQ(state->scale(), 1.0);
        EXPECT_EQ(state->offset(), (Size{0, 0}));
        EXPECT_EQ(state->containerScaleRatio(), 1.0);
        advance(2);  // nothing left over moves the view later
        EXPECT_EQ(state->offset(), (Size{0, 0}));
    }
}

TEST_F(CanvasStateTest, BeginTapsRippleOnceAtATime) {
    int clicks = 0;
    state->onBeginClick = [&] { ++clicks; };
    state->beginAction();
    EXPECT_TRUE(state->isBeginPressed());
    advance(0.1);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(state->isRippleAnimating());
    advance(0.5);
    state->beginAction();  // ignored while the ripple runs
    advance(0.1);
    EXPECT_EQ(clicks, 1);
    state->beginTriggered();  // the window's request still begins
    advance(0.1);
    EXPECT_EQ(clicks, 2);
    advance(1.0);
    EXPECT_FALSE(state->isRippleAnimating());
    EXPECT_NEAR(state->ripple().opacity, 0.0, 1e-9);
    state->beginAction();
    advance(0.1);
    EXPECT_EQ(clicks, 3);

    state->setNewTopicProbing(true);
    advance(0.8);
    EXPECT_NEAR(state->reverseRipple().opacity, 0.8, 1e-9);
    advance(0.3);
    EXPECT_NEAR(state->reverseRipple().opacity, 0.0, 1e-9);
    advance(0.5);
    EXPECT_FALSE(state->isAnimatingAnything());  // an idle canvas stops ticking
}

TEST_F(CanvasStateTest, OverlayCandidatesOfferOnlyLiveTargets) {
    const Uuid source = addBranch(*graph, "Source", {node("https://a.example/")});
    const Uuid open = addBranch(*graph, "Open");
    const Uuid closed = addBranch(*graph, "Closed");
    addBranch(*graph, "Other map", {}, 2);
    graph->closeBranch(closed);
    std::vector<Uuid> ids;
    for (const auto& b : state->mergeCandidates(source)) ids.push_back(b.id);
    EXPECT_EQ(ids, std::vector<Uuid>{open});

    const Uuid siteId = graph->branches().front().siteNodes.front().id;
    graph->editBranch(0, [&](Branch& b) {
        Subtopic live("Live"), gone("Gone");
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
    EXPECT_GT(atRest.items.size(), 24u * 4u);  // most of the map is near the viewport
    // A 5× pinch draws the frozen render magnified: only its middle can show.
    advance(1);
    state->pinchChanged(1.0);
    state->pinchChanged(5.0);
    const CanvasFrame zoomed = state->geometryPass();
    ASSERT_TRUE(zoomed.cullRect);
    EXPECT_LT(zoomed.items.size(), atRest.items.size() / 2);
    const double margin = ViewportCulling::kCodeMargin * zoomed.renderScale;
    const Size ro = zoomed.renderOffset;  // items are in node space, the rectangle in canvas points
    for (auto item : zoomed.items) {
        item.center = {item.center.x + ro.width, item.center.y + ro.height};
        if (item.parentCenter) item.parentCenter = Point{item.parentCenter->x + ro.width, item.parentCenter->y + ro.height};
        const bool near = item.center.x >= zoomed.cullRect->minX() - margin && item.center.x <= zoomed.cullRect->maxX() + margin &&
                          item.center.y >= zoomed.cullRect->minY() - margin && item.center.y <= zoomed.cullRect->maxY() + margin;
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
    for (const auto layout : {MindmapLayoutType::compact, MindmapLayoutType::radial, MindmapLayoutType::constellations,
                              MindmapLayoutType::overlapping}) {
        CanvasSettings settings;
        settings.layoutType = layout;
        state->setSettings(settings);
        const CanvasFrame frame = state->geometryPass();
        int boxes = 0;
        bool boxSeen = false, treeAfterBox = false;
        for (const auto& item : frame.items) {
            const bool box = item.kind == CanvasNodeItem::Kind::topicBox;
            boxes += box;
            if (box) boxSeen = true;
            else if (boxSeen) treeAfterBox = true;
        }
        EXPECT_EQ(boxes, 3) << mindmapLayoutTypeRaw(layout);
        EXPECT_EQ(frame.items.size(), 9u) << mindmapLayoutTypeRaw(layout);
        if (layout == MindmapLayoutType::radial) EXPECT_FALSE(treeAfterBox);
        else EXPECT_TRUE(treeAfterBox) << "each topic drawn in one piece";
        // Only an engine layout is remembered as the map's geometry.
        EXPECT_EQ(state->renderPositions().lastGlobalPositions().empty(), layout == MindmapLayoutType::overlapping);
    }
}

namespace {
const CanvasMenuItem* itemTitled(const CanvasMenu& menu, const std::string& title) {
    for (const auto& section : menu)
        for (const auto& item : section)
            if (item.title == title) return &item;
    return nullptr;
}
}  // namespace

TEST_F(CanvasStateTest, MenusAreDataWhoseItemsAct) {
    int packed = 0, shared = 0;
    state->onPackUpAll = [&] { ++packed; };
    state->onShareMap = [&] { ++shared; };
    const CanvasMenu map = state->mapMenu();
    ASSERT_EQ(map.size(), 3u);  // separated as pack up / hide, show / share
    std::vector<std::string> titles;
    for (const auto& section : map)
        for (const auto& item : section) titles.push_back(item.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Pack Up All Topics", "Hide All Topics", "Show Most Recent Topics",
                                                "Share Map..."}));
    itemTitled(map, "Pack Up All Topics")->action();
    itemTitled(map, "Share Map...")->action();
    itemTitled(map, "Hide All Topics")->action();  // no callback: nothing happens
    EXPECT_EQ(packed, 1);
    EXPECT_EQ(shared, 1);

    const Uuid alone = addBranch(*graph, "Alone", {node("https://a.example/")});
    // With no other topic to merge into, the item is shown disabled.
    EXPECT_FALSE(itemTitled(state->topicMenu(alone), "Merge Into...")->enabled);
    const Uuid other = addBranch(*graph, "Other");
    const CanvasMenu topic = state->topicMenu(alone);
    EXPECT_TRUE(itemTitled(topic, "Merge Into...")->enabled);
    ASSERT_TRUE(itemTitled(topic, "Pinned")->checked.has_value());
    EXPECT_FALSE(*itemTitled(topic, "Pinned")->checked);
    itemTitled(topic, "Pinned")->action();
    EXPECT_TRUE(*itemTitled(state->topicMenu(alone), "Pinned")->checked);
    itemTitled(topic, "Pack Up")->action();
    EXPECT_NE(itemTitled(state->topicMenu(alone), "Unpack"), nullptr);
    itemTitled(state->topicMenu(other), "Close")->action();
    EXPECT_TRUE(state->topicMenu(other).empty());  // a closed topic has no menu

    // A site node offers the move only when its topic has a live subtopic.
    const Uuid site = graph->branches().front().siteNodes.front().id;
    EXPECT_EQ(itemTitled(state->siteNodeMenu(site), "Move to Subtopic..."), nullptr);
    graph->editBranch(0, [&](Branch& b) { b.subtopics = {Subtopic("Reading")}; });
    EXPECT_NE(itemTitled(state->siteNodeMenu(site), "Move to Subtopic..."), nullptr);

    // In the past nothing of a topic can be changed.
    state->setViewingDate(Date::fromUnixSeconds(2));
    EXPECT_TRUE(state->topicMenu(alone).empty());
    EXPECT_TRUE(state->siteNodeMenu(site).empty());
}

TEST_F(CanvasStateTest, MergePickerOffersLiveTopicsButTheSourceAndMerges) {
    const Uuid source = addBranch(*graph, "Source", {node("https://a.example/")});
    const Uuid garden = addBranch(*graph, "Garden tools", {node("https://b.example/"), node("https://c.example/")});
    addBranch(*graph, "Cooking");
    const Uuid closed = addBranch(*graph, "Closed garden");
    graph->closeBranch(closed);
    int changes = 0;
    state->pickerChanged().connect([&] { ++changes; });
    std::optional<MindmapGraph::MergeResult> merged;
    state->onMergeBranch = [&](const MindmapGraph::MergeResult& r) { merged = r; };

    EXPECT_FALSE(state->picker().has_value());
    itemTitled(state->topicMenu(source), "Merge Into...")->action();
    auto picker = state->picker();
    ASSERT_TRUE(picker.has_value());
    EXPECT_EQ(picker->title, "Merge Into Topic");
    std::vector<std::string> names;
    for (const auto& row : picker->rows) names.push_back(row.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Garden tools", "Cooking"}));
    EXPECT_EQ(picker->rows[0].count, 2);
    // Search filters by name, case aside; no match says so.
    ASSERT_EQ(state->picker("GARDEN")->rows.size(), 1u);
    EXPECT_TRUE(state->picker("zzz")->rows.empty());
    EXPECT_EQ(state->picker("zzz")->emptyText, "No matching topics");

    state->choosePickerRow(garden);
    ASSERT_TRUE(merged.has_value());
    EXPECT_TRUE(merged->success);
    EXPECT_FALSE(state->isPickerOpen());
    EXPECT_EQ(changes, 2);  // opened, closed
}

TEST_F(CanvasStateTest, MovePickerListsLiveSubtopicsBestMatchFirstAndMoves) {
    addBranch(*graph, "Topic", {node("https://shop.example/", "Garden shears")});
    Subtopic gone("Garden archive");
    gone.deletedAt = Date::fromUnixSeconds(1);
    const Subtopic other("Another"), garden("Garden"), zebra("Zebra");
    graph->editBranch(0, [&](Branch& b) { b.subtopics = {zebra, gone, garden, other}; });
    const Uuid site = graph->branches().front().siteNodes.front().id;
    std::optional<std::tuple<Uuid, Uuid, std::optional<Uuid>>> moved;
    state->onPageMovedToSubtopic = [&](const Uuid& s, const Uuid& b, const std::optional<Uuid>& n) { moved = {s, b, n}; };

    state->requestMoveToSubtopic(site);
    const auto picker = state->picker();
    ASSERT_TRUE(picker.has_value());
    EXPECT_EQ(picker->title, "Move to Subtopic");
    EXPECT_EQ(picker->subjectTitle, "Garden shears");
    EXPECT_EQ(picker->subjectSubtitle, "shop.example");
    std::vector<std::string> names;
    for (const auto& row : picker->rows) names.push_back(row.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Garden", "Another", "Zebra"}));

    state->choosePickerRow(garden.id);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(std::get<0>(*moved), garden.id);
    EXPECT_TRUE(std::get<2>(*moved).has_value());
    EXPECT_FALSE(state->isPickerOpen());

    // A request for a node no topic holds shows only the backdrop.
    state->requestMoveToSubtopic(Uuid::random());
    EXPECT_FALSE(state->picker()->hasCard);
    state->dismissPicker();
    EXPECT_FALSE(state->picker().has_value());
}

TEST_F(CanvasStateTest, AHeavyMapIsLaidOutInTheBackgroundAndDrawnWhenItArrives) {
    queueBackgroundLayouts(3);
    int redraws = 0;
    state->needsRedraw().connect([&] { ++redraws; });
    addBranch(*graph, "Heavy", {node("https://a.example/"), node("https://b.example/")});
    const CanvasFrame waiting = state->geometryPass();
    EXPECT_TRUE(waiting.items.empty());  // nothing drawn at made-up places
    EXPECT_EQ(source->engineRuns(), 0);
    state->geometryPass();
    ASSERT_EQ(queued.size(), 1u);  // one layout per structure, not one per frame
    const int before = redraws;
    queued.front()();
    EXPECT_GT(redraws, before);
    EXPECT_EQ(source->engineRuns(), 1);
    EXPECT_EQ(state->geometryPass().items.size(), 3u);  // the topic box and its two cards
}

TEST_F(CanvasStateTest, APastDateIsReadInPlaceAndItsBackgroundLayoutOwnsWhatItReads) {
    queueBackgroundLayouts(3);
    const auto at = [](int seconds) { return Date::fromUnixSeconds(1'000'000 + seconds); };
    const auto dated = [&](const std::string& url, int seconds) {
        SiteNode n = node(url);
        n.timestamp = at(seconds);
        return n;
    };
    const Uuid old = addBranch(*graph, "Old", {dated("https://a.example/", 10), dated("https://b.example/", 20),
                                               dated("https://c.example/", 300)});
    const Uuid later = addBranch(*graph, "Later", {dated("https://d.example/", 200)});
    editById(*graph, old, [&](Branch& b) {
        b.createdAt = at(0);
        b.subtopics = {Subtopic("Reading", std::nullopt, at(15)), Subtopic("Later", std::nullopt, at(250))};
    });
    editById(*graph, later, [&](Branch& b) { b.createdAt = at(200); });

    // At 100: only the first topic, with what it held then, pointing at the graph's records.
    state->setViewingDate(at(100));
    const auto& then = state->visibleTopics();
    ASSERT_EQ(then.size(), 1u);
    EXPECT_EQ(then[0].branch, &graph->branches()[0]);
    ASSERT_EQ(then[0].siteNodes.size(), 2u);
    EXPECT_EQ(then[0].siteNodes[1], &graph->branches()[0].siteNodes[1]);
    ASSERT_EQ(then[0].subtopics.size(), 1u);
    EXPECT_EQ(then[0].subtopics[0]->name, "Reading");
    EXPECT_TRUE(state->geometryPass().items.empty());
    ASSERT_EQ(queued.size(), 1u);

    // Scrubbing on while that layout runs starts no other: the newest date waits for it.
    for (const int seconds : {150, 220, 260}) {
        state->setViewingDate(at(seconds));
        state->geometryPass();
    }
    EXPECT_EQ(queued.size(), 1u);

    // The graph moves its records before the layout runs: the layout reads its own copy.
    graph->editBranches([](std::vector<Branch>& list) {
        for (int i = 0; i < 64; ++i) list.emplace_back("Filler", 2, 0, 0.0);
    });
    queued.front()();
    EXPECT_EQ(source->engineRuns(), 1);
    // The list was rebuilt over the moved records, and the newest date is laid out next.
    const auto& now = state->visibleTopics();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].branch, &graph->branches()[0]);
    state->geometryPass();
    ASSERT_EQ(queued.size(), 2u);
    queued.back()();
    // Both topic boxes, two cards of the first topic, the card of the second and the
    // first topic's two subtopics of that date.
    const CanvasFrame frame = state->geometryPass();
    EXPECT_EQ(frame.items.size(), 7u);

    // A later date with a topic of its own: while its layout runs, the topics of the last
    // one stand where it put them, and the new topic waits for its own place instead of
    // showing at a made-up one.
    const Uuid newest = addBranch(*graph, "Newest", {dated("https://e.example/", 420)});
    editById(*graph, newest, [&](Branch& b) { b.createdAt = at(400); });
    state->setViewingDate(at(450));
    const CanvasFrame waiting = state->geometryPass();
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(waiting.items.size(), 7u);
    for (const CanvasNodeItem& item : waiting.items) EXPECT_NE(item.branchId, newest) << item.title;
    queued.back()();
    EXPECT_EQ(state->geometryPass().items.size(), 10u);  // the third site node of the first topic too
}

TEST_F(CanvasStateTest, TopicsFadeByAgeTodayAndAtAPastDateAndShrinkOnlyWithAgingOn) {
    // The aging switch ("Shrink topics as they age") sizes topics; their fade by age
    // holds either way, in the present and at a date of the timeline alike.
    const auto at = [](int seconds) { return Date::fromUnixSeconds(1'000'000 + seconds); };
    std::vector<Uuid> ids;
    for (int t = 0; t < 4; ++t) {
        SiteNode n = node("https://t" + std::to_string(t) + ".example/");
        n.timestamp = at(100 * t + 10);
        ids.push_back(addBranch(*graph, "Topic " + std::to_string(t), {n}, 1, t * 1.5));
        editById(*graph, ids.back(), [&](Branch& b) {
            b.createdAt = at(100 * t);
            b.lastInteractedAt = at(100 * t + 50);
        });
    }
    const double topicCap = 10;  // the setting's default
    struct Case {
        bool aging;
        std::optional<Date> date;
        const char* what;
    };
    for (const Case c : {Case{true, std::nullopt, "aging on, today"}, Case{false, std::nullopt, "aging off, today"},
                         Case{true, at(260), "aging on, a past date"}, Case{false, at(260), "aging off, a past date"}}) {
        agingEnabled = c.aging;
        CanvasSettings settings = state->settings();
        settings.topicAgingEnabled = c.aging;
        state->setSettings(settings);
        state->setViewingDate(c.date);
        const CanvasFrame frame = state->geometryPass();
        // At 260 the fourth topic is not there yet: the third is the newest.
        const std::size_t standing = c.date ? 3 : 4;
        std::size_t boxes = 0;
        for (const CanvasNodeItem& item : frame.items) {
            const Branch& b = byId(*graph, item.branchId);
            const int rank = static_cast<int>(standing) - 1 - static_cast<int>(std::find(ids.begin(), ids.end(), b.id) - ids.begin());
            ASSERT_GE(rank, 0) << c.what;
            const double fade = c.date ? graph->opacityForBranchHistorical(b, *c.date) : graph->opacityForBranch(b);
            EXPECT_DOUBLE_EQ(item.opacity, fade) << c.what;
            EXPECT_NEAR(item.opacity, std::max(0.125, 1 - 0.875 / (topicCap - 1) * rank), 1e-12) << c.what;
            if (item.kind == CanvasNodeItem::Kind::topicBox) {
                ++boxes;
                continue;
            }
            const double scale = c.aging ? std::max(0.5, 1 - 0.5 / (topicCap - 1) * rank) : 1.0;
            EXPECT_NEAR(item.size.width, 140 * scale, 1e-9) << c.what << " rank " << rank;
        }
        EXPECT_EQ(boxes, standing) << c.what;
    }
}

// While the stored map is still being read (another program may hold its file locked
// for a while), the Begin button says the map is being opened, not that it is empty.
TEST_F(CanvasStateTest, TheBeginButtonSaysTheMapIsBeingOpenedUntilItIsIn) {
    int redraws = 0;
    auto counting = state->needsRedraw().connect([&] { ++redraws; });
    graph->isLoaded.set(false);
    EXPECT_EQ(state->beginLabel(), "Opening…");
    EXPECT_GT(redraws, 0);
    state->setNewTopicProbing(true);
    EXPECT_EQ(state->beginLabel(), "⌛");
    state->setNewTopicProbing(false);
    graph->isLoaded.set(true);
    EXPECT_EQ(state->beginLabel(), "Begin");
    counting.disconnect();
}

namespace {
/// Where each node of a frame is drawn, by id.
std::unordered_map<Uuid, Point> centresOf(const CanvasFrame& frame) {
    std::unordered_map<Uuid, Point> out;
    for (const CanvasNodeItem& item : frame.items) out[item.id] = item.center;
    return out;
}
}  // namespace

TEST_F(CanvasStateTest, FramesWaitingForALayoutKeepTheBoxesMovingTowardsWhereTheyWereHeaded) {
    queueBackgroundLayouts(3);
    const auto runLayouts = [&] {
        ASSERT_EQ(queued.size(), 1u);
        std::exchange(queued, {}).front()();
    };
    std::vector<SiteNode> sites;
    for (const char* url : {"https://a.example/", "https://b.example/", "https://c.example/"})
        sites.push_back(node(url));
    const Uuid topic = addBranch(*graph, "Heavy", sites);
    state->geometryPass();
    runLayouts();
    for (int i = 0; i < 4; ++i) {
        state->geometryPass();
        advance(0.5);
    }
    // A site node filed under the first: its layout lands and every box springs on.
    editById(*graph, topic, [&](Branch& b) { b.siteNodes.push_back(node("https://d.example/")); });
    state->geometryPass();
    runLayouts();
    state->geometryPass();
    ASSERT_TRUE(state->renderPositions().isAnimating(scheduler.monotonicNow()));
    // Another while they move: its layout is made in the background meanwhile.
    advance(0.05);
    editById(*graph, topic, [&](Branch& b) { b.siteNodes.push_back(node("https://e.example/")); });
    const auto first = centresOf(state->geometryPass());
    ASSERT_EQ(queued.size(), 1u);
    advance(0.1);
    const auto second = centresOf(state->geometryPass());
    int moved = 0;
    for (const auto& [id, at] : first) {
        ASSERT_TRUE(second.count(id));
        moved += at != second.at(id);
    }
    EXPECT_GT(moved, 0) << "the boxes stood still while the layout was made";
    // And the frame the layout lands in starts from there.
    runLayouts();
    const auto landing = centresOf(state->geometryPass());
    for (const auto& [id, at] : second) {
        ASSERT_TRUE(landing.count(id));
        EXPECT_EQ(landing.at(id), at);
    }
}

TEST_F(CanvasStateTest, AHeavyMapsAnimationStartMadeAwayFromTheFrameDrawsWhatOneMadeInItDraws) {
    std::vector<std::function<void()>> starts;
    state->setAnimationStartRunner(
        [&](RenderPositionState::StartJob job, std::function<void(AnimationStart)> done) {
            starts.push_back([job, done] { done(job()); });
        },
        3);
    // The same map drawn by a canvas that makes every start in the frame.
    PositionCache otherCache;
    CanvasPositionSource otherSource(otherCache, nullptr);
    MindmapCanvasState reference(*graph, scheduler, otherSource);
    reference.setCanvasSize(state->canvasSize());
    int redraws = 0;
    state->needsRedraw().connect([&] { ++redraws; });

    std::vector<SiteNode> sites;
    for (const char* url : {"https://a.example/", "https://b.example/"}) sites.push_back(node(url));
    const Uuid topic = addBranch(*graph, "Heavy", sites);
    const auto both = [&] {
        const CanvasFrame made = state->geometryPass();
        EXPECT_EQ(centresOf(made), centresOf(reference.geometryPass()));
        return made;
    };
    both();  // the first layout snaps into place
    EXPECT_TRUE(starts.empty());
    advance(1);
    both();
    const std::size_t drawnBefore = both().items.size();

    SiteNode filed = node("https://c.example/");
    editById(*graph, topic, [&](Branch& b) { b.siteNodes.push_back(filed); });
    for (int frame = 0; frame < 2; ++frame) {
        const CanvasFrame waiting = state->geometryPass();
        EXPECT_EQ(waiting.items.size(), drawnBefore) << "the new card is not drawn at a made-up place";
        EXPECT_FALSE(state->isAtRest());
    }
    ASSERT_EQ(starts.size(), 1u) << "one start however many frames ask";
    const int before = redraws;
    std::exchange(starts, {}).front()();
    EXPECT_GT(redraws, before) << "the frame it is back for is asked for";
    advance(0.05);
    const CanvasFrame landing = both();
    EXPECT_EQ(landing.items.size(), drawnBefore + 1);
    EXPECT_TRUE(landing.positionsMoving);
    for (const double step : {0.1, 0.1, 0.15, 1.0}) {
        advance(step);
        both();
    }
    EXPECT_TRUE(state->isAtRest());
}
