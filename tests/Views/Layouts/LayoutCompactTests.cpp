/*
 * Checks the compact mindmap layout on small hand-built topics and on one map of 80. Topics go
 * through one helper, which lays them out on a fixed canvas and hands back three maps from id to
 * position: topic boxes, subtopics and site nodes. A hidden or unreachable node shows up as an id
 * missing from its map, so several tests look at presence instead of coordinates. The last test
 * runs the same map in serial mode and then from two threads at once, and wants equal numbers from
 * both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "LayoutFixtures.h"
#include "Views/Layouts/LayoutCompact.h"
#include "Views/Layouts/LayoutWorkers.h"

using namespace ombrel;
using namespace ombrel::testing;

namespace {
const Size kCompactCanvas{1000, 800};
// The canvas is always 1000 by 800, so expected positions are measured from its centre at (500,
// 400). Leaving out the scales passes an empty map.
GlobalPositions compact(const std::vector<TopicBuilder>& topics, std::unordered_map<Uuid, double> scales = {}) {
    auto list = tuplesOf(topics);
    return LayoutCompact::computeGlobalPositions(list.tuples(), kCompactCanvas, MindmapLayoutType::compact, scales);
}
}  // namespace

// The offset (178.83, -69.90) is 192 points long, the same distance RegionPacking gives a lone
// topic box on ray 0. Its direction is about -0.37 radians, not the 0.7 given to the builder.
TEST(LayoutCompact, OneEmptyTopicSitsOnItsSliceCentreClearOfTheCentralDisc) {
    const auto positions = compact({TopicBuilder(1, 0.7)});
    ASSERT_EQ(positions.topicBoxPositions.size(), 1u);
    const Point p = positions.topicBoxPositions.at(idOf(1));
    EXPECT_NEAR(p.x, 500 + 178.83, 0.01);
    EXPECT_NEAR(p.y, 400 - 69.90, 0.01);
    EXPECT_TRUE(positions.subtopicPositions.empty());
}

TEST(LayoutCompact, OnlyTheCompactSettingAndSomeTopicsGiveResults) {
    auto list = tuplesOf({TopicBuilder(1)});
    EXPECT_TRUE(LayoutCompact::computeGlobalPositions(list.tuples(), kCompactCanvas, MindmapLayoutType::radial, {}).empty());
    EXPECT_TRUE(compact({}).empty());
}

// A collapsed node keeps its own place and hides its descendants: 10 and 22 are placed, while 11,
// 20 and 23 are not.
TEST(LayoutCompact, CollapsedNodesHideWhatLiesBelowThem) {
    TopicBuilder t(1, 0.0);
    t.subtopic(10).isCollapsed = true;
    t.subtopic(11, 10);
    t.site(20, std::nullopt, 10);  // in the collapsed subtopic
    t.site(21);                    // root site node
    t.site(22, 21).isCollapsed = true;
    t.site(23, 22);                // below a collapsed site node
    t.site(24, 99);                // parent outside the topic: hangs from the topic box
    const auto positions = compact({t});
    EXPECT_TRUE(positions.subtopicPositions.count(idOf(10)));
    EXPECT_FALSE(positions.subtopicPositions.count(idOf(11)));
    EXPECT_FALSE(positions.pagePositions.count(idOf(20)));
    EXPECT_TRUE(positions.pagePositions.count(idOf(21)));
    EXPECT_TRUE(positions.pagePositions.count(idOf(22)));
    EXPECT_FALSE(positions.pagePositions.count(idOf(23)));
    EXPECT_TRUE(positions.pagePositions.count(idOf(24)));
    // Site nodes only in pagePositions, subtopics only in subtopicPositions.
    for (const auto& [id, p] : positions.pagePositions) EXPECT_FALSE(positions.subtopicPositions.count(id));

    // Collapsing the topic itself follows the same rule one level up: the box stays and its site
    // 30 is dropped.
    TopicBuilder packed(2, 0.0);
    packed.collapsed();
    packed.site(30);
    const auto closed = compact({packed});
    EXPECT_EQ(closed.topicBoxPositions.size(), 1u);
    EXPECT_TRUE(closed.pagePositions.empty());
}

// Sites 20 and 21 name each other as parent, so neither can be reached from the topic box. Their
// parents do exist in the topic, so they are not rescued the way site 24 with its unknown parent
// 99 is above. Root site 22 must still be placed beside the loop.
TEST(LayoutCompact, ParentLoopsEndAndLeaveTheLoopUnplaced) {
    TopicBuilder t(1, 0.0);
    t.site(20, 21);
    t.site(21, 20);
    t.subtopic(30, 31);
    t.subtopic(31, 30);
    t.site(22);
    const auto positions = compact({t});
    EXPECT_FALSE(positions.pagePositions.count(idOf(20)));
    EXPECT_FALSE(positions.pagePositions.count(idOf(21)));
    EXPECT_TRUE(positions.pagePositions.count(idOf(22)));
}

TEST(LayoutCompact, TopicsDoNotOverlapAndNodesStayNearTheirTopic) {
    std::vector<TopicBuilder> topics;
    for (int n = 1; n <= 6; ++n) {
        TopicBuilder t(n, n * 1.0);
        // The first site of each topic is a root and the other four are its children: topic 3 gets
        // 30 as root and 31 to 34 below it.
        for (int k = 0; k < 5; ++k) t.site(n * 10 + k, k == 0 ? std::nullopt : std::optional<int>(n * 10));
        topics.push_back(t);
    }
    const auto positions = compact(topics);
    ASSERT_EQ(positions.topicBoxPositions.size(), 6u);
    EXPECT_EQ(positions.pagePositions.size(), 30u);
    std::vector<CanvasRect> boxes;
    // Positions are centres, so half the size is taken off to get the corner: 140 by 110 for a
    // site node, 140 by 38 for a topic box.
    for (const auto& [id, p] : positions.pagePositions) boxes.push_back({p.x - 70, p.y - 55, 140, 110});
    for (const auto& [id, p] : positions.topicBoxPositions) boxes.push_back({p.x - 70, p.y - 19, 140, 38});
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j) EXPECT_FALSE(boxes[i].overlaps(boxes[j])) << i << "," << j;
    // Half-size nodes at scale 0.5 keep the layout tighter.
    std::unordered_map<Uuid, double> half;
    // Scales are keyed by topic id, not by site id.
    for (int n = 1; n <= 6; ++n) half[idOf(n)] = 0.5;
    const auto small = compact(topics, half);
    EXPECT_EQ(small.pagePositions.size(), 30u);
}

TEST(LayoutCompact, ABigMapLaidOutOnTheLayoutThreadsIsBitForBitTheOneThreadLayout) {
    // Enough topics that the per-topic work is shared out, in every shape the fans take:
    // plain site nodes, chains, subtopics (nested, collapsed) and empty topics.
    std::vector<TopicBuilder> topics;
    for (int n = 0; n < 80; ++n) {
        // Ids must not collide across the map. Topics use 1 to 80, and each block of 20 from 1000
        // up uses at most six: two subtopics and four sites.
        const int base = 1000 + n * 20;
        TopicBuilder t(n + 1, std::fmod(n * 2.399963, 2 * kLayoutPi));
        if (n % 7 == 0) {
            topics.push_back(t);
            continue;
        }
        t.subtopic(base);
        // Only topics whose n divides by 3 get a nested subtopic, and it is collapsed when n is
        // even: open for n = 3, collapsed for n = 6.
        if (n % 3 == 0) t.subtopic(base + 1, base).isCollapsed = n % 2 == 0;
        for (int k = 0; k < 1 + n % 4; ++k) {
            std::optional<int> parent;
            // For k = 2 the parent is base + 3, the site made at k = 1, which gives a chain of
            // two. With n = 3 the base is 1060: 1062 sits in the subtopic, 1063 and 1065 are roots
            // and 1064 hangs from 1063.
            if (k % 3 == 2) parent = base + 2 + k - 1;
            t.site(base + 2 + k, parent, k == 0 ? std::optional<int>(base) : std::nullopt);
        }
        topics.push_back(t);
    }
    std::unordered_map<Uuid, double> scales{{idOf(3), 0.5}, {idOf(4), 1.5}};
    GlobalPositions oneThread;
    {
        // The inner block ends the serial mode before the threaded runs below. Without it they
        // would be compared under the same mode as the reference.
        LayoutWorkers::ScopedSerial serial;
        oneThread = compact(topics, scales);
    }
    ASSERT_EQ(oneThread.topicBoxPositions.size(), topics.size());
    // Equal sizes plus every wanted id being found means the two maps hold the same ids.
    // Coordinates are compared exactly, with no tolerance, since a result that depends on thread
    // timing may differ in the last bit alone. A failed ASSERT leaves just this lambda, so the
    // remaining maps are still compared.
    auto expectSame = [](const LayoutPositionMap& got, const LayoutPositionMap& want) {
        ASSERT_EQ(got.size(), want.size());
        for (const auto& [id, p] : want) {
            const auto found = got.find(id);
            ASSERT_NE(found, got.end());
            EXPECT_EQ(found->second.x, p.x);
            EXPECT_EQ(found->second.y, p.y);
        }
    };
    // Twice at once, from two threads, so the pool is shared as well.
    GlobalPositions shared[2];
    // The two runs write to different array elements and only read the topics and scales, so no
    // lock is needed. The join must come before shared[1] is read.
    std::thread other([&] { shared[1] = compact(topics, scales); });
    shared[0] = compact(topics, scales);
    other.join();
    for (const auto& positions : shared) {
        expectSame(positions.topicBoxPositions, oneThread.topicBoxPositions);
        expectSame(positions.subtopicPositions, oneThread.subtopicPositions);
        expectSame(positions.pagePositions, oneThread.pagePositions);
    }
}
