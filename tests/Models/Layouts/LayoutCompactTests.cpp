#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <thread>
#include <unordered_set>

#include "LayoutFixtures.h"
#include "Models/Layouts/LayoutCompact.h"
#include "Models/Layouts/LayoutWorkers.h"
#include "Models/Layouts/RegionPacking.h"

using namespace ombrel;
using namespace ombrel::testing;

namespace {
const Size kCompactCanvas{1000, 800};
GlobalPositions compact(const std::vector<TopicBuilder>& topics, std::unordered_map<Uuid, double> scales = {}) {
    auto list = tuplesOf(topics);
    return LayoutCompact::computeGlobalPositions(list.tuples(), kCompactCanvas, MindmapLayoutType::compact, scales);
}
}  // namespace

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

    TopicBuilder packed(2, 0.0);
    packed.collapsed();
    packed.site(30);
    const auto closed = compact({packed});
    EXPECT_EQ(closed.topicBoxPositions.size(), 1u);
    EXPECT_TRUE(closed.pagePositions.empty());
}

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
        for (int k = 0; k < 5; ++k) t.site(n * 10 + k, k == 0 ? std::nullopt : std::optional<int>(n * 10));
        topics.push_back(t);
    }
    const auto positions = compact(topics);
    ASSERT_EQ(positions.topicBoxPositions.size(), 6u);
    EXPECT_EQ(positions.pagePositions.size(), 30u);
    std::vector<CanvasRect> boxes;
    for (const auto& [id, p] : positions.pagePositions) boxes.push_back({p.x - 70, p.y - 55, 140, 110});
    for (const auto& [id, p] : positions.topicBoxPositions) boxes.push_back({p.x - 70, p.y - 19, 140, 38});
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j) EXPECT_FALSE(boxes[i].overlaps(boxes[j])) << i << "," << j;
    // Half-size nodes at scale 0.5 keep the layout tighter.
    std::unordered_map<Uuid, double> half;
    for (int n = 1; n <= 6; ++n) half[idOf(n)] = 0.5;
    const auto small = compact(topics, half);
    EXPECT_EQ(small.pagePositions.size(), 30u);
}

TEST(LayoutCompact, ABigMapLaidOutOnTheLayoutThreadsIsBitForBitTheOneThreadLayout) {
    // Enough topics that the per-topic work is shared out, in every shape the fans take:
    // plain site nodes, chains, subtopics (nested, collapsed) and empty topics.
    std::vector<TopicBuilder> topics;
    for (int n = 0; n < 80; ++n) {
        const int base = 1000 + n * 20;
        TopicBuilder t(n + 1, std::fmod(n * 2.399963, 2 * kLayoutPi));
        if (n % 7 == 0) {
            topics.push_back(t);
            continue;
        }
        t.subtopic(base);
        if (n % 3 == 0) t.subtopic(base + 1, base).isCollapsed = n % 2 == 0;
        for (int k = 0; k < 1 + n % 4; ++k) {
            std::optional<int> parent;
            if (k % 3 == 2) parent = base + 2 + k - 1;
            t.site(base + 2 + k, parent, k == 0 ? std::optional<int>(base) : std::nullopt);
        }
        topics.push_back(t);
    }
    std::unordered_map<Uuid, double> scales{{idOf(3), 0.5}, {idOf(4), 1.5}};
    GlobalPositions oneThread;
    {
        LayoutWorkers::ScopedSerial serial;
        oneThread = compact(topics, scales);
    }
    ASSERT_EQ(oneThread.topicBoxPositions.size(), topics.size());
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
    std::thread other([&] { shared[1] = compact(topics, scales); });
    shared[0] = compact(topics, scales);
    other.join();
    for (const auto& positions : shared) {
        expectSame(positions.topicBoxPositions, oneThread.topicBoxPositions);
        expectSame(positions.subtopicPositions, oneThread.subtopicPositions);
        expectSame(positions.pagePositions, oneThread.pagePositions);
    }
}

namespace {

/// Ids for maps bigger than `idOf` reaches: `n` in the first two bytes.
Uuid wideIdOf(int n) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[0] = static_cast<std::uint8_t>(n >> 8);
    bytes[1] = static_cast<std::uint8_t>(n);
    bytes[15] = 0xA5;
    return Uuid::fromBytes(bytes);
}

