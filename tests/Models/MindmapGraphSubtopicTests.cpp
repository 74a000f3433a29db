/*
 * Tests how subtopics are made, cleaned up when empty, dissolved, removed with their content and
 * restored. Making one refiles the site nodes in place. Dissolving, restoring and migrating
 * instead add copies under new ids at the end of the lists, and the old records keep their place
 * and carry deletion dates. The tests rely on that: they address originals by their index in the
 * setup and copies by the indexes after them.
 */
#include "Models/MindmapGraphFixture.h"

#include <functional>
#include <map>

namespace ombrel::test {
namespace {

using MindmapGraphSubtopics = GraphTest;

// An original and its copy can share a name, so live picks between them: true for the record
// without a deletion date, false for one with a date. Throws when neither the name nor the state
// fits, and refers into branch otherwise.
const Subtopic& subtopicCalled(const Branch& branch, const std::string& name, bool live = true) {
    for (const auto& s : branch.subtopics)
        if (s.name == name && s.deletedAt.has_value() != live) return s;
    throw std::runtime_error("no subtopic " + name);
}

TEST_F(MindmapGraphSubtopics, MakingASubtopicFilesTheSiteNodeAndItsLiveDescendants) {
    MindmapGraph& graph = makeGraph();
    Subtopic a("A"), b("B");
    // The chain is top > picked > child > grand, with deadChild also under picked. grand is stored
    // first, ahead of its ancestors, so finding the descendants must not depend on list order.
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
    // The new subtopic goes inside A, where picked was filed, and takes the date of the picked
    // node, not the time of the call.
    EXPECT_EQ(made->parentId, a.id);
    EXPECT_EQ(made->createdAt, picked.timestamp);
    const Branch& branch = byId(graph, topic);
    EXPECT_EQ(branch.siteNodes[2].subtopicId, made->id);
    // picked becomes a root inside the new subtopic, because its parent top stays outside. child
    // keeps its link to picked, and its old filing in B is replaced.
    EXPECT_FALSE(branch.siteNodes[2].parentId.has_value());
    EXPECT_EQ(branch.siteNodes[3].subtopicId, made->id);
    EXPECT_EQ(branch.siteNodes[3].parentId, picked.id);
    EXPECT_EQ(branch.siteNodes[0].subtopicId, made->id);
    EXPECT_FALSE(branch.siteNodes[4].subtopicId.has_value());  // the deleted child stays
    EXPECT_FALSE(subtopicCalled(branch, "B").deletedAt.has_value());  // left empty, not cleaned up

    // A copy of the state after the successful call, to show that the refused one adds nothing to
    // it.
    const auto before = graph.branches();
    EXPECT_FALSE(graph.makeSubtopic(deadChild.id, topic, "X").has_value());
    EXPECT_EQ(graph.branches(), before) << "a subtopic from a closed site node is refused with no change";
}

TEST_F(MindmapGraphSubtopics, CleanupClimbsTheChainOfEmptiedSubtopics) {
    MindmapGraph& graph = makeGraph();
    Subtopic a("A"), b("B"), c("C");
    b.parentId = a.id;
    c.parentId = b.id;
    SiteNode inA = node("https://a.example/"), inC = node("https://c.example/");
    inA.subtopicId = a.id;
    inC.subtopicId = c.id;
    // A deleted node does not count as content, so C is empty although a node still names it.
    inC.softDelete();
    const Uuid topic = addBranch(graph, "T", {inA, inC});
    editById(graph, topic, [&](Branch& br) { br.subtopics = {a, b, c}; });

    // The clean-up takes the index of the topic, not its id. It deletes C, then B, which now holds
    // only the deleted C, and stops at A, where inA is still live.
    graph.cleanupEmptySubtopic(c.id, *graph.branchIndex(topic));
    const auto afterFirst = graph.branches();
    // A second clean-up finds nothing left to close: the closing dates stay the first ones.
    graph.cleanupEmptySubtopic(c.id, *graph.branchIndex(topic));
    EXPECT_EQ(graph.branches(), afterFirst);
    const Branch& branch = byId(graph, topic);
    EXPECT_FALSE(branch.subtopics[0].deletedAt.has_value());
    EXPECT_TRUE(branch.subtopics[1].deletedAt.has_value());
    EXPECT_TRUE(branch.subtopics[2].deletedAt.has_value());
}

TEST_F(MindmapGraphSubtopics, DissolvingMovesLiveContentOneLevelUpUnderFreshIds) {
    MindmapGraph& graph = makeGraph();
    Subtopic outer("Outer"), dissolved("Dissolved"), nested("Nested");
    dissolved.parentId = outer.id;
    nested.parentId = dissolved.id;
    SiteNode member = node("https://m.example/"), memberChild = node("https://mc.example/");
    SiteNode inNested = node("https://n.example/"), deadMember = node("https://d.example/");
    // All three nodes are filed directly in the subtopic to be dissolved, and the third is deleted
    // below, so it must not be copied.
    member.subtopicId = memberChild.subtopicId = deadMember.subtopicId = dissolved.id;
    memberChild.parentId = member.id;
    inNested.subtopicId = nested.id;
    deadMember.softDelete();
    const Uuid topic = addBranch(graph, "T", {member, memberChild, inNested, deadMember});
    editById(graph, topic, [&](Branch& br) { br.subtopics = {outer, dissolved, nested}; });

    graph.removeSubtopic(dissolved.id, topic);
    const Branch& branch = byId(graph, topic);
    EXPECT_TRUE(subtopicCalled(branch, "Dissolved", false).deletedAt.has_value());
    const Subtopic& nestedCopy = subtopicCalled(branch, "Nested");
    // The copy of Nested hangs under Outer, the parent of the dissolved subtopic: it rises by one
    // level and not to the top.
    EXPECT_EQ(nestedCopy.parentId, outer.id);
    // Four originals plus copies of the three live ones make seven, with the copies at indexes 4
    // to 6.
    ASSERT_EQ(branch.siteNodes.size(), 7u);
    // Copies: the nested subtopic's node first, then the dissolved subtopic's own.
    EXPECT_EQ(branch.siteNodes[4].subtopicId, nestedCopy.id);
    EXPECT_EQ(branch.siteNodes[5].subtopicId, outer.id);
    EXPECT_EQ(branch.siteNodes[6].subtopicId, outer.id);
    // memberChild lay under member, but its copy has no parent: a tree inside the dissolved
    // subtopic comes out flat.
    EXPECT_FALSE(branch.siteNodes[6].parentId.has_value());
    EXPECT_EQ(branch.siteNodes[3].subtopicId, dissolved.id);  // the deleted member stays for history
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(branch.siteNodes[i].deletedAt.has_value()) << i;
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
    // One page closed by itself and one closed by the removal must be told apart later, as only
    // the second may come back.
    a.pages[1].deletedAt = Date::now();  // closed on its own, before
    const Date closedBefore = *a.pages[1].deletedAt;
    const Uuid topic = addBranch(graph, "T", {a, b, node("https://keep.example/")});
    editById(graph, topic, [&](Branch& br) { br.subtopics = {parent, removed, inner}; });

    graph.removeSubtopicWithSubtree(removed.id, topic);
    {
        const Branch& branch = byId(graph, topic);
        EXPECT_TRUE(branch.siteNodes[0].deletedAt.has_value());
        // Removal dates the open page along with its node, so a restore has to bring back pages as
        // well as nodes.
        EXPECT_TRUE(branch.siteNodes[0].pages[0].deletedAt.has_value());
        EXPECT_TRUE(branch.siteNodes[1].deletedAt.has_value());
        EXPECT_TRUE(branch.subtopics[0].deletedAt.has_value());  // the emptied parent is cleaned up
    }

    // A copy of the state after the removal. The restored records must be additions, with the
    // first three subtopics and nodes equal to it.
    const auto beforeRestore = graph.branches();
    graph.restoreSubtopic(removed.id, topic);
    // The ids are kept outside the block because they are needed after the graph has been loaded
    // anew, when references into the old one no longer serve.
    Uuid removedCopy, innerCopy;
    {
        const Branch& branch = byId(graph, topic);
        // The removed records keep their deletion dates: the past stays as it was.
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(branch.subtopics[i], beforeRestore[0].subtopics[i]) << i;
            EXPECT_EQ(branch.siteNodes[i], beforeRestore[0].siteNodes[i]) << i;
        }
        // Three old subtopics and two restored ones, Removed and Inner. The nodes add up the same
        // way: a, b and the kept one, then the copies of a and b.
        ASSERT_EQ(branch.subtopics.size(), 5u);
        ASSERT_EQ(branch.siteNodes.size(), 5u);
        const Subtopic& restored = branch.subtopics[3];
        const Subtopic& restoredInner = branch.subtopics[4];
        removedCopy = restored.id;
        innerCopy = restoredInner.id;
        EXPECT_EQ(restored.name, "Removed");
        EXPECT_FALSE(restored.deletedAt.has_value());
        EXPECT_FALSE(restored.parentId.has_value());  // its parent stays deleted: it comes back at the top
        EXPECT_EQ(restoredInner.name, "Inner");
        EXPECT_FALSE(restoredInner.deletedAt.has_value());
        // Inner hangs under the new Removed and not under the deleted one, so links inside the
        // restored tree lead to the copies.
        EXPECT_EQ(restoredInner.parentId, restored.id);
        const SiteNode& aCopy = branch.siteNodes[3];
        EXPECT_FALSE(aCopy.deletedAt.has_value());
        EXPECT_EQ(aCopy.subtopicId, restored.id);
        ASSERT_EQ(aCopy.pages.size(), 1u);  // the page closed on its own before stays closed
        EXPECT_EQ(aCopy.pages[0].url.absoluteString(), "https://a.example/1");
        EXPECT_FALSE(aCopy.pages[0].deletedAt.has_value());
        const SiteNode& bCopy = branch.siteNodes[4];
        EXPECT_EQ(bCopy.subtopicId, restoredInner.id);
        ASSERT_EQ(bCopy.pages.size(), 1u);
        EXPECT_FALSE(bCopy.pages[0].deletedAt.has_value());
        EXPECT_EQ(branch.siteNodes[0].pages[1].deletedAt, closedBefore);
    }

