/*
 * Tests how a simulated reorganisation turns into a commit plan and how applying that plan changes
 * the stored graph. The graph tests build branches, get a plan either from the full chain of
 * snapshot, simulation and diff or by hand, apply it, and check the branches and the outcome. The
 * review tests give hand-made diffs to the colour, scope and planning functions and need no graph.
 * The last test covers the coordinator, which holds one proposal until a verdict or a withdrawal
 * ends the wait.
 */
#include "Models/MindmapGraphFixture.h"
#include "Models/OrganiseCommitApply.h"
#include "Models/TopicNameFormatter.h"
#include "Services/Organise/OrganiseApprovalCoordinator.h"
#include "Services/Organise/OrganiseCommit.h"
#include "Services/Organise/OrganiseEngine.h"
#include "Services/Organise/OrganiseSnapshot.h"

#include <nlohmann/json.hpp>

namespace ombrel::test {
namespace {

using nlohmann::json;
using OrganiseCommitTest = GraphTest;

// std::get throws when decoding returned the other alternative, so a malformed list of edits ends
// the test here and not later in the engine.
OrganiseProposal proposalOf(json ops) {
    auto decoded = OrganiseProposal::decode(json{{"title", "T"}, {"ops", std::move(ops)}});
    return std::get<OrganiseProposal>(decoded);
}

struct Prepared {
    OrganiseSnapshot snapshot;
    OrganiseSimulation simulation;
    OrganiseDiff diff;
    OrganiseCommitPlan plan;
};

// The steps run in the order their inputs demand: the diff is drawn from the simulation, and the
// plan needs both of them plus the branch metadata of the snapshot. Only map 1 is taken.
Prepared prepare(const MindmapGraph& graph, json ops) {
    Prepared p;
    p.snapshot = OrganiseSnapshot::of(graph.branches(), 1);
    auto result = organise_engine::simulate(proposalOf(std::move(ops)), p.snapshot);
    // ASSERT needs a function that returns void, so this only records the failure. If the proposal
    // was refused, the std::get below throws.
    EXPECT_TRUE(std::holds_alternative<OrganiseSimulation>(result));
    p.simulation = std::get<OrganiseSimulation>(result);
    p.diff = OrganiseDiff::of(p.simulation);
    p.plan = organise_commit::from(p.simulation, p.diff, p.snapshot.branchMeta);
    return p;
}

// A page counts only if its branch, its site node and the page itself are all live and the branch
// is on map 1. Ids are not made unique, so a page left live in two places raises the count, which
// the size comparisons depend on.
std::vector<Uuid> livePageIds(const MindmapGraph& graph) {
    std::vector<Uuid> ids;
    for (const auto& b : graph.branches())
        if (b.isLive() && b.mapId == 1)
            for (const auto& n : b.siteNodes)
                if (n.isLive())
                    for (const auto& p : n.pages)
                        if (p.isLive()) ids.push_back(p.id);
    return ids;
}

// Gives the first live match or null. The pointer leads into the graph's own branch list, so it
// must not be used after something has changed that list.
const Branch* liveNamed(const MindmapGraph& graph, const std::string& name) {
    for (const auto& b : graph.branches())
        if (b.isLive() && b.name == name) return &b;
    return nullptr;
}

// Moving b.com from Travel into the new topic Air changes the content of Travel, so both topics
// are rebuilt and the old Travel branch is closed. Cooking only changes its name and stays out of
// the rebuilt list.
TEST_F(OrganiseCommitTest, ARebuiltTopicIsNewRecordsAndWhatItReplacesIsClosedAndSaved) {
    MindmapGraph& graph = makeGraph();
    auto a = node("https://a.com/", "A");
    auto older = page("https://a.com/old", "Old");
    // Deleted before the commit and with a fixed date, so a date that was kept can be told from
    // one set by the closing.
    older.deletedAt = Date::fromUnixSeconds(1'000'000'000);
    a.pages.push_back(older);
    const Uuid webView = Uuid::random();
    // The binding has to move to the copy and leave the closed original, or two page records would
    // claim the same web view.
    a.pages[0].boundWebViewId = webView;
    const Uuid aPage = a.pages[0].id;
    const Uuid travel = addBranch(graph, "Travel", {a, node("https://b.com/", "B")});
    const Uuid cooking = addBranch(graph, "Cooking", {node("https://c.com/", "C")});
    const auto bSite = graph.branches()[0].siteNodes[1].id;

    const auto prepared = prepare(graph, {{{"op", "createTopic"}, {"name", "Air"}},
                                          {{"op", "moveSiteNode"}, {"siteNodeId", bSite.toString()}, {"toTopic", "Air"}},
                                          {{"op", "renameTopic"}, {"topic", "Cooking"}, {"name", "  food  "}}});
    EXPECT_EQ(prepared.plan.renames.size(), 1u);
    ASSERT_EQ(prepared.plan.rebuilt.size(), 2u);
    EXPECT_EQ(prepared.plan.sourceBranchIdsToClose, std::vector<Uuid>{travel});
    const auto pagesBefore = livePageIds(graph);

    const auto result = organise_commit_apply::apply(graph, prepared.plan, 1, true);
    ASSERT_TRUE(std::holds_alternative<OrganiseCommitOutcome>(result));
    const auto& outcome = std::get<OrganiseCommitOutcome>(result);
    // The mapped pages are the live ones of a.com and b.com. The page deleted earlier is not
    // carried over, and Cooking's page stays in its own record.
    EXPECT_EQ(outcome.pageMapping.size(), 2u);
    EXPECT_EQ(outcome.siteNodeMapping.size(), 2u);

    // The renamed topic keeps its id; the rebuilt one is new and the old one closed.
    const Branch* food = liveNamed(graph, TopicNameFormatter::normalize("  food  "));
    ASSERT_TRUE(food);
    EXPECT_EQ(food->id, cooking);
    // The outcome is keyed by the name as stored after normalising, not by the spaced text in the
    // proposal.
    EXPECT_EQ(outcome.topicIds.at(food->name), cooking);
    const Branch& closed = graph.branches()[*graph.branchIndex(travel)];
    ASSERT_TRUE(closed.deletedAt);
    EXPECT_EQ(closed.siteNodes[0].pages[1].deletedAt, Date::fromUnixSeconds(1'000'000'000));  // its own date kept
    // This page was live until the commit, so it takes the date of the branch that closed it.
    EXPECT_EQ(closed.siteNodes[0].pages[0].deletedAt, closed.deletedAt);
    EXPECT_FALSE(closed.siteNodes[0].pages[0].boundWebViewId);
    const Branch* rebuilt = liveNamed(graph, "Travel");
    ASSERT_TRUE(rebuilt);
    EXPECT_NE(rebuilt->id, travel);
    EXPECT_TRUE(rebuilt->isCollapsed);  // packed up: it has no subtopics
    const Page& copy = rebuilt->siteNodes.at(0).pages.at(0);
    EXPECT_EQ(copy.id, outcome.pageMapping.at(aPage));
    EXPECT_EQ(copy.boundWebViewId, webView);
    ASSERT_TRUE(liveNamed(graph, "Air"));

    // Every page is live once, under a new id where it moved.
    auto pagesAfter = livePageIds(graph);
    EXPECT_EQ(pagesAfter.size(), pagesBefore.size());

    // Once the store has written what it was handed, a restart reads the same map.
    scheduler.runUntilIdle();
    settle();
    scheduler.runUntilIdle();
    MindmapGraph& reloaded = loadGraph();
    ASSERT_TRUE(liveNamed(reloaded, "Air"));
    EXPECT_EQ(liveNamed(reloaded, "Travel")->id, rebuilt->id);
    EXPECT_EQ(livePageIds(reloaded).size(), pagesBefore.size());
}

// The plan is written by hand to carry only one of the site's two pages. The source is listed for
// closing but must stay live, since closing it would take page Two off the map with no copy
// elsewhere.
TEST_F(OrganiseCommitTest, ATopicKeepingAPageThePlanDoesNotCarryHoldsOnlyThatPage) {
    MindmapGraph& graph = makeGraph();
    auto site = node("https://a.com/1", "One");
    site.pages.push_back(page("https://a.com/2", "Two"));
    const Uuid carried = site.pages[0].id, left = site.pages[1].id;
    site.pages[0].boundWebViewId = Uuid::random();
    const Uuid source = addBranch(graph, "Source", {site});
    OrganiseCommitPlan plan;
    plan.rebuilt.push_back({"New", std::nullopt, {{site.id, "a.com", {carried}}}, {}});
    plan.sourceBranchIdsToClose = {source};
    const auto result = organise_commit_apply::apply(graph, plan, 1, false);
    ASSERT_TRUE(std::holds_alternative<OrganiseCommitOutcome>(result));
    const Branch& kept = graph.branches()[*graph.branchIndex(source)];
    EXPECT_TRUE(kept.isLive());
    const auto& pages = kept.siteNodes[0].pages;
    EXPECT_TRUE(pages[0].deletedAt);
    EXPECT_FALSE(pages[0].boundWebViewId);
    EXPECT_FALSE(pages[1].deletedAt);
    EXPECT_EQ(pages[1].id, left);
    EXPECT_EQ(livePageIds(graph).size(), 2u);  // the copy and the page left behind
}

// The page is filed once under its own site id and once under a node without one, so only the
// repeated page id gives the clash away. The refusal has to come before the first write, or the
// graph would be left half changed.
TEST_F(OrganiseCommitTest, APlanFilingAPageTwiceChangesNothing) {
    MindmapGraph& graph = makeGraph();
    auto site = node("https://a.com/1", "One");
    const Uuid pageId = site.pages[0].id;
    const Uuid source = addBranch(graph, "Source", {site});
    // A copy of the branch list, not a reference, so the comparison at the end can see any change
    // made by the call.
    const auto before = graph.branches();
    OrganiseCommitPlan plan;
    plan.rebuilt.push_back({"New", std::nullopt, {{site.id, "a.com", {pageId}}, {std::nullopt, "a.com", {pageId}}}, {}});
    plan.sourceBranchIdsToClose = {source};
    const auto result = organise_commit_apply::apply(graph, plan, 1, false);
    ASSERT_TRUE(std::holds_alternative<organise_commit_apply::Refusal>(result));
    EXPECT_EQ(graph.branches(), before);
}

// The names start with the colours of their branches, 3 for Alpha and 7 for Beta, and the diff
// adjusts them. Delta has neither a known name nor a single source, so it gets no entry, and a
// caller has to cope with a missing name.
TEST(OrganiseReview, ColoursFollowTheirSourcesAndNames) {
    const Uuid a = Uuid::random(), b = Uuid::random();
    const std::unordered_map<Uuid, OrganiseBranchMeta> meta{{a, {"Alpha", false, false, 3, 0, {}, {}}},
                                                            {b, {"Beta", false, false, 7, 0, {}, {}}}};
    OrganiseDiff diff;
    diff.topicChanges = {OrganiseDiff::RenamedOnly{a, "Alpha", "Beta"}, OrganiseDiff::Created{"Gamma", b},
                         OrganiseDiff::Rebuilt{"Alpha", b}, OrganiseDiff::Created{"Delta", std::nullopt}};
    const auto colors = organise_commit::colorIndices(diff, meta);
    EXPECT_EQ(colors.at("Beta"), 3);   // the rename overwrites
    EXPECT_EQ(colors.at("Gamma"), 7);  // wholly from Beta
    EXPECT_EQ(colors.at("Alpha"), 3);  // an existing name wins over the source
    EXPECT_FALSE(colors.count("Delta"));
}

// Seven changes and two dissolved ids give six lines. The unchanged topic and the scoped topic's
// own rename and rebuild are silent, which leaves four changes and both dissolutions.
TEST(OrganiseReview, TheScopeCheckNamesEveryChangeOutsideTheTopic) {
    const Uuid scoped = Uuid::random(), other = Uuid::random(), unknown = Uuid::random();
    OrganiseDiff diff;
    diff.topicChanges = {OrganiseDiff::Unchanged{other},
                         OrganiseDiff::RenamedOnly{scoped, "Travel", "Trips"},
                         OrganiseDiff::RenamedOnly{other, "Food", "Meals"},
                         OrganiseDiff::Rebuilt{"Trips", scoped},
                         OrganiseDiff::Rebuilt{"Mix", std::nullopt},
                         OrganiseDiff::Rebuilt{"Meals", unknown},
                         OrganiseDiff::Created{"Air", scoped}};
    diff.dissolvedSourceBranchIds = {other, scoped};
    // The unknown branch is not in this name map, so its line falls back to the id.
    const auto lines = organise_commit::scopeViolations(diff, scoped, {{scoped, "Travel"}, {other, "Food"}});
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "renames \"Food\" to \"Meals\"", "rebuilds \"Mix\" from more than one topic",
                         "restructures \"" + unknown.toString() + "\"",
                         "creates a new top-level topic \"Air\" \xE2\x80\x94 restructure WITHIN the scoped topic "
                         "(subtopics), don't split it",
                         "dissolves \"Food\"", "dissolves the scoped topic itself"}));
}

TEST(OrganiseReview, CommitPlansFlattenSubtopicsAndCloseWhatIsNotKept) {
    const Uuid kept = Uuid::random(), gone = Uuid::random();
    auto node = [](const std::string& d) { return PlanSiteNode{d, {}, Uuid::random()}; };
    // A holds B and D, and B holds C, with nodes p, q, r and s in A, B, C and D. The flat order p,
    // q, r, s is a depth-first walk that takes a parent before its children; going level by level
    // would give p, q, s, r.
    PlanSubtopic a{"A", {PlanSubtopic{"B", {PlanSubtopic{"C", {}, {node("r")}, {}}}, {node("q")}, {}},
                         PlanSubtopic{"D", {}, {node("s")}, {}}},
                   {node("p")}, {}};
    const auto sim = OrganiseSimulation::of(
        ImportPlan{"", {PlanTopic{"Kept", {}, {}, false, kept}, PlanTopic{"Gone", {}, {}, false, gone}}},
        ImportPlan{"", {PlanTopic{"Kept2", {}, {}, false, kept}, PlanTopic{"Fresh", {a}, {}, false, std::nullopt}}});
    OrganiseDiff diff;
    // The second change is called Other while the second topic of the after plan is Fresh. The
    // rebuilt topic takes its name from the plan and its pinned flag from the metadata of the
    // source named in the change.
    diff.topicChanges = {OrganiseDiff::RenamedOnly{kept, "Kept", "Kept2"}, OrganiseDiff::Created{"Other", gone}};
    const auto plan = organise_commit::from(sim, diff, {{gone, OrganiseBranchMeta{"Gone", true, false, 2, 1.0, {}, {}}}});
    EXPECT_EQ(plan.renames, (std::vector<OrganiseCommitPlan::Rename>{{kept, "Kept2"}}));
    ASSERT_EQ(plan.rebuilt.size(), 1u);
    EXPECT_EQ(plan.rebuilt[0].name, "Fresh");
    ASSERT_TRUE(plan.rebuilt[0].inheritMeta);
    EXPECT_TRUE(plan.rebuilt[0].inheritMeta->isPinned);
    ASSERT_EQ(plan.rebuilt[0].subtopics.size(), 1u);
    std::vector<std::string> domains;
    for (const auto& n : plan.rebuilt[0].subtopics[0].nodes) domains.push_back(n.domain);
    EXPECT_EQ(domains, (std::vector<std::string>{"p", "q", "r", "s"}));
    // Kept is renamed in place and so is not closed, while no topic of the after plan still stands
    // for the other branch.
    EXPECT_EQ(plan.sourceBranchIdsToClose, std::vector<Uuid>{gone});
}

// A second request must not displace the one that waits, and only the conversation that asked can
// withdraw it: neither a random id nor an empty one has any effect.
TEST_F(OrganiseCommitTest, OneProposalWaitsAtATimeAndItsConversationCanWithdrawIt) {
    OrganiseApprovalCoordinator coordinator;
    const Uuid conversation = Uuid::random();
    std::vector<OrganiseVerdict> verdicts;
    // A lambda coroutine reaches its captures through the lambda object, not through the coroutine
    // frame, so ask must outlive both coroutines. The conversation id is passed by value, which
    // puts it into the frame.
    auto ask = [&](std::optional<Uuid> conv) -> platform::Task<void> {
        OrganiseApprovalCoordinator::Pending pending;
        pending.conversationId = conv;
        auto asked = coordinator.requestApproval(std::move(pending));
        verdicts.push_back(co_await asked);
    };
    platform::spawn(ask(conversation));
    scheduler.runUntilIdle();
    ASSERT_TRUE(coordinator.pending());
    platform::spawn(ask(std::nullopt));  // a second one is answered at once
    scheduler.runUntilIdle();
    // Only the second caller has an answer so far. If the first had been displaced, its verdict
    // would stand here as well.
    EXPECT_EQ(verdicts, std::vector<OrganiseVerdict>{OrganiseVerdict::cancelled});
    coordinator.cancelPending(Uuid::random());
    coordinator.cancelPending(std::nullopt);
    EXPECT_TRUE(coordinator.pending());
    coordinator.cancelPending(conversation);
    scheduler.runUntilIdle();
    EXPECT_FALSE(coordinator.pending());
    EXPECT_EQ(verdicts.size(), 2u);
    EXPECT_EQ(verdicts.back(), OrganiseVerdict::cancelled);
    coordinator.resolve(OrganiseVerdict::approved);  // nothing waits: nothing happens
    scheduler.runUntilIdle();
    EXPECT_EQ(verdicts.size(), 2u);
}

}  // namespace
}  // namespace ombrel::test
