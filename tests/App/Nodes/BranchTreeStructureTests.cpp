/*
 * Builds small trees from numbered ids and checks what is derived from them in two stages.
 * BranchTreeStructure works on the two input lists alone and yields roots, child lookups, subtree
 * index lists and a structure signature. BranchTreeDigests then takes that tree with positions and
 * an optional cull rectangle, and yields one digest for the branch and others keyed by node and
 * subtopic id. Nodes are tied to their positions by index in the input list, so a test's position
 * list follows the order of its nodes.
 */
#include <gtest/gtest.h>

#include <bit>

#include "App/Nodes/BranchTreeStructure.h"
#include "Platform/CanvasRect.h"

using namespace ombrel;

namespace {

// The number fills only the last byte, so ids are distinct for 0 to 255, and 256 would wrap round
// to the same id as 0.
Uuid id(int n) {
    std::array<std::uint8_t, 16> b{};
    b[15] = static_cast<std::uint8_t>(n);
    b[0] = 0x40;
    return Uuid::fromBytes(b);
}

// Parent and subtopic are independent links, and neither has to name something that exists; the
// tests use this to make dangling and cyclic trees.
TreeSiteNode node(int n, std::optional<int> parent = std::nullopt, std::optional<int> subtopic = std::nullopt) {
    TreeSiteNode s;
    s.id = id(n);
    if (parent) s.parentId = id(*parent);
    if (subtopic) s.subtopicId = id(*subtopic);
    return s;
}

TreeSubtopic subtopic(int n, std::optional<int> parent = std::nullopt) {
    TreeSubtopic t;
    t.id = id(n);
    if (parent) t.parentId = id(*parent);
    return t;
}

// Keeps the order of the items, so comparisons with this result check the order of siblings and
// roots as well as membership.
std::vector<Uuid> ids(const std::vector<PageIndexWithId>& items) {
    std::vector<Uuid> out;
    for (const auto& i : items) out.push_back(i.id);
    return out;
}

// Holds the two fixed points and the place of each subtopic constant, so two digests of one tree
// can differ only through the site positions or the cull rectangle. The lookup uses at(), which
// throws if a node is asked for beyond the end of the list.
BranchTreeDigests digestsOf(const BranchTreeStructure& tree, const std::vector<Point>& sitePositions,
                            std::optional<CanvasRect> cull = std::nullopt) {
    return BranchTreeDigests(
        tree, {0, 0}, {100, 0}, [](const TreeSubtopic&) { return Point{50, 50}; },
        [&](std::int64_t i) { return sitePositions.at(static_cast<std::size_t>(i)); }, cull, 1.0);
}

}  // namespace

TEST(SubtreeDigest, WordMixGoldenValues) {
    // SplitMix64 of the golden ratio seed: the first output of the reference generator
    // seeded with 0 is 0xE220A8397B1DCDAF.
    EXPECT_EQ(SubtreeDigest::mixWord(0, 0), 0xE220A8397B1DCDAFull);
    // Empty lists: the signature is two zero counts folded into the initial state.
    const BranchTreeStructure empty({}, {});
    // The inner call folds in the first count and the outer call the second, each starting from
    // the state before it.
    const std::uint64_t expected =
        SubtreeDigest::mixWord(SubtreeDigest::mixWord(SubtreeDigest::kInitial, 0), 0);
    EXPECT_EQ(empty.structureSignature, expected);
    EXPECT_TRUE(empty.rootSiteNodes.empty());
    EXPECT_TRUE(empty.rootSubtopics.empty());
    const auto d = digestsOf(empty, {});
    // With no nodes or subtopics, the branch digest is just the two fixed points from digestsOf,
    // mixed in that order. 255 is the code that goes with a point when no cull rectangle is given.
    SubtreeDigest only;
    only.mix(Point{0, 0}, 255);
    only.mix(Point{100, 0}, 255);
    EXPECT_EQ(d.branch, only);
}

