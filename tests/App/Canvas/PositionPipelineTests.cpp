/*
 * Follows a map from its topics to the points drawn on screen, one stage per group of tests. A
 * hash of the structure keys a stored layout; the position source answers from its cache, then the
 * persistent store, and runs an engine when neither has it. The render state then moves the boxes
 * from one layout to the next along a spring curve, and a drawn-positions object blends the two
 * sets for a given progress. Times are plain numbers passed in by the tests, so nothing here waits
 * on a clock. Within one state the order of calls matters, since a new hash begins an animation
 * from whatever the calls before it left drawn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "../../Models/Layouts/LayoutFixtures.h"
#include "App/Canvas/CanvasPositionSource.h"
#include "App/Canvas/PositionAnimation.h"
#include "App/Canvas/StructureHash.h"

using namespace ombrel;
using namespace ombrel::testing;

namespace {

// Builds the tuples afresh on every call, so two calls with equal topics compare by content and
// not by shared objects.
std::int64_t hashOf(const std::vector<TopicBuilder>& topics, std::unordered_map<Uuid, double> scales = {}) {
    auto list = tuplesOf(topics);
    return StructureHash::compute(list.tuples(), scales);
}

// The order of the calls matters: the cases below reach into the lists by index, so siteNodes[0]
// must be 20, which sits in subtopic 10, siteNodes[1] must be 21, which has neither parent nor
// subtopic, and subtopics[1] must be 11.
TopicBuilder sample() {
    TopicBuilder t(1, 0.5);
    t.subtopic(10);
    t.subtopic(11);
    t.site(20, std::nullopt, 10);
    t.site(21);
    return t;
}

}  // namespace

TEST(StructureHash, IsTheSameInEveryRun) {
    // A fixed value: a hash seeded per run would never find the persistent cache again.
    EXPECT_EQ(hashOf({}), StructureHash::compute({}, {}));
    // The constant has its top bit set and so does not fit a signed 64-bit number; the cast keeps
    // its bits. On a failure the actual hash is printed in hex, ready to compare with the literal.
    // Changing the hash means every layout stored under an old one is no longer found.
    EXPECT_EQ(hashOf({}), static_cast<std::int64_t>(0x904AA10B2E892CDDULL)) << std::hex << hashOf({});
    EXPECT_EQ(hashOf({sample()}), hashOf({sample()}));
}

TEST(StructureHash, ChangesExactlyWithWhatMovesBoxes) {
    const std::int64_t base = hashOf({sample()});
    EXPECT_EQ(hashOf({sample(), TopicBuilder(2)}), hashOf({TopicBuilder(2), sample()}));  // topic order

    // Each row is one edit to the sample topic and whether the hash must notice it. Both
    // directions matter: a missed change would serve a stale layout, a needless one would throw a
    // good layout away.
    struct Case {
        const char* what;
        std::function<void(TopicBuilder&)> change;
        bool changes;
    };
    const std::vector<Case> cases{
        {"rename", [](TopicBuilder& t) { t.branch.name = "Other"; t.subtopics[0].name = "x"; }, false},
        {"recolour", [](TopicBuilder& t) { t.branch.colorIndex = 4; }, false},
        {"add a page", [](TopicBuilder& t) { t.siteNodes[0].pages.push_back(Page(*Url::parse("https://a.example/"), "A")); }, false},
        {"collapse topic", [](TopicBuilder& t) { t.branch.isCollapsed = true; }, true},
        {"collapse site node", [](TopicBuilder& t) { t.siteNodes[1].isCollapsed = true; }, true},
        {"collapse subtopic", [](TopicBuilder& t) { t.subtopics[1].isCollapsed = true; }, true},
        {"angle", [](TopicBuilder& t) { t.branch.angle = 0.6; }, true},
        {"site node order", [](TopicBuilder& t) { std::swap(t.siteNodes[0], t.siteNodes[1]); }, true},
        // The engines lay out by parents, subtopics and nesting: all of them count.
        {"site node parent", [](TopicBuilder& t) { t.siteNodes[1].parentId = idOf(20); }, true},
        {"site node subtopic", [](TopicBuilder& t) { t.siteNodes[0].subtopicId = idOf(11); }, true},
        {"subtopic nesting", [](TopicBuilder& t) { t.subtopics[1].parentId = idOf(10); }, true},
    };
    for (const auto& c : cases) {
        // A fresh sample for each row keeps one edit from carrying over into the next, so a
        // failure belongs to the row that is named.
        TopicBuilder t = sample();
        c.change(t);
        EXPECT_EQ(hashOf({t}) != base, c.changes) << c.what;
    }

    // The two zeros compare equal but differ in their sign bit, so hashing the raw bits of the
    // angle would give two hashes for one layout.
    TopicBuilder zero(3, 0.0), negativeZero(3, -0.0);
    EXPECT_EQ(hashOf({zero}), hashOf({negativeZero}));
    EXPECT_NE(hashOf({zero}, {{idOf(3), 0.5}}), hashOf({zero}, {{idOf(3), 1.0}}));
    // Scales count only coarsely. Cut to two decimals, 0.504 and 0.509 are both 0.50; rounding to
    // the nearest hundredth would give 0.50 and 0.51 and fail here.
    EXPECT_EQ(hashOf({zero}, {{idOf(3), 0.504}}), hashOf({zero}, {{idOf(3), 0.509}}));
}

// The scale falls in a straight line with rank, from 1.0 at rank 0 to a floor of 0.5, and a small
// box halves the result: rank 9 of 10 gives 0.5, or 0.25 when small. The divisor is one less than
// the cap, but the cap counts as at least 8 and at most 12 in these rows: 10 divides by 9, 20 by
// 11, 3 by 7. Without a rank, or with aging off, only the box size matters.
TEST(StructureHash, TopicScalesFollowAgingCapAndBoxSize) {
    struct Case {
        std::optional<int> rank;
        long long cap;
        bool aging, small;
        double scale;
    };
    const Case cases[] = {
        {0, 10, true, false, 1.0},          {1, 10, true, false, 1 - 0.5 / 9}, {2, 10, true, false, 1 - 1.0 / 9},
        {9, 10, true, false, 0.5},          {30, 10, true, false, 0.5},       {3, 20, true, false, 1 - 1.5 / 11},
        {3, 3, true, false, 1 - 1.5 / 7},   {5, 10, false, false, 1.0},       {std::nullopt, 10, true, false, 1.0},
        {9, 10, true, true, 0.25},          {0, 10, false, true, 0.5},
    };
    for (const Case& c : cases) EXPECT_NEAR(topicDrawScale(c.rank, c.cap, c.aging, c.small), c.scale, 1e-12);
}

TEST(PositionCache, ServesTheSameStructureShiftedNeverRescaled) {
    PositionCache cache;
    // Hash 0 must miss as well: an empty cache may not take a zero key for an entry.
    EXPECT_FALSE(cache.get(0, MindmapLayoutType::compact, {1000, 800}));  // nothing stored
    GlobalPositions stored;
    stored.topicBoxPositions[idOf(1)] = {600, 300};
    stored.pagePositions[idOf(2)] = {700, 200};
    stored.subtopicPositions[idOf(3)] = {100, 100};
    cache.store(stored, 42, MindmapLayoutType::compact, {1000, 800});
    // A size within a point or two of the stored one counts as the same, and the points come back
    // untouched. Shifting by half the difference would have moved them by 0.75 and -0.5.
    EXPECT_EQ(*cache.get(42, MindmapLayoutType::compact, {1001.5, 799}), stored);
    // The canvas is 200 wider, so each point moves right by half of that, 100, which keeps the map
    // centred: 600 becomes 700. The distances between boxes stay as they were. All three maps must
    // shift together, or subtopics and pages would come away from their topic.
    const auto wider = *cache.get(42, MindmapLayoutType::compact, {1200, 800});
    EXPECT_EQ(wider.topicBoxPositions.at(idOf(1)), (Point{700, 300}));
    EXPECT_EQ(wider.pagePositions.at(idOf(2)), (Point{800, 200}));
    EXPECT_EQ(wider.subtopicPositions.at(idOf(3)), (Point{200, 100}));
    // Layout type and hash are both part of the key; a match in one alone is a miss.
    EXPECT_FALSE(cache.get(42, MindmapLayoutType::radial, {1000, 800}));
    EXPECT_FALSE(cache.get(41, MindmapLayoutType::compact, {1000, 800}));
}

namespace {
// Stands in for the persistent store with a single entry in memory, so a test can see what was
// written and hand it to a second source as if the program had been started again.
class RecordingStore : public PersistentPositionStore {
public:
    // Hash and layout name must both match. The canvas size comes back with the points because the
    // caller needs it to work out the shift.
    std::optional<StoredLayout> load(std::int64_t hash, std::string_view layout) override {
        ++loads;
        if (stored && hash == storedHash && layout == storedLayout) return stored;
        return std::nullopt;
    }
    // Replaces the entry before it; the date is ignored.
    void store(const GlobalPositions& positions, std::int64_t hash, std::string_view layout, const Date&,
               Size canvasSize) override {
        stored = StoredLayout{positions, canvasSize};
        storedHash = hash;
        storedLayout = std::string(layout);
    }
    std::optional<StoredLayout> stored;
    std::int64_t storedHash = 0;
    std::string storedLayout;
    int loads = 0;
};
}  // namespace

TEST(CanvasPositionSource, EnginesRunOnceAndStoredLayoutsAreShiftedToTheCanvas) {
    RecordingStore store;
    PositionCache cache;
    CanvasPositionSource source(cache, &store);
    auto list = tuplesOf({sample(), TopicBuilder(2, 2.0)});
    // The hash is handed in by the caller and not worked out from the tuples here, so 7 can be any
    // number as long as the later calls repeat it.
    const auto first = source.positions(list.tuples(), {1000, 800}, MindmapLayoutType::compact, 7, {}, Date{});
    EXPECT_EQ(source.engineRuns(), 1);
    EXPECT_EQ(store.storedLayout, "compact");
    // The same hash, type and size again: the answer comes from what is already held, and the
    // engine count stays at 1.
    source.positions(list.tuples(), {1000, 800}, MindmapLayoutType::compact, 7, {}, Date{});
    EXPECT_EQ(source.engineRuns(), 1);

    // A later run: only the persistent store knows the layout; a larger canvas shifts it.
    PositionCache fresh;
    CanvasPositionSource later(fresh, &store);
    const auto shifted = later.positions(list.tuples(), {1400, 800}, MindmapLayoutType::compact, 7, {}, Date{});
    EXPECT_EQ(later.engineRuns(), 0);
    // The stored canvas was 1000 wide and this one is 1400, so the layout moves by half of 400,
    // which is 200. The height is unchanged, hence no vertical shift.
    EXPECT_EQ(shifted, first.translated(200, 0));
    // The one-entry cache now holds the shifted layout for that size.
    EXPECT_EQ(*fresh.get(7, MindmapLayoutType::compact, {1400, 800}), shifted);

    // The overlapping type yields no positions from this source. The compact layout held under the
    // same hash must not be served in its place.
    EXPECT_TRUE(source.positions(list.tuples(), {1000, 800}, MindmapLayoutType::overlapping, 7, {}, Date{}).empty());
}

// The curve overshoots: it passes 1 before 0.25, is at 1.0372 at 0.3 and still at 1.0151 at 0.39.
// From 0.4 on it is exactly 1.0, so an ended animation stands on its target with nothing left
// over.
TEST(PositionAnimation, SpringProgressTable) {
    const std::pair<double, double> table[] = {{0.0, 0.0},     {0.05, 0.2143}, {0.1, 0.5647}, {0.15, 0.8323},
                                               {0.2, 0.9773},  {0.25, 1.0314}, {0.3, 1.0372}, {0.39, 1.0151},
                                               {0.4, 1.0},     {2.0, 1.0}};
    for (const auto& [t, p] : table) EXPECT_NEAR(PositionAnimation::springProgress(t), p, 1e-4) << t;
}

// Three kinds of id are blended: 1 is in both sets and moves, 2 is only in the target and stands
// there from the start, 3 is only in the start and stays put until the end.
TEST(PositionAnimation, BlendRules) {
    GlobalPositions from, to;
    from.pagePositions[idOf(1)] = {0, 0};
    to.pagePositions[idOf(1)] = {10, 20};
    to.pagePositions[idOf(2)] = {5, 5};
    from.pagePositions[idOf(3)] = {7, 7};
    const auto half = PositionAnimation::lerpPositions(from, to, 0.5);
    EXPECT_EQ(half.pagePositions.at(idOf(1)), (Point{5, 10}));
    EXPECT_EQ(half.pagePositions.at(idOf(2)), (Point{5, 5}));
    EXPECT_EQ(half.pagePositions.at(idOf(3)), (Point{7, 7}));
    // At 1.0 the result is the target alone, so a box that leaves is dropped at that point and not
    // before.
    EXPECT_FALSE(PositionAnimation::lerpPositions(from, to, 1.0).pagePositions.count(idOf(3)));
}

TEST(RenderPositionState, FirstFrameSnapsAndNewNodesGrowOutOfTheirParent) {
    RenderPositionState state;
    TopicBuilder t(1);
    t.site(10);
    auto before = tuplesOf({t});
    GlobalPositions p1;
    p1.topicBoxPositions[idOf(1)] = {100, 100};
    p1.pagePositions[idOf(10)] = {200, 100};
    // With nothing drawn earlier there is nowhere to move from, so the first layout is returned as
    // it is and no animation begins.
    EXPECT_EQ(state.computeRenderPositions(p1, 1, 10.0, {800, 600}, before.tuples(), MindmapLayoutType::compact), p1);
    EXPECT_FALSE(state.isAnimating(10.0));
    EXPECT_EQ(state.lastAnimationStructureHash(), 1);

    t.site(11, 10);
    auto after = tuplesOf({t});
    GlobalPositions p2 = p1;
    // Node 10 moves as well, so its drawn point (200) and its new place (220) differ. That lets
    // the checks below tell which of the two its new child 11 starts from.
    p2.pagePositions[idOf(10)] = {220, 100};
    p2.pagePositions[idOf(11)] = {400, 100};
    // The new hash begins the animation at the time passed with it, 4.0. The end is counted from
    // there, at 4.4.
    const auto start = state.computeRenderPositions(p2, 2, 4.0, {800, 600}, after.tuples(), MindmapLayoutType::compact);
    EXPECT_EQ(start.pagePositions.at(idOf(11)), (Point{200, 100}));  // on its parent's drawn point
    EXPECT_EQ(start.pagePositions.at(idOf(10)), (Point{200, 100}));  // from where it is drawn
    EXPECT_TRUE(state.isAnimating(4.1));
    EXPECT_FALSE(state.isAnimating(4.4));  // exactly the duration: over
    // The same hash again carries the running animation on. If each frame began a new one, the
    // boxes would stay at their start for ever.
    const auto mid = state.computeRenderPositions(p2, 2, 4.1, {800, 600}, after.tuples(), MindmapLayoutType::compact);
    EXPECT_GT(mid.pagePositions.at(idOf(11)).x, 200);
    EXPECT_LT(mid.pagePositions.at(idOf(11)).x, 400);
    // Past the end the target itself is returned, compared whole, so no rounding from the blend
    // may remain.
    EXPECT_EQ(state.computeRenderPositions(p2, 2, 4.5, {800, 600}, after.tuples(), MindmapLayoutType::compact), p2);
}

// Replacing an animation halfway must not make boxes jump back. The second animation takes its
// start from the blend at that instant, not from either end of the first one.
TEST(RenderPositionState, AStructureChangeMidAnimationStartsFromWhatIsDrawn) {
    RenderPositionState state;
    TopicBuilder t(1);
    t.site(10);
    auto tuples = tuplesOf({t});
    GlobalPositions a, b, c;
    a.topicBoxPositions[idOf(1)] = b.topicBoxPositions[idOf(1)] = c.topicBoxPositions[idOf(1)] = {0, 0};
    a.pagePositions[idOf(10)] = {0, 0};
    b.pagePositions[idOf(10)] = {100, 0};
    c.pagePositions[idOf(10)] = {300, 0};
    state.computeRenderPositions(a, 1, 0.0, {800, 600}, tuples.tuples(), MindmapLayoutType::compact);
    state.computeRenderPositions(b, 2, 1.0, {800, 600}, tuples.tuples(), MindmapLayoutType::compact);
    // Read before the next call, which replaces this animation. At 0.2 after its start the spring
    // stands at 0.9773, so node 10 is drawn near x = 97.73 on its way from 0 to 100.
    const double drawnX = state.animatedPositions(1.2).pagePositions.at(idOf(10)).x;
    const auto start = state.computeRenderPositions(c, 3, 1.2, {800, 600}, tuples.tuples(), MindmapLayoutType::compact);
    EXPECT_NEAR(start.pagePositions.at(idOf(10)).x, drawnX, 1e-9);
    EXPECT_GT(drawnX, 90);  // not the previous animation's start point (0)
}

// NaN is unequal even to itself. A kept NaN would make each frame's positions look changed, and
// the state would go on starting animations without end.
TEST(RenderPositionState, NonFinitePositionsAreRejectedSoTheCanvasSettles) {
    RenderPositionState state;
    auto tuples = tuplesOf({TopicBuilder(1)});
    GlobalPositions bad;
    bad.topicBoxPositions[idOf(1)] = {NAN, 0};
    bad.pagePositions[idOf(2)] = {1, 1};
    // Only the box with the bad coordinate is left out. The canvas size is zero here too, which
    // must not matter.
    const auto shown = state.computeRenderPositions(bad, 1, 0.0, {0, 0}, tuples.tuples(), MindmapLayoutType::compact);
    EXPECT_FALSE(shown.topicBoxPositions.count(idOf(1)));
    const GlobalPositions snapshot = state.lastGlobalPositions();
    // The same bad input a second time must change nothing: the state kept from the first frame is
    // compared as a whole.
    state.computeRenderPositions(bad, 1, 0.1, {0, 0}, tuples.tuples(), MindmapLayoutType::compact);
    EXPECT_EQ(state.lastGlobalPositions(), snapshot);
    EXPECT_FALSE(state.isAnimating(0.1));
}

TEST(DrawnPositions, AnswersEachBoxAsTheWholeBlendPlacesIt) {
    GlobalPositions from, to;
    // Box 1 is in both sets and so is the one topic box that moves; the pointer comparison picks
    // the start point for one set and the target point for the other.
    for (auto* set : {&from, &to}) set->topicBoxPositions[idOf(1)] = set == &from ? Point{0, 0} : Point{100, -50};
    from.subtopicPositions[idOf(2)] = {10, 10};  // only in the start: drawn there until the end
    to.subtopicPositions[idOf(3)] = {-40, 8};    // new: at its target from the start
    from.pagePositions[idOf(4)] = {1, 2};
    to.pagePositions[idOf(4)] = {-3, 7.5};
    const auto start = std::make_shared<const GlobalPositions>(from);
    const auto target = std::make_shared<const GlobalPositions>(to);
    using Kind = DrawnPositions::Kind;
    // The last two rows have no point to find. 9 is in neither set, and 4 exists as a site node
    // but is asked for as a topic box, so a lookup that ignored the kind would wrongly answer.
    const std::pair<Kind, int> boxes[] = {{Kind::topicBox, 1}, {Kind::subtopic, 2}, {Kind::subtopic, 3},
                                          {Kind::siteNode, 4}, {Kind::siteNode, 9},  {Kind::topicBox, 4}};
    // The return type is spelled out because a lambda would otherwise return the map by value and
    // copy it for every box. The reference points into the set passed in, which must outlive it.
    const auto pointsOf = [](const GlobalPositions& set, Kind kind) -> const LayoutPositionMap& {
        return kind == Kind::topicBox ? set.topicBoxPositions
               : kind == Kind::subtopic ? set.subtopicPositions
                                        : set.pagePositions;
    };
    // Every instant of an animation (its overshoot past 1 included), and a set standing.
    for (const double progress : {0.0, 0.37, 0.999, 1.0, 1.02}) {
        SCOPED_TRACE(progress);
        const DrawnPositions drawn(start, target, progress);
        const GlobalPositions whole = PositionAnimation::lerpPositions(from, to, progress);
        // The full blend is the yardstick: asking for one box at a time must give exactly the same
        // point, or the same absence, with no tolerance allowed.
        EXPECT_EQ(drawn.whole(), whole);
        for (const auto& [kind, n] : boxes) {
            const LayoutPositionMap& expected = pointsOf(whole, kind);
            const auto found = expected.find(idOf(n));
            EXPECT_EQ(drawn.at(kind, idOf(n)),
                      found == expected.end() ? std::nullopt : std::optional<Point>(found->second))
                << n;
        }
    }
    // Built from one set alone there is no start to fall back on, so subtopic 2, which only the
    // start holds, has no point.
    const DrawnPositions standing(target);
    EXPECT_FALSE(standing.isBlend());
    EXPECT_EQ(standing.whole(), to);
    EXPECT_EQ(standing.subtopic(idOf(3)), (Point{-40, 8}));
    EXPECT_EQ(standing.subtopic(idOf(2)), std::nullopt);
    EXPECT_TRUE(standing.sameSetsAs(DrawnPositions(target)));
    EXPECT_FALSE(standing.sameSetsAs(DrawnPositions(start, target, 0.5)));
    // Progress plays no part in this comparison: 0.1 and 0.9 between the same two sets are the
    // same sets, while a standing target differs from a blend towards it.
    EXPECT_TRUE(DrawnPositions(start, target, 0.1).sameSetsAs(DrawnPositions(start, target, 0.9)));
}

TEST(DrawnPositions, TheBoundsOfAnAnimationHoldEveryPointDrawnInIt) {
    // The canvas culls a moving topic by bounds found once for the whole animation: no
    // instant of the spring may draw a box outside them.
    GlobalPositions from, to;
    from.pagePositions[idOf(1)] = {0, 0};
    to.pagePositions[idOf(1)] = {1000, -400};
    from.pagePositions[idOf(2)] = {-20, 30};  // leaves at the end
    to.pagePositions[idOf(3)] = {5, 5};       // new
    const auto start = std::make_shared<const GlobalPositions>(from);
    const auto target = std::make_shared<const GlobalPositions>(to);
    BoundingBox bounds;
    for (const int n : {1, 2, 3})
        DrawnPositions(start, target, 0.0).includeEveryPoint(bounds, DrawnPositions::Kind::siteNode, idOf(n));
    double highest = 0;
    // Walks the whole duration in 4001 instants, both ends included, and keeps the highest
    // progress met for the two checks after the loop.
    for (int step = 0; step <= 4000; ++step) {
        const double t = PositionAnimation::kDuration * step / 4000.0;
        const double progress = PositionAnimation::springProgress(t);
        highest = std::max(highest, progress);
        EXPECT_GE(progress, 0.0) << t;
        EXPECT_LE(progress, PositionAnimation::largestSpringProgress()) << t;
        const DrawnPositions drawn(start, target, progress);
        for (const int n : {1, 2, 3}) {
            // The lookup may come back empty: node 2 has no point once progress is 1.0 at the last
            // step.
            if (const auto p = drawn.siteNode(idOf(n))) {
                EXPECT_TRUE(bounds.minX <= p->x && p->x <= bounds.maxX && bounds.minY <= p->y && p->y <= bounds.maxY)
                    << n << " at " << t << ": " << p->x << "," << p->y;
            }
        }
    }
    EXPECT_GT(highest, 1.03);  // the spring does overshoot
    EXPECT_LT(PositionAnimation::largestSpringProgress() - highest, 0.01);  // and the bound is tight
}

TEST(RenderPositionState, AnAnimatingFrameIsDrawnFromItsStartAndTargetNotACopy) {
    RenderPositionState state;
    TopicBuilder t(1);
    t.site(10);
    auto tuples = tuplesOf({t});
    GlobalPositions a, b;
    a.topicBoxPositions[idOf(1)] = b.topicBoxPositions[idOf(1)] = {0, 0};
    a.pagePositions[idOf(10)] = {0, 0};
    b.pagePositions[idOf(10)] = {100, 0};
    const auto first = std::make_shared<const GlobalPositions>(a);
    const auto second = std::make_shared<const GlobalPositions>(b);
    state.renderPositions(first, 1, 0.0, {800, 600}, tuples.tuples(), MindmapLayoutType::compact);
    // A new hash at 1.0 gives a blend at progress 0, so what it draws equals the start the state
    // has just recorded.
    const DrawnPositions landing = state.renderPositions(second, 2, 1.0, {800, 600}, tuples.tuples(),
                                                         MindmapLayoutType::compact);
    ASSERT_TRUE(landing.isBlend());
    EXPECT_EQ(landing.whole(), state.displayPositions());  // the start, point for point
    const DrawnPositions mid = state.renderPositions(second, 2, 1.1, {800, 600}, tuples.tuples(),
                                                     MindmapLayoutType::compact);
    EXPECT_TRUE(mid.sameSetsAs(landing));
    // Comparing addresses shows that the caller's own set is used. Equal contents would also pass
    // if the set were copied on every frame.
    EXPECT_EQ(&mid.target(), second.get());
    EXPECT_EQ(mid.whole(), state.animatedPositions(1.1));
    const DrawnPositions after = state.renderPositions(second, 2, 1.5, {800, 600}, tuples.tuples(),
                                                       MindmapLayoutType::compact);
    // 1.5 is 0.5 after the start and past the 0.4 the animation lasts, so the frame goes back to a
    // single set, still the caller's own.
    EXPECT_FALSE(after.isBlend());
    EXPECT_EQ(&after.target(), second.get());
}

namespace {

/// Three layouts of one topic: a site node moving on, one new under it, one new under
/// its subtopic, one that leaves.
struct ThreeLayouts {
    TopicBuilder topic{1};
    TopicTupleList before, after;
    GlobalPositions a, b, c;
    // The tuples are taken twice while the topic grows: `before` must be built ahead of nodes 11
    // and 13, or the first two layouts would already know them. Node 12 stays in both lists and
    // leaves only because layout c gives it no point.
    ThreeLayouts() {
        topic.subtopic(5);
        topic.site(10);
        topic.site(12);
        before = tuplesOf({topic});
        topic.site(11, 10);
        topic.site(13, std::nullopt, 5);
        after = tuplesOf({topic});
        // The topic box stays at the origin in all three layouts, so differences seen in the tests
        // come from the subtopic and the site nodes.
        for (auto* set : {&a, &b, &c}) set->topicBoxPositions[idOf(1)] = {0, 0};
        a.subtopicPositions[idOf(5)] = {0, 50};
        b.subtopicPositions[idOf(5)] = {40, 90};
        c.subtopicPositions[idOf(5)] = {-60, 10};
        a.pagePositions[idOf(10)] = {0, 0};
        b.pagePositions[idOf(10)] = {100, 0};
        c.pagePositions[idOf(10)] = {300, -20};
        a.pagePositions[idOf(12)] = {10, 10};
        b.pagePositions[idOf(12)] = {-30, 70};
        c.pagePositions[idOf(11)] = {500, 40};
        c.pagePositions[idOf(13)] = {-90, 200};
    }
};

/// Starts made through it wait in `jobs` until the test runs them.
struct QueuedStarts {
    std::vector<std::function<void()>> jobs;
    // The returned runner keeps a pointer to this object, so the object must stay where it is for
    // as long as a state may still call the runner. The job and its callback are copied into the
    // queue because both are used after the call has returned.
    RenderPositionState::StartRunner runner() {
        return [this](RenderPositionState::StartJob job, std::function<void(AnimationStart)> done) {
            jobs.push_back([job, done] { done(job()); });
        };
    }
    void runAll() {
        // The queue is emptied before the jobs run. A job whose callback asks for another start
        // then adds to a fresh list, not to the one being walked, and that start waits for the
        // next runAll.
        auto now = std::exchange(jobs, {});
        for (auto& job : now) job();
    }
};

}  // namespace

TEST(RenderPositionState, AStartMadeAwayFromTheFrameBeginsFromWhatTheFrameItLandsInWouldDraw) {
    const ThreeLayouts maps;
    const Size size{800, 600};
    const auto compact = MindmapLayoutType::compact;
    // The start made at once, on the frame the layout lands in.
    RenderPositionState inline_;
    inline_.computeRenderPositions(maps.a, 1, 0.0, size, maps.before.tuples(), compact);
    inline_.computeRenderPositions(maps.b, 2, 1.0, size, maps.before.tuples(), compact);
    // The same, its start made through a runner while frames go on.
    RenderPositionState made;
    QueuedStarts starts;
    made.setStartRunner(starts.runner(), 1);
    int ready = 0;
    made.onStartReady = [&] { ++ready; };
    const auto a = std::make_shared<const GlobalPositions>(maps.a);
    const auto b = std::make_shared<const GlobalPositions>(maps.b);
    const auto c = std::make_shared<const GlobalPositions>(maps.c);
    made.renderPositions(a, 1, 0.0, size, maps.before.tuples(), compact);
    EXPECT_TRUE(starts.jobs.empty()) << "the first layout snaps into place";
    made.renderPositions(b, 2, 1.0, size, maps.before.tuples(), compact);
    ASSERT_EQ(starts.jobs.size(), 1u);
    starts.runAll();
    EXPECT_EQ(ready, 1);
    // Asked again for the same instant, 1.0, so that both states begin this animation at the same
    // time and can be compared point for point later.
    made.renderPositions(b, 2, 1.0, size, maps.before.tuples(), compact);
    EXPECT_EQ(made.animatedPositions(1.1), inline_.animatedPositions(1.1));

    // Mid-animation, a new structure: until its start is back, frames draw the
    // animation under way, one start made however many frames ask.
    for (const double t : {1.15, 1.17}) {
        const DrawnPositions waiting = made.renderPositions(c, 3, t, size, maps.after.tuples(), compact);
        EXPECT_TRUE(made.awaitsStart());
        EXPECT_EQ(waiting.whole(), inline_.animatedPositions(t)) << t;
    }
    EXPECT_EQ(starts.jobs.size(), 1u);
    starts.runAll();
    // It lands at 1.2: from what the old animation draws at 1.2, not at 1.15.
    const GlobalPositions landing = made.renderPositions(c, 3, 1.2, size, maps.after.tuples(), compact).whole();
    EXPECT_FALSE(made.awaitsStart());
    // Taken before the reference state receives layout c in the next check, which replaces the
    // animation these points come from.
    const GlobalPositions drawnThen = inline_.animatedPositions(1.2);
    EXPECT_EQ(inline_.computeRenderPositions(maps.c, 3, 1.2, size, maps.after.tuples(), compact), landing);
    EXPECT_EQ(landing.pagePositions.at(idOf(10)), drawnThen.pagePositions.at(idOf(10)));
    EXPECT_EQ(landing.pagePositions.at(idOf(11)), drawnThen.pagePositions.at(idOf(10)));  // out of its parent
    EXPECT_EQ(landing.pagePositions.at(idOf(13)), drawnThen.subtopicPositions.at(idOf(5)));  // out of its subtopic
    EXPECT_EQ(made.displayPositions(), inline_.displayPositions());
    EXPECT_EQ(made.displayBounds(), BoundingBox::containing(inline_.displayPositions().pagePositions)
                                        .united(BoundingBox::containing(inline_.displayPositions().topicBoxPositions))
                                        .united(BoundingBox::containing(inline_.displayPositions().subtopicPositions)));
    // The animation began at 1.2, so 1.59 is just short of its end, 1.6 is the end itself and 2.0
    // lies well past it.
    for (const double t : {1.25, 1.4, 1.59, 1.6, 2.0}) {
        EXPECT_EQ(made.renderPositions(c, 3, t, size, maps.after.tuples(), compact).whole(),
                  inline_.animatedPositions(t))
            << t;
    }
}

TEST(RenderPositionState, AStartNoLongerWantedWhenItIsBackIsDropped) {
    const ThreeLayouts maps;
    const Size size{800, 600};
    const auto compact = MindmapLayoutType::compact;
    RenderPositionState made;
    QueuedStarts starts;
    made.setStartRunner(starts.runner(), 1);
    const auto a = std::make_shared<const GlobalPositions>(maps.a);
    const auto b = std::make_shared<const GlobalPositions>(maps.b);
    const auto c = std::make_shared<const GlobalPositions>(maps.c);
    made.renderPositions(a, 1, 0.0, size, maps.before.tuples(), compact);
    made.renderPositions(b, 2, 5.0, size, maps.before.tuples(), compact);
    // The next date's layout comes while the start towards this one is being made.
    made.renderPositions(c, 3, 5.1, size, maps.after.tuples(), compact);
    EXPECT_EQ(starts.jobs.size(), 1u) << "one start is made at a time";
    starts.runAll();
    // The start that came back leads to b, but c is wanted now, so it is dropped and the frame
    // still draws a. The same call asks for a start towards c, which is the one job found in the
    // queue below.
    EXPECT_EQ(made.renderPositions(c, 3, 5.2, size, maps.after.tuples(), compact).whole(), maps.a)
        << "the start towards the first layout is not used for the second";
    EXPECT_TRUE(made.awaitsStart());
    ASSERT_EQ(starts.jobs.size(), 1u);
    starts.runAll();
    const GlobalPositions landing = made.renderPositions(c, 3, 5.3, size, maps.after.tuples(), compact).whole();
    EXPECT_FALSE(made.awaitsStart());
    // Layout b was never drawn, so the move to c begins from a.
    EXPECT_EQ(landing.pagePositions.at(idOf(10)), maps.a.pagePositions.at(idOf(10)));
    // 0.7 after landing the animation is over and c stands alone.
    EXPECT_EQ(made.renderPositions(c, 3, 6.0, size, maps.after.tuples(), compact).whole(), maps.c);
}

TEST(RenderPositionState, AStructureChangeAfterAnAnimationEndedUnseenStartsFromWhereItEnded) {
    // No frame was drawn after the animation's end (the canvas was hidden): the next one
    // still starts from where the boxes stand, the end of that animation.
    const ThreeLayouts maps;
    RenderPositionState state;
    state.computeRenderPositions(maps.a, 1, 0.0, {800, 600}, maps.before.tuples(), MindmapLayoutType::compact);
    state.computeRenderPositions(maps.b, 2, 1.0, {800, 600}, maps.before.tuples(), MindmapLayoutType::compact);
    // The animation to b began at 1.0 and was over at 1.4; asked at 3.0, the state answers with b
    // although no frame was drawn in between.
    EXPECT_EQ(state.animatedPositions(3.0), maps.b);
    const GlobalPositions start =
        state.computeRenderPositions(maps.c, 3, 3.0, {800, 600}, maps.after.tuples(), MindmapLayoutType::compact);
    EXPECT_EQ(start.pagePositions.at(idOf(10)), maps.b.pagePositions.at(idOf(10)));
    // Node 11 is new under node 10, so it begins where b left its parent, at (100, 0).
    EXPECT_EQ(start.pagePositions.at(idOf(11)), maps.b.pagePositions.at(idOf(10)));
    EXPECT_EQ(start.subtopicPositions.at(idOf(5)), maps.b.subtopicPositions.at(idOf(5)));
}

TEST(AnimationStart, TheBoundsMadeWithAStartHoldEveryPointOfTheAnimation) {
    // A start is made before the instant it begins at is known: each topic's bounds hold
    // every point of the animation from it at any progress of the last one.
    const ThreeLayouts maps;
    const auto a = std::make_shared<const GlobalPositions>(maps.a);
    const auto b = std::make_shared<const GlobalPositions>(maps.b);
    const auto c = std::make_shared<const GlobalPositions>(maps.c);
    const StartPlan plan = StartPlan::of(maps.after.tuples());
    // The last animation ran from a to b and the next one goes to c. The plan comes from the
    // `after` tuples because nodes 11 and 13, which need a parent or subtopic to grow out of, are
    // only listed there.
    const AnimationStart start = makeAnimationStart(StartPoints(a), *b, *c, plan);
    ASSERT_TRUE(start.begin && start.end);
    const BoundingBox& moving = start.movingBounds->at(idOf(1));
    // Once the animation is over only layout c is drawn, so these bounds fit its points exactly,
    // while the moving bounds must also hold the start points and the overshoot.
    EXPECT_EQ(start.standingBounds->at(idOf(1)),
              BoundingBox::containing(maps.c.pagePositions)
                  .united(BoundingBox::containing(maps.c.topicBoxPositions))
                  .united(BoundingBox::containing(maps.c.subtopicPositions)));
    const auto inside = [&](Point p) {
        return moving.minX <= p.x && p.x <= moving.maxX && moving.minY <= p.y && p.y <= moving.maxY;
    };
    // The outer loop varies how far the last animation had come when the new one lands, the inner
    // one how far the new one is. If node 10 starts from x = 0 and heads for 300, the spring at
    // 1.0372 carries it to about 311, which the bounds must still hold.
    for (int last = 0; last <= 40; ++last) {
        const double lastProgress = PositionAnimation::springProgress(PositionAnimation::kDuration * last / 40.0);
        const StartPoints from(start.begin, start.end, lastProgress);
        for (int step = 0; step <= 400; ++step) {
            const double progress = PositionAnimation::springProgress(PositionAnimation::kDuration * step / 400.0);
            const GlobalPositions drawn = DrawnPositions(from, c, progress).whole();
            for (const auto* set : {&drawn.topicBoxPositions, &drawn.subtopicPositions, &drawn.pagePositions})
                for (const auto& [id, p] : *set)
                    EXPECT_TRUE(inside(p)) << last << "/" << step << ": " << p.x << "," << p.y;
        }
    }
}