    // The next start-up audit finds live pages and keeps the restored nodes.
    graph.flushPendingSave();
    graphs.clear();
    MindmapGraph& reloaded = loadGraph();
    EXPECT_FALSE(byId(reloaded, topic).siteNodes[3].deletedAt.has_value());
    EXPECT_FALSE(byId(reloaded, topic).siteNodes[4].deletedAt.has_value());
    for (const Uuid& id : {removedCopy, innerCopy}) {
        const auto& subtopics = byId(reloaded, topic).subtopics;
        const auto found = std::find_if(subtopics.begin(), subtopics.end(), [&](const Subtopic& x) { return x.id == id; });
        ASSERT_NE(found, subtopics.end());
        EXPECT_FALSE(found->deletedAt.has_value());
    }
    // Both counts at zero show that loading found nothing to repair in what the restore wrote.
    EXPECT_EQ(reloaded.loadRepairs().orphanedSiteNodes, 0u);
    EXPECT_EQ(reloaded.loadRepairs().emptiedTopics, 0u);
}

// Restoring a subtopic whose content lives on in copies (dissolved, merged or moved)
// must not bring that content back a second time, nor clear any deletion date.
TEST_F(MindmapGraphSubtopics, RestoringNeverDuplicatesContentThatLivesOnInCopies) {
    // Only the way the subtopic ends differs between the cases. Each function gets the graph and
    // the ids it may need, so one set of checks serves all three.
    struct Case {
        const char* name;
        // Ends the subtopic `s` of topic `a` (its content going on elsewhere).
        std::function<void(MindmapGraph&, const Uuid& a, const Uuid& b, const Uuid& s, const Uuid& sibling)> end;
    };
    const Case cases[] = {
        {"dissolved", [](MindmapGraph& g, const Uuid& a, const Uuid&, const Uuid& s, const Uuid&) { g.removeSubtopic(s, a); }},
        {"merged into a sibling",
         [](MindmapGraph& g, const Uuid& a, const Uuid&, const Uuid& s, const Uuid& sibling) { g.mergeSubtopic(s, sibling, a); }},
        {"moved to another topic",
         [](MindmapGraph& g, const Uuid& a, const Uuid& b, const Uuid& s, const Uuid&) {
             // A failed assertion here leaves only this function, not the test, which would go on
             // to the checks below.
             ASSERT_TRUE(g.moveSubtopicToBranch(s, a, b, std::nullopt, std::nullopt).has_value());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MindmapGraph& graph = makeGraph();
        SiteNode first = node("https://one.example/page");
        SiteNode second(std::vector<Page>{page("https://two.example/1"), page("https://two.example/2")});
        first.parentId.reset();
        // second hangs under first, so making a subtopic from first files both nodes in it.
        second.parentId = first.id;
        const Uuid a = addBranch(graph, "A", {first, second, node("https://sibling.example/")});
        const Uuid b = addBranch(graph, "B", {node("https://elsewhere.example/")});
        const auto made = graph.makeSubtopic(first.id, a, "Made");
        ASSERT_TRUE(made.has_value());
        // Index 2 is the sibling node. Neither it nor first was in a subtopic before, so both new
        // subtopics lie at the top level, as a merge needs the same parent for the two.
        const auto sibling = graph.makeSubtopic(byId(graph, a).siteNodes[2].id, a, "Sibling");
        ASSERT_TRUE(sibling.has_value());
        c.end(graph, a, b, made->id, sibling->id);

        const auto before = graph.branches();
        graph.restoreSubtopic(made->id, a);

        // No record that existed before changed: no deletion date was cleared.
        const auto after = graph.branches();
        ASSERT_EQ(after.size(), before.size());
        // The loops run over the old sizes, so a restore may append records but may not alter one
        // that was there.
        for (std::size_t t = 0; t < before.size(); ++t) {
            for (std::size_t i = 0; i < before[t].siteNodes.size(); ++i)
                EXPECT_EQ(after[t].siteNodes[i], before[t].siteNodes[i]) << before[t].name << " node " << i;
            for (std::size_t i = 0; i < before[t].subtopics.size(); ++i)
                EXPECT_EQ(after[t].subtopics[i], before[t].subtopics[i]) << before[t].name << " subtopic " << i;
        }
        // Every live address is held once in the map.
        std::map<std::string, int> live;
        // Counts the open pages of live nodes in live topics by address. An address counted twice
        // would be content restored beside its copy.
        for (const auto& topic : after) {
            if (topic.deletedAt) continue;
            for (const auto& n : topic.siteNodes) {
                if (n.deletedAt) continue;
                for (const auto& p : n.pages)
                    if (!p.deletedAt) ++live[p.url.absoluteString()];
            }
        }
        for (const auto& [address, times] : live) EXPECT_EQ(times, 1) << address;
        // The five are one, the two pages of two, sibling and elsewhere. This catches lost
        // content, which the check for duplicates alone would miss.
        EXPECT_EQ(live.size(), 5u);
        graphs.clear();
    }
}

TEST_F(MindmapGraphSubtopics, UnknownTopicOrSubtopicChangesNothing) {
    MindmapGraph& graph = makeGraph();
    const Uuid topic = addBranch(graph, "T", {node("https://a.example/")});
    const auto before = graph.branches();
    const Uuid missing = Uuid::random();
    // The first and third calls name a known topic with an unknown subtopic, and the second names
    // an unknown topic too. None may change a record or ask for a save.
    graph.removeSubtopic(missing, topic);
    graph.removeSubtopicWithSubtree(missing, Uuid::random());
    graph.restoreSubtopic(missing, topic);
    EXPECT_EQ(graph.branches(), before);
    EXPECT_FALSE(graph.hasPendingSave());
}

TEST_F(MindmapGraphSubtopics, MigratingASiteNodeSubtreeCopiesItInPreOrder) {
    MindmapGraph& graph = makeGraph();
    SiteNode root = node("https://r.example/"), a = node("https://a.example/"), a1 = node("https://a1.example/");
    SiteNode a2 = node("https://a2.example/"), b = node("https://b.example/");
    a.parentId = b.parentId = root.id;
    a1.parentId = a2.parentId = a.id;
    // The root page gets a pin and a web view to show which page state a copy takes over: the pin
    // is kept, the binding is not.
    root.pages[0].pinnedAt = Date::now();
    root.pages[0].boundWebViewId = Uuid::random();
    const Uuid topic = addBranch(graph, "T", {root, a, a1, a2, b});
    Subtopic target("Target");
    editById(graph, topic, [&](Branch& br) { br.subtopics = {target}; });

    graph.migrateSiteNodeSubtree(root.id, *graph.branchIndex(topic), std::nullopt, target.id, Date::now());
    const Branch& branch = byId(graph, topic);
    // The five originals stay, now deleted, and five copies follow, so copy i is at index 5 + i.
    ASSERT_EQ(branch.siteNodes.size(), 10u);
    const std::vector<std::string> order = {"https://r.example/", "https://a.example/", "https://a1.example/",
                                            "https://a2.example/", "https://b.example/"};
    for (std::size_t i = 0; i < 5; ++i) {
        const SiteNode& copy = branch.siteNodes[5 + i];
        EXPECT_EQ(copy.url().absoluteString(), order[i]);
        EXPECT_EQ(copy.subtopicId, target.id);
        EXPECT_TRUE(branch.siteNodes[i].deletedAt.has_value());
    }
    // The copies link among themselves: a at 6 lies under the root at 5, a1 at 7 under a, and b at
    // 9 under the root again.
    EXPECT_EQ(branch.siteNodes[6].parentId, branch.siteNodes[5].id);
    EXPECT_EQ(branch.siteNodes[7].parentId, branch.siteNodes[6].id);
    EXPECT_EQ(branch.siteNodes[9].parentId, branch.siteNodes[5].id);
    EXPECT_EQ(branch.siteNodes[5].pages[0].pinnedAt, root.pages[0].pinnedAt);
    EXPECT_FALSE(branch.siteNodes[5].pages[0].boundWebViewId.has_value());
    // The copy stores the effective seed of the original as its own seedCharacter.
    EXPECT_EQ(branch.siteNodes[5].seedCharacter, root.effectiveSeed());
}

}  // namespace
}  // namespace ombrel::test