TEST(BranchTreeStructure, IndexesRootsChildrenAndSubtopics) {
    // 1 root; 2 under 1; 3 in subtopic 10 under parent 1 (other subtopic); 4 in 10 under 3
    // (same subtopic); 5 under a missing parent 99; 6 in missing subtopic 77.
    const std::vector<TreeSiteNode> nodes = {node(1), node(2, 1), node(3, 1, 10), node(4, 3, 10), node(5, 99),
                                         node(6, std::nullopt, 77)};
    const std::vector<TreeSubtopic> subs = {subtopic(10), subtopic(11, 10), subtopic(12, 88)};
    const BranchTreeStructure tree(nodes, subs);
    // A missing parent makes node 5 a root, but a missing subtopic does not do the same for node
    // 6: naming any subtopic keeps it out of this list.
    EXPECT_EQ(ids(tree.rootSiteNodes), (std::vector<Uuid>{id(1), id(5)}));
    // Subtopics are stricter than nodes here: 12 names the missing parent 88 and is not raised to
    // a root.
    ASSERT_EQ(tree.rootSubtopics.size(), 1u);
    EXPECT_EQ(tree.rootSubtopics[0].id, id(10));
    EXPECT_EQ(ids(tree.childSiteNodes(id(1))), (std::vector<Uuid>{id(2), id(3)}));
    // Children are looked up by the parent id as written, even if no node has it, so 5 is both a
    // root and a child of 99.
    EXPECT_EQ(ids(tree.childSiteNodes(id(99))), (std::vector<Uuid>{id(5)}));
    EXPECT_EQ(ids(tree.directSiteNodes(id(10))), (std::vector<Uuid>{id(3)}));  // 4 hangs under 3
    EXPECT_EQ(ids(tree.directSiteNodes(id(77))), (std::vector<Uuid>{id(6)}));
    EXPECT_EQ(tree.childSubtopics(id(10)).size(), 1u);
    // The numbers are positions in the input list, so 0 to 3 are nodes 1 to 4. The walk follows
    // parent links across the subtopic border, which is why 3 and 4 count under 1.
    EXPECT_EQ(tree.siteNodeSubtreeIndices.at(id(1)), (std::vector<std::int64_t>{0, 1, 2, 3}));
    // Starts at the direct node 3 (index 2) and goes down to its child 4 (index 3).
    EXPECT_EQ(tree.subtopicSubtreeIndices.at(id(10)), (std::vector<std::int64_t>{2, 3}));
    EXPECT_TRUE(tree.subtopicSubtreeIndices.at(id(12)).empty());
    EXPECT_EQ(tree.siteNodeSubtreeIndices.at(id(6)), (std::vector<std::int64_t>{5}));
    // Unreachable nodes have subtree indices but no digest.
    const auto d = digestsOf(tree, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}});
    EXPECT_EQ(d.bySiteNode.count(id(6)), 0u);
    EXPECT_EQ(d.bySubtopic.count(id(12)), 0u);
    EXPECT_EQ(d.bySiteNode.count(id(4)), 1u);
}

