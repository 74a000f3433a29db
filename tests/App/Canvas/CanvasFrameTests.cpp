#include "App/Canvas/MindmapCanvasState.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using ombrel::CanvasFrame;
using ombrel::CanvasNodeItem;
using ombrel::CanvasRect;
using ombrel::Point;
using ombrel::Uuid;
using HitKind = CanvasFrame::Hit::Kind;

CanvasNodeItem frameItem(CanvasNodeItem::Kind kind, const Uuid& id, Point center, double width, double height) {
    CanvasNodeItem item;
    item.kind = kind;
    item.id = id;
    item.center = center;
    item.size = {width, height};
    return item;
}

/// A 1000 x 800 frame panned by (30, -20), shown through a container transform of `ratio`
/// about the centre moved by (12, 7): a frozen zoom.
CanvasFrame movedFrame(double ratio) {
    CanvasFrame frame;
    frame.canvasSize = {1000, 800};
    frame.renderOffset = {30, -20};
    frame.containerScaleRatio = ratio;
    frame.containerOffset = {12, 7};
    frame.beginCenter = {500, 400};
    frame.beginDiameter = 80;
    return frame;
}

}  // namespace

TEST(CanvasFrame, WidgetAndNodeSpaceAreEachOthersWayBack) {
    for (const double ratio : {1.0, 0.5, 2.5}) {
        const CanvasFrame frame = movedFrame(ratio);
        for (const Point p : {Point{0, 0}, Point{500, 400}, Point{-250, 1320.5}}) {
            const Point back = frame.toNodeSpace(frame.toWidget(p));
            EXPECT_NEAR(back.x, p.x, 1e-9) << "ratio " << ratio;
            EXPECT_NEAR(back.y, p.y, 1e-9) << "ratio " << ratio;
        }
    }
}

TEST(CanvasFrame, RectanglesAreWhereTheFrameDrawsThem) {
    const CanvasFrame frame = movedFrame(2.0);
    const CanvasNodeItem item = frameItem(CanvasNodeItem::Kind::siteNode, Uuid::random(), {470, 420}, 100, 40);
    // Node (470, 420) panned to (500, 400), the centre, then moved by the container's offset;
    // the box grows with the ratio.
    EXPECT_EQ(frame.widgetRect(item), (CanvasRect{412, 367, 200, 80}));
    const CanvasRect begin = frame.beginWidgetRect();
    EXPECT_DOUBLE_EQ(begin.width, 160);
    EXPECT_DOUBLE_EQ(begin.height, 160);
    EXPECT_EQ(frame.toNodeSpace({begin.x + 80, begin.y + 80}), frame.beginCenter);
}

TEST(CanvasFrame, AHitIsTheBeginButtonElseTheTopmostItemUnderThePoint) {
    CanvasFrame frame = movedFrame(1.0);
    const Uuid topic = Uuid::random(), subtopic = Uuid::random(), below = Uuid::random(), above = Uuid::random();
    frame.items = {frameItem(CanvasNodeItem::Kind::siteNode, below, {200, 200}, 100, 40),
                   frameItem(CanvasNodeItem::Kind::siteNode, above, {240, 200}, 100, 40),
                   frameItem(CanvasNodeItem::Kind::subtopic, subtopic, {200, 600}, 80, 30),
                   frameItem(CanvasNodeItem::Kind::topicBox, topic, {470, 420}, 200, 100)};
    // Widget points are node points moved by the pan and the container offset (42, -13).
    const auto at = [&](double x, double y) { return frame.toWidget({x, y}); };
    struct Case {
        Point widget;
        CanvasFrame::Hit hit;
    };
    const Case cases[] = {
        {at(500, 400), {HitKind::begin, {}}},  // over the topic box, but the button is on top
        {at(440, 455), {HitKind::topic, topic}},
        {at(170, 200), {HitKind::siteNode, below}},
        {at(220, 200), {HitKind::siteNode, above}},  // both hold it: the one drawn last
        {at(200, 610), {HitKind::subtopic, subtopic}},
        {at(900, 50), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame.hitTest(c.widget), c.hit) << c.widget.x << ", " << c.widget.y;
}