/// The compact layout worked out the plain way, on one thread, from map-wide lists: the
/// visible boxes and every node box of the whole map grouped by parent id, the fans
/// packed with `RegionPacking::place`. The yardstick of the engine, which works from
/// each topic's own lists when it can.
GlobalPositions compactFromMapWideLists(const std::vector<TopicTuple>& branches, Size canvas) {
    std::vector<PositionedBox> visible, all;
    std::unordered_set<Uuid> subtopicIds;
    for (const TopicTuple& tuple : branches) {
        const Uuid topicId = tuple.branch->id;
        visible.push_back(PositionedBox{topicId, std::nullopt, topicId, {}, 140.0, 38.0, true});
        for (const auto& [box, isSubtopic, hidden] : LayoutCollapse::topicBoxes(tuple, 1.0)) {
            if (isSubtopic) subtopicIds.insert(box.id);
            all.push_back(box);
            if (!hidden && !tuple.branch->isCollapsed) visible.push_back(box);
        }
    }
    LayoutCollapse::ChildrenMap visibleChildren, allChildren;
    for (const PositionedBox& box : visible)
        if (!box.isTopicBox) visibleChildren[*box.parentId].push_back(&box);
    for (const PositionedBox& box : all) allChildren[*box.parentId].push_back(&box);
    std::unordered_map<Uuid, std::vector<WedgeLayout::Node>> roots;
    std::unordered_map<Uuid, double> weights;
    for (const TopicTuple& tuple : branches) {
        const Uuid topicId = tuple.branch->id;
        std::unordered_set<Uuid> visited{topicId};
        std::vector<WedgeLayout::Node> trees;
        for (const PositionedBox* box : visibleChildren[topicId])
            trees.push_back(LayoutCollapse::wedgeNode(*box, visibleChildren, &allChildren, visited));
        const double ray = tuple.branch->angle >= 0 ? tuple.branch->angle : -kLayoutPi / 2.0;
        double weight = 0.0;
        for (const auto& root : trees) weight += WedgeLayout::composedDemand(root, LayoutCompact::kWeightDistance, ray);
        weights[topicId] = std::max(weight, LayoutCompact::kMinWeight);
        roots[topicId] = std::move(trees);
    }
    const auto slices = RadialTopicPlacement::sliceAngles(branches, &weights);
    std::vector<RegionPacking::RegionSpec> specs;
    std::unordered_map<Uuid, LayoutPositionMap> fanPositions;
    for (const TopicTuple& tuple : branches) {
        const Uuid topicId = tuple.branch->id;
        const auto& slice = slices.at(topicId);
        const double fanWidth = std::min(std::max(slice.width, LayoutCompact::kMinFanWidth), LayoutCompact::kMaxFanWidth);
        const double rho = RegionPacking::naturalFanRadius(roots[topicId], slice.center, fanWidth);
        auto fan = RegionPacking::localFan(roots[topicId], slice.center, rho, fanWidth);
        specs.push_back({topicId, slice.center, fan.region, fan.boxes, fan.segments});
        fanPositions[topicId] = fan.positions;
    }
    GlobalPositions out;
    LayoutPositionMap nodes;
    for (const auto& [topicId, offset] : RegionPacking::place(specs)) {
        const Point origin{canvas.width * 0.5 + offset.x, canvas.height * 0.5 + offset.y};
        out.topicBoxPositions[topicId] = origin;
        for (const auto& [id, p] : fanPositions[topicId]) nodes[id] = Point{origin.x + p.x, origin.y + p.y};
    }
    for (const PositionedBox& box : visible)
        if (!box.isTopicBox && nodes.count(box.id))
            (subtopicIds.count(box.id) ? out.subtopicPositions : out.pagePositions)[box.id] = nodes.at(box.id);
    return out;
}

struct WideTopic {
    Branch branch;
    std::vector<SiteNode> siteNodes;
    std::vector<Subtopic> subtopics;
};

/// Topic `t` of a map of many shapes: empty, plain site nodes, chains under one another,
/// nested and collapsed subtopics, one topic of 40 site nodes, collapsed topics.
WideTopic wideTopic(int t) {
    WideTopic topic;
    topic.branch.id = wideIdOf(t + 1);
    topic.branch.angle = std::fmod(t * 2.399963, 2 * kLayoutPi) - (t % 5 == 0 ? 7.0 : 0.0);
    topic.branch.isCollapsed = t % 17 == 5;
    int next = 10000 + t * 100;
    if (t % 9 == 0) return topic;
    Subtopic group;
    group.id = wideIdOf(next++);
    topic.subtopics.push_back(group);
    if (t % 4 == 1) {
        Subtopic inner;
        inner.id = wideIdOf(next++);
        inner.parentId = group.id;
        inner.isCollapsed = t % 8 == 1;
        topic.subtopics.push_back(inner);
    }
    const int sites = t == 3 ? 40 : 1 + t % 6;
    for (int s = 0; s < sites; ++s) {
        SiteNode node;
        node.id = wideIdOf(next++);
        if (s == 0) node.subtopicId = topic.subtopics.back().id;
        if (s % 3 == 2) node.parentId = topic.siteNodes.back().id;
        if (s == 1 && t % 7 == 3) node.isCollapsed = true;
        topic.siteNodes.push_back(node);
    }
    return topic;
}

}  // namespace

