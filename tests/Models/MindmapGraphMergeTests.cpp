/*
 * Checks mergeBranch, which folds a source topic into a target topic and then closes the source.
 * Source site nodes of a site the target already has are folded into the target's node, and other
 * live ones are copied under new ids. The result carries mappings from old to new ids, and the
 * tests follow these to find the copies. A refused merge answers no target and empty mappings and
 * leaves the topics as they were.
 */
#include "Models/MindmapGraphFixture.h"

namespace ombrel::test {
namespace {

using MindmapGraphMerge = GraphTest;

// Looks through closed site nodes too, and gives null when the id is absent. The pointer leads
// into the topic's own vector, so it holds only until that list changes.
const SiteNode* findNode(const Branch& branch, const Uuid& id) {
    for (const auto& n : branch.siteNodes)
        if (n.id == id) return &n;
    return nullptr;
}

TEST_F(MindmapGraphMerge, RefusesUnknownTopicsItselfAndClosedTopics) {
    MindmapGraph& graph = makeGraph();
    const Uuid live = addBranch(graph, "Live", {node("https://a.example/")});
    const Uuid other = addBranch(graph, "Other", {node("https://b.example/")});
    const Uuid closed = addBranch(graph, "Closed", {node("https://c.example/")});
    graph.closeBranch(closed);
    // Taken after the closing, so the comparison covers just what the refused merges might do.
    const auto before = graph.branches();
    struct Case {
        Uuid source, target;
        const char* logged;
    };
    // An unknown id gives the same message on either side, and so does a closed topic. Merging a
    // topic into itself has a message of its own.
    const Case cases[] = {
        {live, live, "⚠️ Merge failed: cannot merge branch into itself"},
        {Uuid::random(), live, "⚠️ Merge failed: source or target branch not found"},
        {live, Uuid::random(), "⚠️ Merge failed: source or target branch not found"},
        {closed, other, "⚠️ Merge failed: cannot merge a closed branch"},
        {other, closed, "⚠️ Merge failed: cannot merge a closed branch"},
    };
    for (const auto& c : cases) {
        // Without this, a message left by an earlier case could satisfy the check for this one.
        log.clear();
        const auto result = graph.mergeBranch(c.source, c.target);
        EXPECT_FALSE(result.success);
        EXPECT_FALSE(result.targetBranchId.has_value());
        EXPECT_TRUE(result.siteNodeIdMapping.empty() && result.duplicateMapping.empty() &&
                    result.pageIdMapping.empty());
        EXPECT_TRUE(log.contains(c.logged)) << c.logged;
        EXPECT_EQ(graph.branches(), before);
    }
}

TEST_F(MindmapGraphMerge, FoldsSameSiteNodesAndCopiesTheRestWithTheirLinks) {
    MindmapGraph& graph = makeGraph();
    SiteNode targetNode = node("https://www.news.co.uk/x", "Known");
    const Uuid known = targetNode.pages[0].id;
    const Uuid target = addBranch(graph, "Target", {targetNode});
    // Hidden beforehand, because a merge has to bring the target back into view.
    editById(graph, target, [](Branch& b) { b.isHidden = true; });

    Subtopic kept("Kept"), emptied("Emptied");
    // Both addresses belong to news.co.uk, the target's site, despite the different subdomains.
    // The first is new to the target; the second repeats the page it already has.
    SiteNode sameSite(std::vector<Page>{page("https://m.news.co.uk/y", "New"), page("https://www.news.co.uk/x", "Dup")});
    sameSite.subtopicId = emptied.id;
    SiteNode otherSite = node("https://other.co.uk/", "Other site");  // another site under the same suffix
    otherSite.subtopicId = kept.id;
    // The parent of this one will be folded away, so its link must end up on the target's node
    // rather than on a copy.
    SiteNode child = node("https://child.example/", "Child");
    child.parentId = sameSite.id;
    SiteNode pruned = node("https://pruned.example/");
    pruned.softDelete();
    const Uuid source = addBranch(graph, "Source", {sameSite, otherSite, child, pruned});
    editById(graph, source, [&](Branch& b) { b.subtopics = {kept, emptied}; });

    const auto result = graph.mergeBranch(source, target);
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.targetBranchId, target);

    const Branch& merged = byId(graph, target);
    EXPECT_EQ(result.duplicateMapping, (std::unordered_map<Uuid, Uuid>{{sameSite.id, targetNode.id}}));
    // Three live source nodes are mapped: the folded one, the other site and the child. The pruned
    // one has no entry, while duplicateMapping lists just the folded one.
    ASSERT_EQ(result.siteNodeIdMapping.size(), 3u);
    EXPECT_EQ(result.siteNodeIdMapping.at(sameSite.id), targetNode.id);
    EXPECT_FALSE(result.siteNodeIdMapping.count(pruned.id));

