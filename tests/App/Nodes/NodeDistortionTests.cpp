#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "App/Nodes/CharacterOutline.h"
#include "App/Nodes/NodeDistortion.h"
#include "Models/NodeCharacter.h"
#include "Platform/CanvasRect.h"

using namespace ombrel;

namespace {

std::vector<Point> grid(Size size, int steps) {
    std::vector<Point> points;
    for (int i = -1; i <= steps + 1; ++i)
        for (int j = -1; j <= steps + 1; ++j) points.push_back({size.width * i / steps, size.height * j / steps});
    return points;
}

}  // namespace

TEST(NodeDistortion, NothingMovesAtStrengthZero) {
    const Size sizes[] = {{160, 130}, {156, 46}, {0, 0}, {1, 1}, {4000, 20}};
    for (const Size size : sizes)
        for (const Point p : grid(size, 16)) {
            EXPECT_EQ(NodeDistortion::bulge(p, size, {0.5, 0.5}, 0.0, 20), p);
            EXPECT_EQ(NodeDistortion::flagBend(p, size, 0.0, 1.35, 0.6), p);
        }
}

TEST(NodeDistortion, NoPointReachesFurtherThanItsBound) {
    struct Case {
        Size size;
        double strength;
        double maxOffset;
    };
    // Cards (padded 160 × 130, bound 20 × zoom), plates (bound 15 × zoom), far zooms
    // whose bound clips the swelling, and a strength beyond 1.
    const Case cases[] = {{{160, 130}, 1, 20},   {{80, 65}, 1, 10},   {{176, 54}, 1, 15}, {{1600, 1300}, 1, 20},
                          {{160, 130}, 1, 0.5},  {{160, 130}, 3, 20}, {{40, 12}, 1, 1.5}, {{160, 130}, 0.5, 20}};
    for (const Case& c : cases) {
        double furthest = 0;
        for (const Point p : grid(c.size, 40)) {
            const Point q = NodeDistortion::bulge(p, c.size, {0.5, 0.5}, c.strength, c.maxOffset);
            EXPECT_LE(std::abs(q.x - p.x), c.maxOffset + 1e-9);
            EXPECT_LE(std::abs(q.y - p.y), c.maxOffset + 1e-9);
            EXPECT_LE(std::max(std::abs(q.x - p.x), std::abs(q.y - p.y)),
                      NodeDistortion::bulgeReach(c.size, c.strength) + 1e-9);
            furthest = std::max(furthest, std::hypot(q.x - p.x, q.y - p.y));
        }
        EXPECT_GT(furthest, 0.0) << "a packed-up box visibly swells";
    }
    // A card at zoom 1 swells well within its bound, so the bound never flattens it.
    EXPECT_LT(NodeDistortion::bulgeReach({160, 130}, 1), 20.0);
    EXPECT_GT(NodeDistortion::bulgeReach({160, 130}, 1), 3.0);

    for (const double amplitude : {0.5, 6.5, 13.0})
        for (const Point p : grid({140, 110}, 30)) {
            const Point q = NodeDistortion::flagBend(p, {140, 110}, amplitude, 1.35, 0.6);
            EXPECT_EQ(q.x, p.x) << "the flag bend only moves up and down";
            EXPECT_LE(std::abs(q.y - p.y), amplitude + 1e-9);
        }
}

TEST(NodeDistortion, BulgeSwellsTheMiddleAndKeepsTheEdges) {
    const Size size{160, 130};
    auto moved = [&](Point p) { return NodeDistortion::bulge(p, size, {0.5, 0.5}, 1.0, 20); };
    // The middle, the edges of the ellipse and everything outside it stay put.
    EXPECT_EQ(moved({80, 65}), (Point{80, 65}));
    for (const Point p : {Point{0, 65}, Point{160, 65}, Point{80, 0}, Point{80, 130}, Point{0, 0}, Point{160, 130}})
        EXPECT_EQ(moved(p), p);
    // In between, a point shows what lies nearer the middle: the middle is drawn larger.
    const Point q = moved({110, 65});
    EXPECT_LT(q.x, 110.0);
    EXPECT_GT(q.x, 80.0);
    EXPECT_DOUBLE_EQ(q.y, 65.0);
    // Along a ray the mapping never folds back: farther points sample farther.
    double last = -1;
    for (int i = 0; i <= 80; ++i) {
        const double x = moved({80.0 + i, 65}).x;
        EXPECT_GT(x, last);
        last = x;
    }
}