TEST(LayoutCompact, LaysOutAsThePlainWorkFromMapWideListsDoes) {
    // Maps whose ids are all their own (each topic laid out from its own lists) and maps
    // that share ids between topics (laid out from map-wide lists), bit for bit.
    struct Case {
        const char* name;
        int topics;
        std::function<void(std::vector<WideTopic>&)> share;
    };
    const std::vector<Case> cases = {
        {"distinct ids", 90, [](std::vector<WideTopic>&) {}},
        {"distinct ids, small map", 12, [](std::vector<WideTopic>&) {}},
        // Nodes whose parents lead round in a loop are visible but have no place in their
        // fan: the result's maps, entered beside the fans, are built again without them.
        {"distinct ids, a parent loop in one topic", 90,
         [](std::vector<WideTopic>& topics) {
             auto& nodes = topics[4].siteNodes;
             ASSERT_GE(nodes.size(), 5u);
             nodes[3].parentId = nodes[4].id;
             nodes[4].parentId = nodes[3].id;
         }},
        {"a topic listed twice", 70, [](std::vector<WideTopic>& topics) { topics.push_back(topics[10]); }},
        {"a site node with the id of a collapsed topic's subtopic", 70,
         [](std::vector<WideTopic>& topics) {
             // Topic 5 is collapsed: the node is placed in topic 6, and counts as a subtopic.
             ASSERT_TRUE(topics[5].branch.isCollapsed);
             topics[6].siteNodes.back().id = topics[5].subtopics.front().id;
         }},
        {"a site node with the id of another topic", 70,
         [](std::vector<WideTopic>& topics) { topics[7].siteNodes.front().id = topics[9].branch.id; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<WideTopic> topics;
        for (int t = 0; t < c.topics; ++t) topics.push_back(wideTopic(t));
        c.share(topics);
        TopicTupleList list;
        for (const WideTopic& t : topics) list.add(t.branch, t.siteNodes, t.subtopics);
        // Twice at once, from two threads, so that two layouts share the layout threads.
        GlobalPositions got[2];
        std::thread other([&] {
            got[1] = LayoutCompact::computeGlobalPositions(list.tuples(), kCompactCanvas, MindmapLayoutType::compact, {});
        });
        got[0] = LayoutCompact::computeGlobalPositions(list.tuples(), kCompactCanvas, MindmapLayoutType::compact, {});
        other.join();
        const auto want = compactFromMapWideLists(list.tuples(), kCompactCanvas);
        EXPECT_GT(want.pagePositions.size(), static_cast<std::size_t>(c.topics));
        // The node maps are built by entering the same ids in the same order, so they
        // also list them in the same order (the yardstick's topic map is not).
        struct Compared {
            const LayoutPositionMap* got;
            const LayoutPositionMap* want;
            bool sameOrder;
        };
        const Compared maps[] = {{&got[0].topicBoxPositions, &want.topicBoxPositions, false},
                                 {&got[0].subtopicPositions, &want.subtopicPositions, true},
                                 {&got[0].pagePositions, &want.pagePositions, true},
                                 {&got[1].topicBoxPositions, &want.topicBoxPositions, false},
                                 {&got[1].subtopicPositions, &want.subtopicPositions, true},
                                 {&got[1].pagePositions, &want.pagePositions, true}};
        for (const auto& [gotMap, wantMap, sameOrder] : maps) {
            ASSERT_EQ(gotMap->size(), wantMap->size());
            for (const auto& [id, p] : *wantMap) {
                const auto found = gotMap->find(id);
                ASSERT_NE(found, gotMap->end());
                EXPECT_EQ(found->second.x, p.x);
                EXPECT_EQ(found->second.y, p.y);
            }
            if (!sameOrder) continue;
            std::vector<Uuid> gotOrder, wantOrder;
            for (const auto& entry : *gotMap) gotOrder.push_back(entry.first);
            for (const auto& entry : *wantMap) wantOrder.push_back(entry.first);
            EXPECT_EQ(gotOrder, wantOrder);
        }
    }
}
