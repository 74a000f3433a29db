/*
 * Checks the radial layout against positions worked out by hand as a radius and an angle around
 * the canvas centre. The first test covers the geometry: how topics share the circle, how site
 * nodes fan out behind a topic, and when a topic moves to an outer ring. The second covers which
 * nodes are left out. Angles run clockwise on screen because y grows downward.
 */
#include <gtest/gtest.h>

#include "LayoutFixtures.h"
#include "Models/Layouts/LayoutRadial.h"

using namespace ombrel;
using namespace ombrel::testing;

namespace {
const Size kRadialCanvas{1000, 800};
const Point kCentre{500, 400};
GlobalPositions radial(const std::vector<TopicBuilder>& topics) {
    auto list = tuplesOf(topics);
    return LayoutRadial::computeGlobalPositions(list.tuples(), kRadialCanvas);
}
void expectAt(Point p, double radius, double angle) {
    EXPECT_NEAR(p.x, kCentre.x + radius * std::cos(angle), 1e-6);
    EXPECT_NEAR(p.y, kCentre.y + radius * std::sin(angle), 1e-6);
}
}  // namespace

TEST(LayoutRadial, TopicSectorsAndRingsFollowTheWorkedNumbers) {
    EXPECT_TRUE(radial({}).empty());
    expectAt(radial({TopicBuilder(1)}).topicBoxPositions.at(idOf(1)), 200, kLayoutPi / 2);

    // Two equal topics: the smaller stored angle on the right; input order does not matter.
    const auto two = radial({TopicBuilder(2, 3.0), TopicBuilder(1, 0.5)});
    // Each topic owns half the circle, counted from straight up: the first slice runs from −π/2 to
    // π/2 and so has its middle at 0, the second has its middle at π.
    expectAt(two.topicBoxPositions.at(idOf(1)), 200, 0.0);
    expectAt(two.topicBoxPositions.at(idOf(2)), 200, kLayoutPi);

    TopicBuilder t(1);
    t.site(10);
    t.site(11);
    t.site(12);
    const auto fan = radial({t});
    // The fan spans 2.6 radians although the lone topic owns the whole circle. Three nodes get
    // slots of 2.6 / 3, about 0.87, and sit in the slot middles: one slot before the topic's
    // angle, on it, and one slot after.
    expectAt(fan.pagePositions.at(idOf(10)), 380, kLayoutPi / 2 - 2.6 / 3);
    expectAt(fan.pagePositions.at(idOf(11)), 380, kLayoutPi / 2);
    expectAt(fan.pagePositions.at(idOf(12)), 380, kLayoutPi / 2 + 2.6 / 3);

    std::vector<TopicBuilder> eight;
    for (int n = 1; n <= 8; ++n) eight.push_back(TopicBuilder(n, n * 0.1));
    const auto ring = radial(eight);
    for (int n = 1; n <= 8; ++n) {
        // Eight slices of 45° start at −90°, so topic 1 sits at −67.5° and topic 5 at 112.5°.
        // Topics 4 and 5 flank straight down, 8 and 1 straight up; in both pairs the higher number
        // is the one pushed out to 280.
        const double mid = -kLayoutPi / 2 + (n - 0.5) * kLayoutPi / 4;
        const bool pushed = n == 5 || n == 8;  // 112.5° and 247.5°
        expectAt(ring.topicBoxPositions.at(idOf(n)), pushed ? 280 : 200, mid);
    }
}

TEST(LayoutRadial, CollapsedAndUnreachableNodesGetNoPosition) {
    TopicBuilder t(1);
    t.site(10).isCollapsed = true;
    t.site(11, 10);
    t.subtopic(20);
    t.site(12, std::nullopt, 20);
    t.site(13, 99);                    // parent missing, no subtopic: a root
    t.site(14, 98, 20);                // parent missing inside a subtopic: unreachable
    t.site(15, std::nullopt, 97);      // subtopic missing
    t.site(16, 17);                    // a loop of parents
    t.site(17, 16);
    const auto p = radial({t});
    EXPECT_TRUE(p.pagePositions.count(idOf(10)));
    // Collapsing hides what lies below a node, not the node itself, so 10 is placed and its child
    // 11 is not.
    EXPECT_FALSE(p.pagePositions.count(idOf(11)));
    EXPECT_TRUE(p.pagePositions.count(idOf(12)));
    EXPECT_TRUE(p.pagePositions.count(idOf(13)));
    EXPECT_FALSE(p.pagePositions.count(idOf(14)));
    EXPECT_FALSE(p.pagePositions.count(idOf(15)));
    EXPECT_FALSE(p.pagePositions.count(idOf(16)));
    EXPECT_TRUE(p.subtopicPositions.count(idOf(20)));

    TopicBuilder closed(2);
    closed.collapsed();
    closed.site(30);
    const auto c = radial({closed});
    EXPECT_EQ(c.topicBoxPositions.size(), 1u);
    EXPECT_TRUE(c.pagePositions.empty());
}
