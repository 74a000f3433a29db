/*
 * Pins down how a drag over the sidebar becomes a move, in two steps. First a pointer height and
 * the measured spans of the top-level items give a landing place, either a gap index or a subtopic
 * to nest in. Then that place, the dragged ids and the topic give a move request, or nothing when
 * the drop would change nothing or is not allowed. Drops on nested headers and on site node rows
 * skip the first step and split on a height directly. The gap index counts positions in the merged
 * root items, so the item list and the topic must describe the same state.
 */
#include "App/Sidebar/SidebarDropPlacement.h"

#include "App/Sidebar/SidebarRowModel.h"
#include "Models/Branch.h"

#include <gtest/gtest.h>

namespace ombrel::sidebar {
namespace {

const Uuid kSubA = Uuid::random();
const Uuid kSubB = Uuid::random();

// With neither a subtopic id nor a header span, a block can only be landed before or after, never
// nested into.
TopLevelDropEntry block(double top, double height) { return {DropSpan{top, height}, std::nullopt, std::nullopt}; }
// The header starts at the item's own top, so the bands are measured over the header alone and not
// over the rows beneath it.
TopLevelDropEntry subtopicItem(const Uuid& id, double top, double height, double headerHeight = 30.0) {
    return {DropSpan{top, height}, id, DropSpan{top, headerHeight}};
}

// For a header from 0 to 30, the first band ends at 10. The last band starts at 15 when no item
// follows and at 20 when one does, and both inner edges belong to the nest band.
TEST(SidebarDropPlacement, HeaderBandsInsertBeforeNestOrInsertAfter) {
    using S = TopLevelDropState;
    // A subtopic that is the only item: 30-point header; top third, a middle sixth, bottom half.
    const std::vector<TopLevelDropEntry> only{subtopicItem(kSubA, 0, 90)};
    // A subtopic followed by a block: bottom band is a third.
    const std::vector<TopLevelDropEntry> first{subtopicItem(kSubA, 0, 60), block(60, 28)};
    struct Case {
        const std::vector<TopLevelDropEntry>* entries;
        double y;
        S expected;
        const char* why;
    };
    const Case cases[] = {
        {&only, 0.0, S::insert(0), "the header's top edge counts as inside"},
        {&only, 9.99, S::insert(0), "top third"},
        {&only, 10.0, S::nest(kSubA), "exactly one third down nests"},
        {&only, 15.0, S::nest(kSubA), "the bottom band's inner edge nests"},
        {&only, 15.01, S::insert(1), "bottom half of the last item"},
        {&only, 30.0, S::insert(1), "the bottom edge is inside"},
        {&first, 20.0, S::nest(kSubA), "exactly at the bottom third of a middle item"},
        {&first, 20.5, S::insert(1), "bottom third of a middle item"},
    };
    for (const auto& c : cases) EXPECT_EQ(topLevelLandingPlace(*c.entries, c.y), c.expected) << c.why << " y=" << c.y;
}

TEST(SidebarDropPlacement, OutsideHeadersTheNearestEdgeDecides) {
    // The spans are 0 to 28, 28 to 84 and 84 to 144, the last with a header down to 114. At 60 the
    // edge at 84 is 24 away and the one at 28 is 32 away, so gap 2 wins; 130 is below the header
    // and 14 from the bottom edge, so gap 3 wins.
    const std::vector<TopLevelDropEntry> entries{block(0, 28), block(28, 56), subtopicItem(kSubB, 84, 60)};
    EXPECT_EQ(topLevelLandingPlace(entries, 14.0), TopLevelDropState::insert(0)) << "a tie keeps the earlier item";
    EXPECT_EQ(topLevelLandingPlace(entries, 15.0), TopLevelDropState::insert(1));
    EXPECT_EQ(topLevelLandingPlace(entries, 60.0), TopLevelDropState::insert(2));
    EXPECT_EQ(topLevelLandingPlace(entries, 130.0), TopLevelDropState::insert(3)) << "nearer the last bottom";
    EXPECT_EQ(topLevelLandingPlace({}, 10.0), std::nullopt);
    // Two headers that both hold the point: the earlier one decides.
    const std::vector<TopLevelDropEntry> overlapping{subtopicItem(kSubA, 0, 40, 40), subtopicItem(kSubB, 10, 40, 40)};
    // At 20 the first header is in its nest band (13.3 to 26.7), while the second, starting at 10,
    // would be in its top third and give gap 1. The result therefore shows which header was asked.
    EXPECT_EQ(topLevelLandingPlace(overlapping, 20.0), TopLevelDropState::nest(kSubA));
}

TEST(SidebarDropPlacement, AnItemWithoutBoundsNeverAttractsADrop) {
    // The entry without bounds still takes up index 0, so landing before the block is gap 1 even
    // though the point is 100 above it.
    const std::vector<TopLevelDropEntry> entries{TopLevelDropEntry{}, block(100, 28)};
    EXPECT_EQ(topLevelLandingPlace(entries, 0.0), TopLevelDropState::insert(1)) << "not the zero-sized first item";
    EXPECT_EQ(topLevelLandingPlace({TopLevelDropEntry{}, TopLevelDropEntry{}}, 0.0), std::nullopt);
}

/// A topic: root A, subtopic S (holding s2 stored before s1), root B, empty subtopic E.
struct LandingFixture : ::testing::Test {
    Branch branch;
    SiteNode a, b, s1, s2;
    Subtopic s, e;
    std::vector<RootItem> items;

