/*
 * Tests how the other topics of a map, and how recently each was touched, decide a topic's angle,
 * opacity, size and colour. Topics are added through the fixture, then edited to set dates, pins,
 * hiding or closing, and the graph is asked for a result. Rank 0 is the most recently touched
 * topic, and fading and shrinking grow with the rank. The historical queries answer the same
 * questions for a past date.
 */
#include "Platform/ColorPalette.h"
#include "Models/GraphPlacement.h"
#include "Models/MindmapGraphFixture.h"

#include <cmath>
#include <set>

namespace ombrel::test {
namespace {

using MindmapGraphAging = GraphTest;

constexpr double kDegree = placement::kPi / 180.0;

TEST_F(MindmapGraphAging, ATopicOccupiesOnlyItsNearestSlot) {
    cap = 8;  // slots: 45, -135, 135, -45, 90, 180, -90, 0
    MindmapGraph& graph = makeGraph();
    addBranch(graph, "Near 45", {}, 1, 60 * kDegree);       // nearer to 45 than to 90
    addBranch(graph, "Between", {}, 1, -112.5 * kDegree);  // halfway between -135 and -90: the earlier slot wins
    // Free now: 135, -45, 90, 180, -90, 0. With neighbours weighed, a slot far from both topics wins.
    const double angle = graph.calculateAngleForNewBranch(1);
    EXPECT_NE(std::lround(angle / kDegree), 45);
    EXPECT_NE(std::lround(angle / kDegree), -135);
    // The half turn is listed with both signs, since 180 and -180 degrees are one direction but
    // round to different numbers.
    const std::set<long> freeSlots{135, -45, 90, 180, -180, -90, 0};
    EXPECT_TRUE(freeSlots.count(std::lround(angle / kDegree))) << angle / kDegree;
}

TEST_F(MindmapGraphAging, AFullWheelReusesTheOldestUnpinnedAngleOrTheFirstSlot) {
    cap = 8;
    MindmapGraph& graph = makeGraph();
    const auto slots = placement::angleSlots(8);
    // With a pinned topic on each slot, nothing is free and no angle may be reused, so the graph
    // falls back on the first slot, 45 degrees or pi/4.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const Uuid id = addBranch(graph, "P" + std::to_string(i), {}, 1, slots[i]);
        editById(graph, id, [](Branch& b) { b.isPinned = true; });
    }
    EXPECT_DOUBLE_EQ(graph.calculateAngleForNewBranch(1), placement::kPi / 4);

