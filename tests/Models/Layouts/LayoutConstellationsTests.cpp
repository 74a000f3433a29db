/*
 * Tests the constellation layout from its parts up to whole maps. The first tests give
 * ConstellationSystem and GalaxyPacking plain numbers: sectors shared out among root nodes, the
 * positions and bounding radius of a single system, and the spots of discs around the centre. The
 * later ones build topics with TopicBuilder, run LayoutConstellations on a fixed canvas and check
 * which nodes get a position. y grows downward, so straight up is a negative y.
 */
#include <gtest/gtest.h>

#include "LayoutFixtures.h"
#include "Models/Layouts/ConstellationSystem.h"
#include "Models/Layouts/LayoutConstellations.h"

using namespace ombrel;
using namespace ombrel::testing;

namespace {
const Size kConstellationsCanvas{1000, 800};
// Topics without an entry in `scales` are laid out at scale 1; the expected 110 + hypot(70, 19) of
// a lone topic depends on that.
GlobalPositions constellations(const std::vector<TopicBuilder>& topics, std::unordered_map<Uuid, double> scales = {}) {
    auto list = tuplesOf(topics);
    return LayoutConstellations::computeGlobalPositions(list.tuples(), kConstellationsCanvas, MindmapLayoutType::constellations,
                                                        scales);
}
}  // namespace

TEST(ConstellationSystem, AllocatesSectorsAsWorked) {
    auto three = ConstellationSystem::allocate({1.0, 1.0, 1.0});
    ASSERT_EQ(three.size(), 3u);
    for (const auto& s : three) EXPECT_NEAR(s.width, kLayoutTwoPi / 3, 1e-12);
    auto eight = ConstellationSystem::allocate(std::vector<double>(8, 1.0));
    ASSERT_EQ(eight.size(), 6u);
    // Eight roots share six sectors, so two sectors take two roots. The half-open ranges break at
    // i * 8 / 6 rounded up: 1.33 gives 2, 2.67 gives 3, then 4, 5.33 gives 6, 6.67 gives 7, and 8.
    const std::vector<std::pair<std::size_t, std::size_t>> ranges{{0, 2}, {2, 3}, {3, 4}, {4, 6}, {6, 7}, {7, 8}};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(eight[i].begin, ranges[i].first);
        EXPECT_EQ(eight[i].end, ranges[i].second);
        EXPECT_NEAR(eight[i].width, kLayoutPi / 3, 1e-12);
    }
    EXPECT_TRUE(ConstellationSystem::allocate({}).empty());
}

TEST(ConstellationSystem, SystemsScaleUniformlyAndStartStraightUp) {
    const auto empty = ConstellationSystem::layout({}, 0.5);
    EXPECT_TRUE(empty.positions.empty());
    // With no roots only the 140 by 38 topic box counts, and the radius is half its diagonal:
    // about 72.5, which scale 0.5 turns into 36.3.
    EXPECT_NEAR(empty.boundingRadius, 0.5 * std::hypot(70.0, 19.0), 1e-9);

    std::vector<WedgeLayout::Node> roots{{idOf(1), 140, 110, {}, false}, {idOf(2), 140, 110, {}, false}};
    const auto full = ConstellationSystem::layout(roots, 1.0);
    const auto half = ConstellationSystem::layout(roots, 0.5);
    EXPECT_LT(full.positions.at(idOf(1)).y, -50);  // first sector straight up
    EXPECT_NEAR(full.positions.at(idOf(1)).x, 0, 1e-6);
    EXPECT_GT(full.positions.at(idOf(2)).y, 50);   // second straight down
    EXPECT_NEAR(half.positions.at(idOf(2)).y, full.positions.at(idOf(2)).y * 0.5, 1e-9);
    EXPECT_NEAR(half.boundingRadius, full.boundingRadius * 0.5, 1e-9);
}