TEST(NodeDistortion, FlagBendFollowsTheWavyOutline) {
    // A wavy outline bends its top edge by the wave; the bent content shows, at each
    // point of that edge, the content's own straight top edge.
    const CanvasRect box{0, 0, 140, 110};
    const double intensity = 1.0;
    const auto outline = CharacterOutline::shape(NodeCharacter::wavy, box, 1.0, intensity);
    ASSERT_FALSE(outline.fillPath.empty());
    int checked = 0;
    for (const Point p : outline.fillPath) {
        const Point straight = NodeDistortion::flagBend(p, {140, 110}, 6.5 * intensity, 1.35, 0.6);
        if (p.x > 12 && p.x < 128 && std::abs(straight.y) < 1.5) {
            EXPECT_NEAR(straight.y, 0.0, 1e-6);
            ++checked;
        }
    }
    EXPECT_GT(checked, 10);
}

TEST(NodeDistortion, RemapKeepsPixelsAtIdentityAndBoundsTheirTravel) {
    const int w = 48, h = 40, stride = w * 4;
    const double pixelScale = 2;  // the box is 24 × 20 points
    std::vector<std::uint8_t> image(static_cast<std::size_t>(stride) * h);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>((i * 37 + i / 5) % 256);
    std::vector<std::uint8_t> out(image.size(), 7);
    NodeDistortion::remap(image.data(), out.data(), w, h, stride, pixelScale,
                          [](Point p) { return NodeDistortion::bulge(p, {24, 20}, {0.5, 0.5}, 0.0, 15); });
    EXPECT_EQ(out, image) << "strength 0 leaves every byte";

    // One opaque dot at a time: after the swelling it is found only within the bound.
    const double bound = 1.5;  // points
    for (const auto& [dx, dy] : {std::pair{24, 20}, {30, 20}, {20, 26}, {36, 30}, {10, 12}, {40, 8}}) {
        std::vector<std::uint8_t> dot(image.size(), 0);
        for (int c = 0; c < 4; ++c) dot[static_cast<std::size_t>(dy) * stride + dx * 4 + c] = 255;
        std::vector<std::uint8_t> swollen(image.size(), 0);
        NodeDistortion::remap(dot.data(), swollen.data(), w, h, stride, pixelScale,
                              [&](Point p) { return NodeDistortion::bulge(p, {24, 20}, {0.5, 0.5}, 1.0, bound); });
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (swollen[static_cast<std::size_t>(y) * stride + x * 4 + 3] > 0) {
                    EXPECT_LE(std::abs(x - dx), bound * pixelScale + 1) << dx << "," << dy;
                    EXPECT_LE(std::abs(y - dy), bound * pixelScale + 1) << dx << "," << dy;
                }
    }
    // A shift by a whole pixel moves the picture by exactly that pixel.
    NodeDistortion::remap(image.data(), out.data(), w, h, stride, pixelScale, [](Point p) { return Point{p.x + 0.5, p.y}; });
    for (int y = 0; y < h; ++y)
        for (int x = 0; x + 1 < w; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(out[static_cast<std::size_t>(y) * stride + x * 4 + c],
                          image[static_cast<std::size_t>(y) * stride + (x + 1) * 4 + c]);
    for (int y = 0; y < h; ++y) EXPECT_EQ(out[static_cast<std::size_t>(y) * stride + (w - 1) * 4 + 3], 0) << "clear beyond";
}