    // Old is unpinned and was last touched at second 5, so its own angle of 1.234 is handed out
    // again, although that is not one of the slots.
    const Uuid old = addBranch(graph, "Old", {}, 1, 1.234);
    editById(graph, old, [](Branch& b) { b.lastInteractedAt = Date::fromUnixSeconds(5); });
    addBranch(graph, "Recent", {}, 1, 2.5);
    EXPECT_DOUBLE_EQ(graph.calculateAngleForNewBranch(1), 1.234);
}

TEST_F(MindmapGraphAging, RanksFadeAndShrinkTopicsByRecency) {
    MindmapGraph& graph = makeGraph();
    std::vector<Uuid> ids;
    for (int i = 0; i < 4; ++i) {
        ids.push_back(addBranch(graph, "T" + std::to_string(i), {}, 1));
        editById(graph, ids.back(), [&](Branch& b) { b.lastInteractedAt = Date::fromUnixSeconds(100 - i); });
    }
    const Uuid pinned = addBranch(graph, "Pinned", {}, 1);
    editById(graph, pinned, [](Branch& b) { b.isPinned = true; });
    const Uuid hidden = addBranch(graph, "Hidden", {}, 1);
    editById(graph, hidden, [](Branch& b) {
        b.isHidden = true;
        b.lastInteractedAt = Date::fromUnixSeconds(1000);  // most recent, and still counted in the others' ranks
    });
    const Uuid closed = addBranch(graph, "Closed", {}, 1);
    editById(graph, closed, [](Branch& b) { b.deletedAt = Date::now(); });

    // The hidden topic, touched at 1000, takes rank 0, so those touched at 100, 99, 98 and 97 get
    // ranks 1 to 4. The pinned and the closed topic push nobody down.
    EXPECT_EQ(graph.agingRank(byId(graph, ids[0])), 1);
    EXPECT_EQ(graph.agingRank(byId(graph, ids[3])), 4);
    // The expected values fall linearly with the rank: for rank 4, opacity is 1 - 0.3889 = 0.6111
    // and scale is 1 - 0.2222 = 0.7778.
    EXPECT_NEAR(graph.opacityForBranch(byId(graph, ids[3])), 1 - 0.875 / 9 * 4, 1e-12);
    EXPECT_NEAR(graph.scaleForBranch(byId(graph, ids[3])), 1 - 0.5 / 9 * 4, 1e-12);

    struct Expect {
        Uuid id;
        double opacity, scale;
    };
    // A pinned topic is exempt from aging and keeps full opacity and size. Hidden and closed ones
    // vanish through opacity alone; their scale stays 1.
    for (const auto& e : {Expect{pinned, 1, 1}, Expect{hidden, 0, 1}, Expect{closed, 0, 1}}) {
        EXPECT_EQ(graph.opacityForBranch(byId(graph, e.id)), e.opacity);
        EXPECT_EQ(graph.scaleForBranch(byId(graph, e.id)), e.scale);
    }
    // Switching aging off affects a graph already made, but only its sizes: the topic of rank 4
    // still fades.
    agingEnabled = false;
    EXPECT_EQ(graph.scaleForBranch(byId(graph, ids[3])), 1.0);
    EXPECT_LT(graph.opacityForBranch(byId(graph, ids[3])), 1.0);
}

TEST_F(MindmapGraphAging, EqualRecencyFavoursTheEarlierTopic) {
    MindmapGraph& graph = makeGraph();
    const Uuid first = addBranch(graph, "First", {}, 1);
    const Uuid second = addBranch(graph, "Second", {}, 1);
    const Date same = Date::fromUnixSeconds(50);
    editById(graph, first, [&](Branch& b) { b.lastInteractedAt = same; });
    editById(graph, second, [&](Branch& b) { b.lastInteractedAt = same; });
    // The tie goes to the earlier topic on both questions: First is picked as the oldest and also
    // gets rank 0. With equal dates, the oldest topic is therefore not the one with the highest
    // rank number.
    EXPECT_EQ(graph.oldestUnpinnedBranch(1)->id, first);
    EXPECT_EQ(graph.agingRank(byId(graph, first)), 0);
    EXPECT_EQ(graph.agingRank(byId(graph, second)), 1);
}

TEST_F(MindmapGraphAging, HistoricalRanksLookAtTheTopicsOfThatDate) {
    MindmapGraph& graph = makeGraph();
    const Uuid early = addBranch(graph, "Early", {}, 1);
    // Taken between the two additions, so that Early exists at this date and Late does not yet.
    // Late must then come out like a hidden topic: opacity 0, scale 1.
    const Date between = Date::now();
    const Uuid late = addBranch(graph, "Late", {}, 1);
    editById(graph, early, [](Branch& b) { b.isPinned = true; });
    EXPECT_EQ(graph.agingRankHistorical(byId(graph, early), between), 0);  // pinned today, ranked then
    EXPECT_EQ(graph.opacityForBranchHistorical(byId(graph, late), between), 0.0);
    EXPECT_EQ(graph.scaleForBranchHistorical(byId(graph, late), between), 1.0);
}

TEST_F(MindmapGraphAging, TheWholeMapsRanksAreTheOneByOneRanks) {
    MindmapGraph& graph = makeGraph();
    struct Topic {
        int created, touched;
        bool pinned, hidden, closedAt30;
        std::int64_t mapId;
    };
    // The times are chosen around the dates 11, 22 and 35 used below. In map 1, the topics created
    // at 10 and 5 exist at 11; those of 20 and 15 have joined by 22; by 35 the one of 15 has
    // closed and the one of 25 has come. The topic of 40 counts only today. Two topics share the
    // touch time 40, which makes a tie at 22.
    const Topic topics[] = {{10, 50, false, false, false, 1}, {20, 40, true, false, false, 1},
                            {5, 60, false, true, false, 1},   {15, 40, false, false, true, 1},
                            {25, 70, false, false, false, 1}, {12, 80, false, false, false, 2},
                            {40, 90, false, false, false, 1}};
    std::vector<Uuid> ids;
    for (const Topic& t : topics) {
        ids.push_back(addBranch(graph, "T", {}, t.mapId));
        editById(graph, ids.back(), [&](Branch& b) {
            b.createdAt = Date::fromUnixSeconds(t.created);
            b.lastInteractedAt = Date::fromUnixSeconds(t.touched);
            b.isPinned = t.pinned;
            b.isHidden = t.hidden;
            if (t.closedAt30) b.deletedAt = Date::fromUnixSeconds(30);
        });
    }
    // An unranked topic has no entry in the map. Turning that into nullopt makes a topic that is
    // ranked by only one of the two ways fail the comparison.
    const auto rankIn = [](const std::unordered_map<Uuid, int>& ranks, const Uuid& id) {
        const auto found = ranks.find(id);
        return found == ranks.end() ? std::nullopt : std::optional<int>(found->second);
    };
    for (const std::int64_t mapId : {1, 2}) {
        const auto today = graph.agingRanks(mapId, std::nullopt);
        for (const Uuid& id : ids)
            if (byId(graph, id).mapId == mapId) {
                EXPECT_EQ(rankIn(today, id), graph.agingRank(byId(graph, id)));
            }
        for (const int when : {11, 22, 35}) {
            const Date date = Date::fromUnixSeconds(when);
            const auto then = graph.agingRanks(mapId, date);
            for (const Uuid& id : ids) {
                if (byId(graph, id).mapId != mapId) continue;
                EXPECT_EQ(rankIn(then, id), graph.agingRankHistorical(byId(graph, id), date)) << when;
            }
        }
    }
}

// The two topics nearest an angle, nearest first; of two as near, the one earlier in the
// list (distances in radians around the circle).
TEST_F(MindmapGraphAging, TheNeighboursOfAnAngleAreTheTwoNearestTheEarlierOfTwoAsNearFirst) {
    MindmapGraph& graph = makeGraph();
    std::vector<Branch> topics;
    for (const auto& [name, angle] : std::vector<std::pair<std::string, double>>{
             {"A", 1.0}, {"B", -1.0}, {"C", 0.5}, {"D", -0.5}, {"E", 3.0}})
        topics.emplace_back(name, 1, 0, angle);
    // For 0.75, both A and C are 0.25 away. For -3.1, E is 6.1 away directly but only 2*pi - 6.1,
    // about 0.18, across the half turn, which puts it ahead of B at 2.1.
    const struct {
        double angle;
        std::vector<std::string> nearest;
    } cases[] = {
        {0.0, {"C", "D"}},   // as near either side: C comes first in the list
        {0.75, {"A", "C"}},  // as near again: A is earlier
        {-3.1, {"E", "B"}},  // across the half turn
        {-0.9, {"B", "D"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& topic : graph.getNeighborBranches(c.angle, topics)) got.push_back(topic.name);
        EXPECT_EQ(got, c.nearest) << c.angle;
    }
    EXPECT_TRUE(graph.getNeighborBranches(0.0, {}).empty());
    ASSERT_EQ(graph.getNeighborBranches(2.0, {topics[4]}).size(), 1u);
}

TEST_F(MindmapGraphAging, AHiddenNeighboursColourCountsAsFreeButIsStillAvoided) {
    MindmapGraph& graph = makeGraph();
    const Uuid hidden = addBranch(graph, "Hidden", {}, 1, 0.0);
    editById(graph, hidden, [](Branch& b) {
        b.isHidden = true;
        b.colorIndex = 0;
    });
    const auto& palette = colors(ColorPalette::defaultPalette);
    // The expected colour is the palette entry farthest from entry 0 in red, green and blue. The
    // strict comparison below leaves a tie with the lower index, and entry 0 itself is not a
    // candidate.
    std::int64_t farthest = 1;
    double best = -1;
    for (std::size_t i = 1; i < palette.size(); ++i) {
        const double d = std::hypot(palette[i].red - palette[0].red, palette[i].green - palette[0].green,
                                    palette[i].blue - palette[0].blue);
        if (d > best) {
            best = d;
            farthest = static_cast<std::int64_t>(i);
        }
    }
    EXPECT_EQ(graph.getBestColorIndexForAngle(0.1), farthest);
}

TEST_F(MindmapGraphAging, WithEveryColourInUseTheNeighboursColoursAreAvoided) {
    MindmapGraph& graph = makeGraph();
    for (int i = 0; i < 12; ++i) {
        const Uuid id = addBranch(graph, "T" + std::to_string(i), {}, 1, -3.0 + i * 0.5);
        editById(graph, id, [&](Branch& b) { b.colorIndex = i; });
    }
    // This is -2.76: 0.24 from T0 at -3.0 and 0.26 from T1 at -2.5, so these two are the
    // neighbours. Which of the other colours is chosen is left open.
    const std::int64_t chosen = graph.getBestColorIndexForAngle(-3.0 + 0.24);  // between T0 and T1
    EXPECT_NE(chosen, 0);
    EXPECT_NE(chosen, 1);
}

}  // namespace
}  // namespace ombrel::test
