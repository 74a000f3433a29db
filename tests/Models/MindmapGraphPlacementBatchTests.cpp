// Placing many new topics at once gives each the angle and colour it gets placed one by
// one after the topics before it.

#include "Models/MindmapGraphFixture.h"

#include <cmath>
#include <functional>

namespace ombrel::test {
namespace {

using PlacementBatchTest = GraphTest;

// Each case builds the same starting map in two graphs. One places the new topics singly with
// calculateAngleForNewBranch and getBestColorIndexForAngle and serves as the reference; the other
// hands the whole list to placeNewBranches. Angles and colours must then agree topic by topic.
TEST_F(PlacementBatchTest, TopicsPlacedTogetherStandWhereThoseAddedOneByOneStand) {
    struct Case {
        const char* what;
        /// The map's topics before the new ones come.
        std::function<void(MindmapGraph&)> map;
        int newTopics;
        /// Which of the new topics bring their own angle and colour (a topic that keeps its
        /// place), and which are pinned.
        std::function<bool(int)> keepsItsPlace, pinned;
    };
    const auto none = [](int) { return false; };
    // Builds a set-up step that runs later, once for each graph. Count and map id are captured by
    // value because the parameters are gone by then.
    const auto spread = [](int count, std::int64_t mapId) {
        return [=](MindmapGraph& graph) {
            for (int i = 0; i < count; ++i) {
                // The remainder wraps the angle into the range from -pi to pi: for i = 2, 4.799926
                // becomes about -1.483.
                const double angle = std::remainder(i * 2.399963, 2 * M_PI);
                const Uuid id = addBranch(graph, "Topic " + std::to_string(i), {}, mapId, angle);
                editById(graph, id, [&](Branch& b) {
                    b.colorIndex = i % 12;
                    // The times do not follow the order of adding, and they repeat every 11
                    // topics: i = 0 and i = 11 both get offset 0, while i = 1 gets 37 * 7 = 259
                    // seconds.
                    b.lastInteractedAt = Date::fromUnixSeconds(1'650'000'000.0 + 37 * ((i * 7) % 11));
                    // With 60 topics, numbers 4, 13, 22 and so on are pinned and 6, 19, 32 and so
                    // on hidden; number 58 is both.
                    b.isPinned = i % 9 == 4;
                    b.isHidden = i % 13 == 6;
                });
            }
        };
    };
    const Case cases[] = {
        {"an empty map", [](MindmapGraph&) {}, 20, none, none},
        {"a few topics, free places on the wheel", spread(3, 1), 15, none, none},
        {"every place on the wheel taken, pinned and hidden topics among them", spread(60, 1), 40,
         [](int i) { return i % 3 == 1; }, none},
        {"every open topic pinned", [](MindmapGraph& graph) {
             for (int i = 0; i < 14; ++i) {
                 const Uuid id = addBranch(graph, "Pinned " + std::to_string(i), {}, 1, i * 0.45 - 3);
                 editById(graph, id, [&](Branch& b) { b.isPinned = true; b.colorIndex = i % 5; });
             }
         }, 12, none, [](int i) { return i % 2 == 0; }},
        {"the topics of another map do not count", spread(50, 2), 10, none, none},
        {"angles beyond the wheel, as an older map may hold them", [](MindmapGraph& graph) {
             for (int i = 0; i < 40; ++i) {
                 // Here fmod leaves the angle between 0 and 2 pi, so i = 2 stays at 4.799926,
                 // beyond pi.
                 const Uuid id = addBranch(graph, "Old " + std::to_string(i), {}, 1, std::fmod(i * 2.399963, 2 * M_PI));
                 editById(graph, id, [&](Branch& b) {
                     b.colorIndex = (i * 7) % 12;
                     b.lastInteractedAt = Date::fromUnixSeconds(1'650'000'000.0 + i);
                 });
             }
         }, 15, [](int i) { return i % 5 == 2; }, none},
        {"topics touched at one instant", [](MindmapGraph& graph) {
             for (int i = 0; i < 30; ++i) {
                 const double angle = std::remainder(i * 1.1, 2 * M_PI);
                 const Uuid id = addBranch(graph, "Same " + std::to_string(i), {}, 1, angle);
                 editById(graph, id, [&](Branch& b) {
                     // With equal times nothing but the way ties are broken decides the order, and
                     // both ways of placing must break them alike.
                     b.lastInteractedAt = Date::fromUnixSeconds(1'650'000'000);
                     b.colorIndex = (i * 5) % 12;
                 });
             }
         }, 25, [](int i) { return i % 4 == 0; }, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cap = 10;
        MindmapGraph& oneByOne = makeGraph();
        MindmapGraph& together = makeGraph();
        c.map(oneByOne);
        c.map(together);
        const Date now = Date::fromUnixSeconds(1'700'500'000);
        std::vector<Branch> fresh;
        std::vector<bool> place;
        for (int i = 0; i < c.newTopics; ++i) {
            // The new topics go on map 1 and are dated later than those the set-up steps date
            // themselves.
            Branch b("New " + std::to_string(i), 1, 0, 0, now);
            b.lastInteractedAt = now;
            b.isPinned = c.pinned(i);
            // The comma joins both assignments under the one condition. Kept angles may pass pi: i
            // = 37 gives 9.1.
            if (c.keepsItsPlace(i)) b.angle = 0.3 * i - 2, b.colorIndex = i % 7;
            fresh.push_back(b);
            place.push_back(!c.keepsItsPlace(i));
        }
        // One by one, each added before the next is placed.
        std::vector<Branch> expected = fresh;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (place[i]) {
                // The angle comes first, because the colour is chosen for that angle.
                expected[i].angle = oneByOne.calculateAngleForNewBranch(1);
                expected[i].colorIndex = oneByOne.getBestColorIndexForAngle(expected[i].angle, 1);
            }
            // Topics that keep their place are added too, so later ones are placed with them in
            // view.
            oneByOne.editBranches([&](std::vector<Branch>& list) { list.push_back(expected[i]); });
        }
        std::vector<Branch> placed = fresh;
        together.placeNewBranches(placed, place, 1);
        for (std::size_t i = 0; i < placed.size(); ++i) {
            // Compared exactly, with no tolerance for rounding. The loop also covers topics that
            // were not to be placed, whose own angle and colour must come through unchanged.
            EXPECT_EQ(placed[i].angle, expected[i].angle) << "topic " << i;
            EXPECT_EQ(placed[i].colorIndex, expected[i].colorIndex) << "topic " << i;
        }
    }
}

}  // namespace
}  // namespace ombrel::test
