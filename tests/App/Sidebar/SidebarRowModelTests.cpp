/*
 * Checks how a topic's stored nodes and subtopics become indented sidebar rows and merged root
 * items. TopicBuilder assembles a branch from short names, and its rows() and items() run the
 * model and turn the result back into compact strings. Expected output can therefore be read as a
 * list of names in display order. The cases lean on stored order, so the sequence of builder calls
 * is part of each test.
 */
#include "App/Sidebar/SidebarRowModel.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace ombrel::sidebar {
namespace {

/// A topic built from short names: every name gets a fixed id.
struct TopicBuilder {
    Branch branch;
    std::map<std::string, Uuid> ids;

    TopicBuilder() {
        branch.id = Uuid::random();
        branch.name = "Topic";
    }
    // The first use of a name fixes its id, since try_emplace keeps an existing entry. A name may
    // thus be used as a parent before its record is built, or never be built at all, which gives
    // an unknown parent.
    Uuid id(const std::string& name) {
        auto [it, added] = ids.try_emplace(name, Uuid::random());
        return it->second;
    }
    // The returned reference lets a test set a flag on the stored node, but it holds only until
    // the next node is pushed, which may reallocate the vector.
    SiteNode& node(const std::string& name, const std::string& parent = "", const std::string& subtopic = "") {
        SiteNode n({Page(*Url::parse("https://" + name + ".example/"), name)});
        n.id = id(name);
        if (!parent.empty()) n.parentId = id(parent);
        if (!subtopic.empty()) n.subtopicId = id(subtopic);
        branch.siteNodes.push_back(n);
        return branch.siteNodes.back();
    }
    Subtopic& subtopic(const std::string& name, const std::string& parent = "") {
        Subtopic s;
        s.id = id(name);
        s.name = name;
        if (!parent.empty()) s.parentId = id(parent);
        branch.subtopics.push_back(s);
        return branch.subtopics.back();
    }
    std::string nameOf(const Uuid& u) const {
        for (const auto& [name, id] : ids)
            if (id == u) return name;
        return "?";
    }
    /// "name/indent" per row.
    std::string rows(const std::optional<std::string>& scope = std::nullopt) {
        // A trailing plus marks a row with children: "a/0+ a1/1 " is a node and its child one
        // level in.
        std::string out;
        for (const auto& row : flattenedSiteNodes(branch, scope ? std::optional<Uuid>(id(*scope)) : std::nullopt))
            out += nameOf(row.siteNode.id) + "/" + std::to_string(row.indent) + (row.hasChildren ? "+" : "") + " ";
        return out;
    }
    /// Item names: a block by its root, a subtopic in brackets.
    std::string items(const std::optional<std::string>& scope = std::nullopt) {
        // An item that is not a subtopic must have at least one row, as its first row supplies the
        // name.
        std::string out;
        for (const auto& item : mergedRootItems(branch, scope ? std::optional<Uuid>(id(*scope)) : std::nullopt))
            out += (item.isSubtopic() ? "[" + nameOf(item.subtopic().id) + "]" : nameOf(item.rows().front().siteNode.id)) + " ";
        return out;
    }
};

TEST(SidebarRowModel, RowsFollowParentsDepthFirstInStoredOrder) {
    TopicBuilder t;
    EXPECT_EQ(t.rows(), "") << "no live site nodes: no rows";
    EXPECT_TRUE(mergedRootItems(t.branch, std::nullopt).empty());
    t.node("a");
    t.node("b");
    t.node("a1", "a");
    t.node("a1x", "a1");
    t.node("a2", "a");
    EXPECT_EQ(t.rows(), "a/0+ a1/1+ a1x/2 a2/1 b/0 ");

    // A deleted parent, a parent in another subtopic and an unknown parent make roots.
    t.node("gone").deletedAt = Date::now();
    // The deleted parent gets no row itself, yet its live child must not vanish with it.
    t.node("orphan", "gone");
    t.subtopic("s");
    t.node("inS", "", "s");
    // This node has no subtopic of its own while its parent sits in "s", so it is a root of the
    // topic and is absent from the rows of "s".
    t.node("childOfInS", "inS");
    t.node("unknownParent", "nowhere");
    EXPECT_EQ(t.rows(), "a/0+ a1/1+ a1x/2 a2/1 b/0 orphan/0 childOfInS/0 unknownParent/0 ");
    EXPECT_EQ(t.rows("s"), "inS/0 ");
}

TEST(SidebarRowModel, ACollapsedNodeHidesItsWholeSubtreeButKeepsItsChildrenFlag) {
    TopicBuilder t;
    t.node("a").isCollapsed = true;
    t.node("a1", "a");
    t.node("a1x", "a1");
    EXPECT_EQ(t.rows(), "a/0+ ");
    const auto rows = flattenedSiteNodes(t.branch, std::nullopt);
    // The id ends in "-0-1" for a row at indent 0 that has children, even though they are folded
    // away.
    EXPECT_EQ(rows.front().id(), t.id("a").toString() + "-0-1");
    EXPECT_EQ(mergedRootItems(t.branch, std::nullopt).front().id(), "node-" + rows.front().id());
}

TEST(SidebarRowModel, NodesInAParentLinkLoopStillGetRows) {
    TopicBuilder t;
    t.node("root");
    // x and y name each other as parent, so neither is reachable from a true root. x is stored
    // first and becomes the root at indent 0, y follows at 1 as its child, and underLoop at 2.
    t.node("x", "y");
    t.node("y", "x");
    t.node("underLoop", "y");
    // The loop's first node in stored order stands as a root; the rest hang below it.
    EXPECT_EQ(t.rows(), "root/0 x/0+ y/1+ underLoop/2 ");
    // A node whose parent is itself.
    TopicBuilder self;
    // The missing plus in the expected row shows that the node is not counted as its own child.
    self.node("me", "me");
    EXPECT_EQ(self.rows(), "me/0 ");
}

TEST(SidebarRowModel, SubtopicsStandWhereTheirEarliestLiveMemberStands) {
    TopicBuilder t;
    t.node("A");
    // Refers to "s" before the subtopic is stored; the position comes from this node, not from
    // where the subtopic record stands.
    t.node("inS", "", "s");
    t.node("B");
    t.node("C");
    t.subtopic("s");
    t.subtopic("empty1");
    t.subtopic("empty2");
    t.subtopic("outer");
    t.subtopic("inner", "outer");
    t.node("deep", "", "inner");  // stored last: the outer subtopic comes after C
    // inS is stored between A and B, so [s] goes there. outer takes its place from deep, two
    // levels down, and subtopics with no members come last in stored order, though they were
    // stored before outer.
    EXPECT_EQ(t.items(), "A [s] B C [outer] [empty1] [empty2] ");
    EXPECT_EQ(t.items("outer"), "[inner] ");
    // deep belongs to inner directly, so it is counted for outer only by walking down the tree.
    EXPECT_EQ(sitenodeCountInSubtopicTree(t.branch, t.id("outer")), 1);
    EXPECT_EQ(subtopicAndDescendantIds(t.branch, t.id("outer")).size(), 2u);
    // An id that is no subtopic: the set holds it alone.
    const Uuid stranger = Uuid::random();
    EXPECT_EQ(subtopicAndDescendantIds(t.branch, stranger), (std::unordered_set<Uuid>{stranger}));
}

TEST(SidebarRowModel, DescendantWalkStopsAtDeletedSubtopicsAndCycles) {
    TopicBuilder t;
    t.subtopic("top");
    t.subtopic("dead", "top").deletedAt = Date::now();
    t.subtopic("belowDead", "dead");
    t.subtopic("p", "q");
    t.subtopic("q", "p");
    // belowDead is live but reachable only through the deleted subtopic, so it is left out as
    // well.
    EXPECT_EQ(subtopicAndDescendantIds(t.branch, t.id("top")), (std::unordered_set<Uuid>{t.id("top")}));
    // The walk from p reaches q and then p again; each id is taken once, giving two, and the walk
    // ends.
    EXPECT_EQ(subtopicAndDescendantIds(t.branch, t.id("p")).size(), 2u);
}

}  // namespace
}  // namespace ombrel::sidebar