TEST(GalaxyPacking, DiscsClearEarlierDiscsAlongTheirRays) {
    EXPECT_TRUE(GalaxyPacking::place({}, 110).empty());
    const auto one = GalaxyPacking::place({{idOf(1), 0.0, 10}}, 110);
    EXPECT_NEAR(one.at(idOf(1)).x, 120, 1e-9);
    const auto two = GalaxyPacking::place({{idOf(2), 0.0, 20}, {idOf(1), 0.0, 10}}, 110);
    EXPECT_NEAR(two.at(idOf(1)).x, 120, 1e-9);
    // Both discs lie on the ray at angle 0. Disc 1 gets the inner spot though it is listed second:
    // 110 + 10 = 120. Disc 2 has to clear it and lands at 120 + 10 + 20 plus a gap of 12, which is
    // 162.
    EXPECT_NEAR(two.at(idOf(2)).x, 162, 1e-9);
}

TEST(LayoutConstellations, TopicsAndTheirContent) {
    EXPECT_TRUE(constellations({}).empty());
    {
        // The topic is there but the setting names another layout, so the result must be empty.
        auto list = tuplesOf({TopicBuilder(1)});
        EXPECT_TRUE(LayoutConstellations::computeGlobalPositions(list.tuples(), kConstellationsCanvas, MindmapLayoutType::compact, {})
                        .empty());
    }
    const auto single = constellations({TopicBuilder(1)});
    EXPECT_NEAR(single.topicBoxPositions.at(idOf(1)).x, 500, 1e-9);
    // A lone topic goes straight below the canvas centre although its stored angle is 0: 400 + 110
    // + 72.5 is about 582.5.
    EXPECT_NEAR(single.topicBoxPositions.at(idOf(1)).y, 400 + 110 + std::hypot(70.0, 19.0), 1e-9);

    // T with subtopic S holding A, B under A, and C at the top: roots [S, C].
    TopicBuilder t(1);
    t.subtopic(10);
    t.site(20, std::nullopt, 10);
    t.site(21, 20);
    t.site(22);
    t.site(23, 22).isCollapsed = true;
    t.site(24, 23);
    const auto p = constellations({t});
    const Point box = p.topicBoxPositions.at(idOf(1));
    EXPECT_LT(p.subtopicPositions.at(idOf(10)).y, box.y);  // the first root straight above
    EXPECT_NEAR(p.subtopicPositions.at(idOf(10)).x, box.x, 1e-6);
    for (int n : {20, 21, 22, 23}) EXPECT_TRUE(p.pagePositions.count(idOf(n))) << n;
    // Node 23 is collapsed yet keeps its own place; only its child 24 is hidden.
    EXPECT_FALSE(p.pagePositions.count(idOf(24)));

    TopicBuilder closed(2);
    closed.collapsed();
    closed.site(30);
    const auto c = constellations({closed});
    EXPECT_EQ(c.topicBoxPositions.size(), 1u);
    EXPECT_TRUE(c.pagePositions.empty());
}

TEST(LayoutConstellations, ParentLoopsEndAndLeaveTheLoopUnplaced) {
    TopicBuilder t(1);
    t.site(20, 21);  // a loop of site-node parents
    t.site(21, 20);
    t.subtopic(30, 31);  // a loop of subtopic parents
    t.subtopic(31, 30);
    t.site(32, std::nullopt, 30);  // inside the looping subtopics
    t.site(22);
    const auto p = constellations({t});
    EXPECT_TRUE(p.topicBoxPositions.count(idOf(1)));
    EXPECT_TRUE(p.pagePositions.count(idOf(22)));
    // Each node of a loop has a parent, so none is a root and a walk down from the topic never
    // meets them. Node 32 has no parent node but sits in subtopic 30, so it is lost along with it.
    for (int n : {20, 21, 32}) EXPECT_FALSE(p.pagePositions.count(idOf(n))) << n;
    for (int n : {30, 31}) EXPECT_FALSE(p.subtopicPositions.count(idOf(n))) << n;
}
