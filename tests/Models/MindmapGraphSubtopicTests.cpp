#include "Models/MindmapGraphFixture.h"

namespace ombrel::test {
namespace {

using MindmapGraphSubtopics = GraphTest;

const Subtopic& subtopicNamed(const Branch& branch, const std::string& name, bool live = true) {
    for (const auto& s : branch.subtopics)
        if (s.name == name && s.deletedAt.has_value() != live) return s;
    throw std::runtime_error("no subtopic " + name);
}

TEST_F(MindmapGraphSubtopics, MakingASubtopicFilesTheSiteNodeAndItsLiveDescendants) {
    MindmapGraph& graph = makeGraph();
    Subtopic a("A"), b("B");
    SiteNode grand = node("https://g.example/"), top = node("https://t.example/"), picked = node("https://p.example/");
    SiteNode child = node("https://c.example/"), deadChild = node("https://d.example/");
    picked.parentId = top.id;
    picked.subtopicId = a.id;
    child.parentId = picked.id;
    child.subtopicId = b.id;
    deadChild.parentId = picked.id;
    deadChild.softDelete();
    grand.parentId = child.id;
    const Uuid topic = addBranch(graph, "T", {grand, top, picked, child, deadChild});
    editById(graph, topic, [&](Branch& br) { br.subtopics = {a, b}; });

    const auto made = graph.makeSubtopic(picked.id, topic, "New Subtopic");
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->parentId, a.id);
    EXPECT_EQ(made->createdAt, picked.timestamp);
    const Branch& branch = byId(graph, topic);
    EXPECT_EQ(branch.siteNodes[2].subtopicId, made->id);
    EXPECT_FALSE(branch.siteNodes[2].parentId.has_value());
    EXPECT_EQ(branch.siteNodes[3].subtopicId, made->id);
    EXPECT_EQ(branch.siteNodes[3].parentId, picked.id);
    EXPECT_EQ(branch.siteNodes[0].subtopicId, made->id);
    EXPECT_FALSE(branch.siteNodes[4].subtopicId.has_value());  // the deleted child stays
    EXPECT_FALSE(subtopicNamed(branch, "B").deletedAt.has_value());  // left empty, not cleaned up
    EXPECT_TRUE(log.contains("📁 Created subtopic 'New Subtopic' containing siteNode 'Title' and 2 descendants"));