    void SetUp() override {
        branch.id = Uuid::random();
        s.id = Uuid::random();
        e.id = Uuid::random();
        // Ids and subtopic links must be set before the branch is filled, because it holds copies
        // and later changes to these members would not reach it.
        for (auto* n : {&a, &s2, &s1, &b}) n->id = Uuid::random();
        s1.subtopicId = s.id;
        s2.subtopicId = s.id;
        branch.siteNodes = {a, s2, s1, b};
        branch.subtopics = {s, e};
        items = mergedRootItems(branch, std::nullopt);
        // Gap numbers in the tests rest on this order: 0 is before A, 1 before S, 2 before B, 3
        // before E and 4 past the end. A failure here keeps the test body from running.
        ASSERT_EQ(items.size(), 4u);  // A [S] B [E]
    }
};

TEST_F(LandingFixture, SiteNodesLandInGapsSubtopicsOrPastTheEnd) {
    const drag::Ids p{Uuid::random(), Uuid::random()};
    using R = SiteNodeMoveRequest;
    // Reading the result with std::get also checks the kind of request, since another alternative
    // would throw.
    EXPECT_EQ(std::get<R>(landSiteNode(p, TopLevelDropState::insert(0), branch, items)),
              (R{p.id, p.holderId, branch.id, std::nullopt, std::nullopt, a.id}));
    EXPECT_EQ(std::get<R>(landSiteNode(p, TopLevelDropState::insert(1), branch, items)).beforeSiteNodeId, s2.id)
        << "a subtopic is represented by its earliest member in stored order";
    EXPECT_EQ(std::get<R>(landSiteNode(p, TopLevelDropState::insert(3), branch, items)).beforeSiteNodeId, std::nullopt)
        << "an empty subtopic names no sibling";
    EXPECT_EQ(std::get<R>(landSiteNode(p, TopLevelDropState::nest(s.id), branch, items)),
              (R{p.id, p.holderId, branch.id, s.id, std::nullopt, std::nullopt}));
    // Past the last item there is no sibling to name, so the answer is a separate append request
    // rather than a move without a sibling.
    EXPECT_EQ(std::get<AppendSiteNodeRequest>(landSiteNode(p, TopLevelDropState::insert(4), branch, items)),
              (AppendSiteNodeRequest{p.id, p.holderId, branch.id}));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(landSiteNode(p, std::nullopt, branch, items)));
}

TEST_F(LandingFixture, SubtopicsLandBeforeTheNextSubtopicButNeverInsideThemselves) {
    Subtopic child;
    child.id = Uuid::random();
    child.parentId = e.id;
    // The child hangs below E and is not a root item, so the item list stays valid without being
    // rebuilt.
    branch.subtopics.push_back(child);
    const drag::Ids own{e.id, branch.id};
    EXPECT_FALSE(landSubtopic(own, TopLevelDropState::nest(e.id), branch, items)) << "into itself";
    EXPECT_FALSE(landSubtopic(own, TopLevelDropState::nest(child.id), branch, items)) << "below itself";
    // From gap 2 the next subtopic after B is E, the dragged one itself, so nothing would move.
    EXPECT_FALSE(landSubtopic(own, TopLevelDropState::insert(2), branch, items)) << "the gap right in front of itself";
    // The same subtopic id under another holder: the holder id decides whether the ancestry check
    // applies.
    const drag::Ids foreign{e.id, Uuid::random()};
    EXPECT_TRUE(landSubtopic(foreign, TopLevelDropState::nest(child.id), branch, items))
        << "another topic's subtopic skips the ancestry check";
    const drag::Ids sp{s.id, branch.id};
    EXPECT_EQ(landSubtopic(sp, TopLevelDropState::insert(2), branch, items)->beforeSubtopicId, e.id)
        << "right after itself: before the next subtopic";
    EXPECT_EQ(landSubtopic(sp, TopLevelDropState::insert(4), branch, items)->beforeSubtopicId, std::nullopt);
    EXPECT_EQ(landSubtopic(sp, TopLevelDropState::nest(e.id), branch, items)->toParentSubtopicId, e.id);
    EXPECT_FALSE(landSubtopic(sp, std::nullopt, branch, items));
}

TEST_F(LandingFixture, NestedHeadersAndRowsSplitAtTheirThresholds) {
    const drag::Ids p{Uuid::random(), Uuid::random()};
    // Above the threshold the node lands beside the subtopic, placed before its earliest stored
    // member, s2.
    EXPECT_EQ(subtopicHeaderSiteNodeDrop(p, 17.0, branch, s).beforeSiteNodeId, s2.id);
    EXPECT_EQ(subtopicHeaderSiteNodeDrop(p, 17.16, branch, s).toSubtopicId, std::nullopt) << "on the threshold: before";
    EXPECT_EQ(subtopicHeaderSiteNodeDrop(p, 17.2, branch, s).toSubtopicId, s.id);
    const drag::Ids q{e.id, branch.id};
    // The subtopic threshold differs from the site node one: exactly 17.0 already nests here,
    // while a site node at 17.16 still lands before.
    EXPECT_EQ(subtopicHeaderSubtopicDrop(q, 16.9, branch, s)->beforeSubtopicId, s.id);
    EXPECT_EQ(subtopicHeaderSubtopicDrop(q, 17.0, branch, s)->toParentSubtopicId, s.id);
    EXPECT_FALSE(subtopicHeaderSubtopicDrop(drag::Ids{s.id, branch.id}, 20, branch, s)) << "on itself";

    // A copy is changed, so the topic keeps s1 without a parent. At 18.0 the drop becomes a
    // sibling before the row and takes over its parent s2; at 18.5 the row itself becomes the
    // parent.
    SiteNode row = s1;
    row.parentId = s2.id;
    EXPECT_EQ(siteNodeRowDrop(p, 18.0, branch.id, s.id, row),
              (SiteNodeMoveRequest{p.id, p.holderId, branch.id, s.id, s2.id, s1.id}));
    EXPECT_EQ(siteNodeRowDrop(p, 18.5, branch.id, s.id, row),
              (SiteNodeMoveRequest{p.id, p.holderId, branch.id, s.id, s1.id, std::nullopt}));
    EXPECT_FALSE(siteNodeRowDrop(drag::Ids{s1.id, branch.id}, 20, branch.id, s.id, row)) << "on itself";
}

// The first id is the one asked about and the second the possible ancestor; a subtopic counts as
// its own descendant.
TEST(SidebarDropPlacement, DescendantCheckFollowsParentsAndStopsOnCycles) {
    Branch branch;
    Subtopic top, mid, low, loopA, loopB;
    for (auto* s : {&top, &mid, &low, &loopA, &loopB}) s->id = Uuid::random();
    mid.parentId = top.id;
    low.parentId = mid.id;
    low.deletedAt = Date::now();  // deleted ones still count as links
    loopA.parentId = loopB.id;
    loopB.parentId = loopA.id;
    branch.subtopics = {top, mid, low, loopA, loopB};
    EXPECT_TRUE(isDescendantSubtopic(low.id, top.id, branch));
    EXPECT_TRUE(isDescendantSubtopic(top.id, top.id, branch));
    EXPECT_FALSE(isDescendantSubtopic(top.id, low.id, branch));
    // Climbing from loopA never meets top, so this returns only if the walk notices the cycle.
    EXPECT_FALSE(isDescendantSubtopic(loopA.id, top.id, branch));
    EXPECT_TRUE(isDescendantSubtopic(loopA.id, loopB.id, branch));
    const Uuid stranger = Uuid::random();
    EXPECT_FALSE(isDescendantSubtopic(stranger, top.id, branch));
    // Equal ids match even when the topic holds no such subtopic.
    EXPECT_TRUE(isDescendantSubtopic(stranger, stranger, branch));
}

}  // namespace
}  // namespace ombrel::sidebar