    const SiteNode* into = findNode(merged, targetNode.id);
    ASSERT_NE(into, nullptr);
    ASSERT_EQ(into->pages.size(), 2u);  // the duplicate address added nothing
    // The repeated address maps to the page the target had from the start; the new address maps to
    // the page appended behind it.
    EXPECT_EQ(result.pageIdMapping.at(sameSite.pages[1].id), known);
    EXPECT_EQ(result.pageIdMapping.at(sameSite.pages[0].id), into->pages[1].id);

    const SiteNode* otherCopy = findNode(merged, result.siteNodeIdMapping.at(otherSite.id));
    const SiteNode* childCopy = findNode(merged, result.siteNodeIdMapping.at(child.id));
    ASSERT_TRUE(otherCopy && childCopy);
    EXPECT_EQ(childCopy->parentId, targetNode.id);  // its parent was merged into the target node
    // The copy takes the target's name as its topic, yet its seed is the one in effect on the
    // source node.
    EXPECT_EQ(otherCopy->topic, "Target");
    EXPECT_EQ(otherCopy->seedCharacter, otherSite.effectiveSeed());

    // Both subtopics come over in their old order, and the emptied one arrives already closed.
    ASSERT_EQ(merged.subtopics.size(), 2u);
    EXPECT_EQ(otherCopy->subtopicId, merged.subtopics[0].id);
    EXPECT_FALSE(merged.subtopics[0].deletedAt.has_value());
    EXPECT_TRUE(merged.subtopics[1].deletedAt.has_value());  // all its site nodes were merged away
    EXPECT_FALSE(merged.isHidden);

    const Branch& closed = byId(graph, source);
    ASSERT_TRUE(closed.deletedAt.has_value());
    EXPECT_EQ(findNode(closed, pruned.id)->deletedAt, pruned.deletedAt);  // pruned earlier: its date stays
    for (const auto& n : closed.siteNodes) EXPECT_TRUE(n.deletedAt.has_value());
}

TEST_F(MindmapGraphMerge, ADuplicateTakesTheEarlierPinDateAndTheBindingAndIsWrittenAtOnce) {
    MindmapGraph& graph = makeGraph();
    SiteNode targetNode = node("https://a.example/page");
    const Uuid target = addBranch(graph, "Target", {targetNode});
    SiteNode sourceNode = node("https://a.example/page");
    const Date pinned = Date::now();
    const Uuid webView = Uuid::random();
    sourceNode.pages[0].pinnedAt = pinned;
    sourceNode.pages[0].boundWebViewId = webView;
    const Uuid source = addBranch(graph, "Source", {sourceNode});
    // Saves the seeded topics first. Nothing is flushed after the merge, so the pin date counted
    // in the table below must have been written by the merge itself.
    graph.flushPendingSave();

    const auto result = graph.mergeBranch(source, target);
    ASSERT_TRUE(result.success);
    const Page& duplicate = byId(graph, target).siteNodes[0].pages[0];
    // The target's page had no pin date, so the source's date is taken over.
    EXPECT_EQ(duplicate.pinnedAt, pinned);
    EXPECT_EQ(duplicate.boundWebViewId, webView);
    // The binding moves instead of being copied, which leaves the web view on one page.
    EXPECT_FALSE(byId(graph, source).siteNodes[0].pages[0].boundWebViewId.has_value());
    EXPECT_EQ(count("SELECT COUNT(*) FROM pages WHERE id = '" + duplicate.id.toString() + "' AND pinned_at IS NOT NULL"),
              1);
    EXPECT_TRUE(log.contains("Skipping duplicate SiteNode"));
}

TEST_F(MindmapGraphMerge, TopicsOfDifferentMapsMergeIntoTheTarget) {
    MindmapGraph& graph = makeGraph();
    // The two sites differ, so the source's node is copied and the target ends with two. The
    // target stays on map 2 although the source came from map 1.
    const Uuid target = addBranch(graph, "Target", {node("https://a.example/")}, 2);
    const Uuid source = addBranch(graph, "Source", {node("https://b.example/")}, 1);
    const auto result = graph.mergeBranch(source, target);
    ASSERT_TRUE(result.success);
    EXPECT_EQ(byId(graph, target).siteNodes.size(), 2u);
    EXPECT_EQ(byId(graph, target).mapId, 2);
}

}  // namespace
}  // namespace ombrel::test