    EXPECT_FALSE(graph.makeSubtopic(deadChild.id, topic, "X").has_value());
    EXPECT_TRUE(log.contains("⚠️ makeSubtopic: SiteNode not found: " + deadChild.id.toString()));
}

TEST_F(MindmapGraphSubtopics, CleanupClimbsTheChainOfEmptiedSubtopics) {
    MindmapGraph& graph = makeGraph();
    Subtopic a("A"), b("B"), c("C");
    b.parentId = a.id;
    c.parentId = b.id;
    SiteNode inA = node("https://a.example/"), inC = node("https://c.example/");
    inA.subtopicId = a.id;
    inC.subtopicId = c.id;
    inC.softDelete();
    const Uuid topic = addBranch(graph, "T", {inA, inC});
    editById(graph, topic, [&](Branch& br) { br.subtopics = {a, b, c}; });

    graph.cleanupEmptySubtopic(c.id, *graph.branchIndex(topic));
    graph.cleanupEmptySubtopic(c.id, *graph.branchIndex(topic));
    const Branch& branch = byId(graph, topic);
    EXPECT_FALSE(branch.subtopics[0].deletedAt.has_value());
    EXPECT_TRUE(branch.subtopics[1].deletedAt.has_value());
    EXPECT_TRUE(branch.subtopics[2].deletedAt.has_value());
    EXPECT_EQ(log.count("🗑️ Auto-deleted empty subtopic 'C'"), 1u);
    EXPECT_EQ(log.count("🗑️ Auto-deleted empty subtopic 'B'"), 1u);
}

TEST_F(MindmapGraphSubtopics, DissolvingMovesLiveContentOneLevelUpUnderFreshIds) {
    MindmapGraph& graph = makeGraph();
    Subtopic outer("Outer"), dissolved("Dissolved"), nested("Nested");
    dissolved.parentId = outer.id;
    nested.parentId = dissolved.id;
    SiteNode member = node("https://m.example/"), memberChild = node("https://mc.example/");
    SiteNode inNested = node("https://n.example/"), deadMember = node("https://d.example/");
    member.subtopicId = memberChild.subtopicId = deadMember.subtopicId = dissolved.id;
    memberChild.parentId = member.id;
    inNested.subtopicId = nested.id;
    deadMember.softDelete();
    const Uuid topic = addBranch(graph, "T", {member, memberChild, inNested, deadMember});
    editById(graph, topic, [&](Branch& br) { br.subtopics = {outer, dissolved, nested}; });

    graph.removeSubtopic(dissolved.id, topic);
    const Branch& branch = byId(graph, topic);
    EXPECT_TRUE(subtopicNamed(branch, "Dissolved", false).deletedAt.has_value());
    const Subtopic& nestedCopy = subtopicNamed(branch, "Nested");
    EXPECT_EQ(nestedCopy.parentId, outer.id);
    ASSERT_EQ(branch.siteNodes.size(), 7u);
    // Copies: the nested subtopic's node first, then the dissolved subtopic's own.
    EXPECT_EQ(branch.siteNodes[4].subtopicId, nestedCopy.id);
    EXPECT_EQ(branch.siteNodes[5].subtopicId, outer.id);
    EXPECT_EQ(branch.siteNodes[6].subtopicId, outer.id);
    EXPECT_FALSE(branch.siteNodes[6].parentId.has_value());
    EXPECT_EQ(branch.siteNodes[3].subtopicId, dissolved.id);  // the deleted member stays for history
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(branch.siteNodes[i].deletedAt.has_value()) << i;
    EXPECT_TRUE(log.contains("📁 Removed subtopic 'Dissolved' — migrated 2 active sitenodes + 1 active nested subtopics"));
}

TEST_F(MindmapGraphSubtopics, RemovingWithTheSubtreeThenRestoringBringsPagesBackAndSurvivesTheNextStart) {
    MindmapGraph& graph = makeGraph();
    Subtopic parent("Parent"), removed("Removed"), inner("Inner");
    removed.parentId = parent.id;
    inner.parentId = removed.id;
    SiteNode a(std::vector<Page>{page("https://a.example/1"), page("https://a.example/2")});
    SiteNode b = node("https://b.example/");
    a.subtopicId = removed.id;
    b.subtopicId = inner.id;
    a.pages[1].deletedAt = Date::now();  // closed on its own, before
    const Date closedBefore = *a.pages[1].deletedAt;
    const Uuid topic = addBranch(graph, "T", {a, b, node("https://keep.example/")});
    editById(graph, topic, [&](Branch& br) { br.subtopics = {parent, removed, inner}; });

    graph.removeSubtopicWithSubtree(removed.id, topic);
    {
        const Branch& branch = byId(graph, topic);
        EXPECT_TRUE(branch.siteNodes[0].deletedAt.has_value());
        EXPECT_TRUE(branch.siteNodes[0].pages[0].deletedAt.has_value());
        EXPECT_TRUE(branch.siteNodes[1].deletedAt.has_value());
        EXPECT_TRUE(branch.subtopics[0].deletedAt.has_value());  // the emptied parent is cleaned up
        EXPECT_TRUE(log.contains("📁 Removed subtopic 'Removed' with subtree: 2 subtopics, 2 pages deleted"));
    }

    graph.restoreSubtopic(removed.id, topic);
    {
        const Branch& branch = byId(graph, topic);
        EXPECT_FALSE(branch.subtopics[1].deletedAt.has_value());
        EXPECT_FALSE(branch.subtopics[2].deletedAt.has_value());
        EXPECT_TRUE(branch.subtopics[0].deletedAt.has_value());  // the parent is not touched
        EXPECT_FALSE(branch.siteNodes[0].deletedAt.has_value());
        EXPECT_FALSE(branch.siteNodes[0].pages[0].deletedAt.has_value());  // deleted with its node
        EXPECT_EQ(branch.siteNodes[0].pages[1].deletedAt, closedBefore);    // closed on its own
        EXPECT_FALSE(branch.siteNodes[1].pages[0].deletedAt.has_value());
        EXPECT_TRUE(log.contains("♻️ Restored subtopic 'Removed' with 1 child subtopics, 2 pages"));
    }

    // The next start-up audit finds live pages and keeps the restored nodes.
    graph.flushPendingSave();
    graphs.clear();
    MindmapGraph& reloaded = loadGraph();
    EXPECT_FALSE(byId(reloaded, topic).siteNodes[0].deletedAt.has_value());
    EXPECT_FALSE(byId(reloaded, topic).siteNodes[1].deletedAt.has_value());
    EXPECT_FALSE(log.contains("🧹 Startup audit"));
}

TEST_F(MindmapGraphSubtopics, UnknownTopicOrSubtopicChangesNothing) {
    MindmapGraph& graph = makeGraph();
    const Uuid topic = addBranch(graph, "T", {node("https://a.example/")});
    const auto before = graph.branches();
    const Uuid missing = Uuid::random();
    graph.removeSubtopic(missing, topic);
    graph.removeSubtopicWithSubtree(missing, Uuid::random());
    graph.restoreSubtopic(missing, topic);
    EXPECT_EQ(graph.branches(), before);
    EXPECT_FALSE(graph.hasPendingSave());
    EXPECT_TRUE(log.contains("⚠️ removeSubtopic: Subtopic not found: " + missing.toString()));
    EXPECT_TRUE(log.contains("⚠️ removeSubtopicWithSubtree: Branch not found:"));
    EXPECT_TRUE(log.contains("⚠️ restoreSubtopic: Subtopic not found: " + missing.toString()));
}

TEST_F(MindmapGraphSubtopics, MigratingASiteNodeSubtreeCopiesItInPreOrder) {
    MindmapGraph& graph = makeGraph();
    SiteNode root = node("https://r.example/"), a = node("https://a.example/"), a1 = node("https://a1.example/");
    SiteNode a2 = node("https://a2.example/"), b = node("https://b.example/");
    a.parentId = b.parentId = root.id;
    a1.parentId = a2.parentId = a.id;
    root.pages[0].pinnedAt = Date::now();
    root.pages[0].boundWebViewId = Uuid::random();
    const Uuid topic = addBranch(graph, "T", {root, a, a1, a2, b});
    Subtopic target("Target");
    editById(graph, topic, [&](Branch& br) { br.subtopics = {target}; });

    graph.migrateSiteNodeSubtree(root.id, *graph.branchIndex(topic), std::nullopt, target.id, Date::now());
    const Branch& branch = byId(graph, topic);
    ASSERT_EQ(branch.siteNodes.size(), 10u);
    const std::vector<std::string> order = {"https://r.example/", "https://a.example/", "https://a1.example/",
                                            "https://a2.example/", "https://b.example/"};
    for (std::size_t i = 0; i < 5; ++i) {
        const SiteNode& copy = branch.siteNodes[5 + i];
        EXPECT_EQ(copy.url().absoluteString(), order[i]);
        EXPECT_EQ(copy.subtopicId, target.id);
        EXPECT_TRUE(branch.siteNodes[i].deletedAt.has_value());
    }
    EXPECT_EQ(branch.siteNodes[6].parentId, branch.siteNodes[5].id);
    EXPECT_EQ(branch.siteNodes[7].parentId, branch.siteNodes[6].id);
    EXPECT_EQ(branch.siteNodes[9].parentId, branch.siteNodes[5].id);
    EXPECT_EQ(branch.siteNodes[5].pages[0].pinnedAt, root.pages[0].pinnedAt);
    EXPECT_FALSE(branch.siteNodes[5].pages[0].boundWebViewId.has_value());
    EXPECT_EQ(branch.siteNodes[5].seedCharacter, root.effectiveSeed());
}

}  // namespace
}  // namespace ombrel::test