TEST(BranchTreeStructure, CyclesEndAndMalformedLinksAreSafe) {
    // Two nodes that are each other's parent, a node that is its own parent, and a
    // subtopic cycle: every walk ends.
    const std::vector<TreeSiteNode> nodes = {node(1, 2), node(2, 1), node(3, 3), node(4)};
    const std::vector<TreeSubtopic> subs = {subtopic(10, 11), subtopic(11, 10)};
    const BranchTreeStructure tree(nodes, subs);
    EXPECT_EQ(tree.siteNodeSubtreeIndices.at(id(1)), (std::vector<std::int64_t>{0, 1}));
    // The lists of a cycle are not symmetrical: node 1 gets both members, while node 2 gets only
    // itself.
    EXPECT_EQ(tree.siteNodeSubtreeIndices.at(id(2)), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(tree.siteNodeSubtreeIndices.at(id(3)), (std::vector<std::int64_t>{2}));
    // Nodes 1, 2 and 3 each have a parent that exists, so none of them is a root.
    EXPECT_EQ(ids(tree.rootSiteNodes), (std::vector<Uuid>{id(4)}));
    const auto d = digestsOf(tree, {{1, 1}, {2, 2}, {3, 3}, {4, 4}});
    // Digests are reached from the roots, so only node 4 has one.
    EXPECT_EQ(d.bySiteNode.size(), 1u);
    // A chain under a root is digested whole.
    const BranchTreeStructure t2({node(1), node(2, 1), node(3, 2)}, {});
    const auto d2 = digestsOf(t2, {{0, 0}, {1, 1}, {2, 2}});
    EXPECT_EQ(d2.bySiteNode.size(), 3u);
    // Duplicate ids keep the last index.
    const BranchTreeStructure dup({node(1), node(2, 1), node(1)}, {});
    // A repeated id does not drop an entry: both parentless copies are listed as roots.
    EXPECT_EQ(ids(dup.rootSiteNodes), (std::vector<Uuid>{id(1), id(1)}));
}

TEST(BranchTreeStructure, SignatureAndDigestsFollowWhatChanges) {
    const std::vector<TreeSiteNode> nodes = {node(1), node(2, 1), node(3, 1), node(4)};
    const BranchTreeStructure tree(nodes, {});
    // Swaps the siblings 2 and 3 and changes nothing else, so the signature must depend on list
    // order.
    const BranchTreeStructure reordered({nodes[0], nodes[2], nodes[1], nodes[3]}, {});
    EXPECT_NE(tree.structureSignature, reordered.structureSignature);
    TreeSiteNode packedUp = nodes[1];
    // Collapsing a node is not a change of structure, so the signature has to stay the same.
    packedUp.isCollapsed = true;
    EXPECT_EQ(BranchTreeStructure({nodes[0], packedUp, nodes[2], nodes[3]}, {}).structureSignature,
              tree.structureSignature);

    const std::vector<Point> at = {{10, 10}, {20, 20}, {30, 30}, {40, 40}};
    const auto base = digestsOf(tree, at);
    auto moved = at;
    // Far smaller than a pixel, yet still a different double from 20, so the digest has to use the
    // exact coordinate without rounding or tolerance.
    moved[1].x += 1e-9;
    const auto afterMove = digestsOf(tree, moved);
    EXPECT_NE(afterMove.bySiteNode.at(id(2)), base.bySiteNode.at(id(2)));
    EXPECT_NE(afterMove.bySiteNode.at(id(1)), base.bySiteNode.at(id(1)));  // ancestor
    EXPECT_EQ(afterMove.bySiteNode.at(id(3)), base.bySiteNode.at(id(3)));  // sibling
    EXPECT_EQ(afterMove.bySiteNode.at(id(4)), base.bySiteNode.at(id(4)));  // other root
    EXPECT_NE(afterMove.branch, base.branch);
    // The sign of a zero coordinate counts.
    auto signedZero = at;
    // -0.0 and 0.0 compare equal as doubles, so the digests can differ only if the sign bit itself
    // is mixed in.
    signedZero[3] = {-0.0, 40};
    auto plusZero = at;
    plusZero[3] = {0.0, 40};
    EXPECT_NE(digestsOf(tree, signedZero).bySiteNode.at(id(4)), digestsOf(tree, plusZero).bySiteNode.at(id(4)));
    // Leaving the viewport changes the visibility code and so the digest.
    const CanvasRect view{0, 0, 25, 25};
    // The positions are those of base, so the cull rectangle alone makes the difference. Node 4 at
    // (40, 40) lies outside the 25 × 25 view.
    const auto inside = digestsOf(tree, at, view);
    EXPECT_NE(inside.bySiteNode.at(id(4)), base.bySiteNode.at(id(4)));
}
