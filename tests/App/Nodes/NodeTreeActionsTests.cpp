/*
 * Runs the click, menu, prune, merge and hover-badge handling of NodeTreeActions against a real
 * graph and a scheduler that the tests move by hand. The tests add topics with addBranch, shape
 * them with editById, call an action and read the outcome in three places: the stored record
 * through byId, the callbacks, and public fields such as pruneTargetPageId that hold a pending
 * question. Clicks depend on the time between them, so each scheduler.advance decides whether two
 * clicks share a window. isViewingPresent is the switch that the tests flip to compare the present
 * with a past view.
 */
#include <gtest/gtest.h>

#include "App/Nodes/NodeTreeActions.h"
#include "Models/MindmapGraphFixture.h"

using namespace ombrel;

namespace {

// The fixture borrows the graph through a bare pointer and owns only the actions. GoogleTest
// builds a new fixture for each test, so the counters and the graph pointer start afresh.
class NodeTreeActionsTest : public test::GraphTest {
public:
    // The base set-up goes first because the graph and the scheduler are used right after it. The
    // callbacks ignore the id they get and only count.
    void SetUp() override {
        GraphTest::SetUp();
        graph = &makeGraph();
        actions = std::make_unique<NodeTreeActions>(*graph, scheduler);
        actions->onTopicTap = [this](const Uuid&) { ++taps; };
        actions->onTopicFocus = [this](const Uuid&) { ++focuses; };
    }
    // The actions were built on the graph and the scheduler, so they are destroyed before the base
    // class tears down its part.
    void TearDown() override {
        actions.reset();
        GraphTest::TearDown();
    }
    // Looks the record up again on each call, so no reference is kept across an edit.
    bool collapsed(const Uuid& id) { return byId(*graph, id).isCollapsed; }
    MindmapGraph* graph = nullptr;
    std::unique_ptr<NodeTreeActions> actions;
    // Running totals that no test resets: a later expectation includes the taps counted by the
    // earlier steps.
    int taps = 0, focuses = 0;
};

}  // namespace

// Walks one topic through the click window. The tap total goes from 0 to 1 with the first click,
// stays at 1 through the packing and unpacking clicks, and reaches 3 after the two slow clicks.
// The advances by 1 close the window between the steps; without them a click would count as the
// second one of the step before.
TEST_F(NodeTreeActionsTest, ClickRuleOnTheManualClock) {
    const Uuid t = addBranch(*graph, "Topic", {node("https://a.test/")});
    // Two clicks 0.2 s apart on an unpacked topic: a tap, then pack up.
    actions->topicClicked(t);
    // A gap of 0.2 is inside the window and the 0.4 used further down is outside it, so the two
    // together pin the limit from both sides.
    scheduler.advance(0.2);
    actions->topicClicked(t);
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(collapsed(t));
    // One click on a packed topic unpacks it and is no tap; the second click of that
    // window does nothing.
    scheduler.advance(1);
    actions->topicClicked(t);
    EXPECT_FALSE(collapsed(t));
    // This click follows at once and would pack the topic up again if the window had not begun
    // with an unpacking click.
    actions->topicClicked(t);
    EXPECT_FALSE(collapsed(t));
    EXPECT_EQ(taps, 1);
    // Clicks 0.4 s apart are two taps.
    scheduler.advance(1);
    actions->topicClicked(t);
    scheduler.advance(0.4);
    actions->topicClicked(t);
    // One tap from the first step plus two from these clicks.
    EXPECT_EQ(taps, 3);
    EXPECT_FALSE(collapsed(t));
    // A click after a completed double click starts a new window.
    scheduler.advance(1);
    // With no advance between them the two clicks are 0 s apart, which also counts as a double
    // click.
    actions->topicClicked(t);
    actions->topicClicked(t);
    EXPECT_TRUE(collapsed(t));
    scheduler.advance(1);
    actions->topicClicked(t);  // unpacks: the window is new
    EXPECT_FALSE(collapsed(t));
}

// While isViewingPresent is false the calls may move focus and selection but must leave the
// records as they are. The same subtopic click is repeated in the present at the end, to show that
// the switch alone made the difference.
TEST_F(NodeTreeActionsTest, PastViewEditsNothing) {
    const Uuid t = addBranch(*graph, "Topic", {node("https://a.test/")});
    Subtopic sub("Sub");
    editById(*graph, t, [&](Branch& b) { b.subtopics.push_back(sub); });
    // Copied before any click, so the later comparisons are against the time the subtopic had at
    // the start.
    const Date touchedBefore = byId(*graph, t).subtopics[0].lastInteractedAt;
    actions->isViewingPresent = false;
    // Three clicks with no time between them would pack the topic up in the present. Here each one
    // only reports a focus, so focuses reaches 3 while taps stays at 0.
    for (int i = 0; i < 3; ++i) actions->topicClicked(t);
    EXPECT_FALSE(collapsed(t));
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(focuses, 3);
    actions->subtopicClicked(sub.id, t);
    // The selection belongs to the view and not to the graph, so it still follows the click in the
    // past.
    EXPECT_EQ(actions->selectedSubtopicId, sub.id);
    EXPECT_EQ(byId(*graph, t).subtopics[0].lastInteractedAt, touchedBefore);
    actions->requestSubtopicMerge(sub.id, t);
    EXPECT_FALSE(actions->mergingSubtopic);
    const Uuid nodeId = byId(*graph, t).siteNodes[0].id;
    // The node has no children, so in the present this request would close it without a question;
    // staying live shows that the past view stopped it.
    actions->requestPrune(nodeId);
    EXPECT_TRUE(byId(*graph, t).siteNodes[0].isLive());
    EXPECT_TRUE(actions->cardMenu(nodeId).empty());
    EXPECT_TRUE(actions->topicMenu(t).empty());
    // In the present a subtopic click also touches it.
    actions->isViewingPresent = true;
    actions->subtopicClicked(sub.id, t);
    EXPECT_NE(byId(*graph, t).subtopics[0].lastInteractedAt, touchedBefore);
}

// Guards against the request falling back to the parent: the pending merge has to name the nested
// subtopic itself, along with the topic that holds it.
TEST_F(NodeTreeActionsTest, NestedSubtopicMergeMergesThatSubtopic) {
    const Uuid t = addBranch(*graph, "Topic", {node("https://a.test/")});
    Subtopic top("Top");
    Subtopic nested("Nested", top.id);
    editById(*graph, t, [&](Branch& b) { b.subtopics = {top, nested}; });
    actions->requestSubtopicMerge(nested.id, t);
    // ASSERT ends the test here if nothing is pending, because the next lines read through the
    // optional.
    ASSERT_TRUE(actions->mergingSubtopic);
    EXPECT_EQ(actions->mergingSubtopic->subtopicId, nested.id);
    EXPECT_EQ(actions->mergingSubtopic->branchId, t);
}

// Runs menu items by their titles and checks the graph after each one. The menu is fetched anew
// for every click, so no item from before an earlier edit is run.
TEST_F(NodeTreeActionsTest, MenusActThroughTheGraph) {
    SiteNode root = node("https://a.test/");
    SiteNode child = node("https://a.test/child");
    // The link makes root a node with a child, while sibling has none; the two prune cases below
    // rest on this difference.
    child.parentId = root.id;
    SiteNode sibling = node("https://b.test/");
    const Uuid t = addBranch(*graph, "Topic", {root, child, sibling});
    const Uuid other = addBranch(*graph, "Other", {node("https://c.test/")});

    // Looks for the title among the top items and one level of children, and runs the first match.
    // An item is compared before its own children, so a parent with the same title would win. A
    // missing title is reported as a failure, but the test goes on.
    auto click = [](const std::vector<NodeMenuItem>& menu, const std::string& title) {
        for (const auto& item : menu) {
            if (item.title == title) return item.action();
            for (const auto& sub : item.children)
                if (sub.title == title) return sub.action();
        }
        ADD_FAILURE() << "no item " << title;
    };
    click(actions->topicMenu(t), "Pin");
    EXPECT_TRUE(byId(*graph, t).isPinned);
    click(actions->topicMenu(t), "cloud");
    EXPECT_EQ(byId(*graph, t).character, NodeCharacter::cloud);
    click(actions->topicMenu(t), "dotty");
    EXPECT_EQ(byId(*graph, t).branchStyle, BranchStyle::dotty);
    click(actions->topicMenu(t), "Merge Into...");
    // The merge item changes no topic yet; it only records which one is to be merged, until a
    // target is chosen.
    EXPECT_EQ(actions->mergingBranchId, t);
    click(actions->topicMenu(t), "Hide Other Topics");
    EXPECT_TRUE(byId(*graph, other).isHidden);
    // Card: a node with children asks before closing, one without closes at once.
    actions->requestPrune(root.id);
    EXPECT_EQ(actions->pruneTargetPageId, root.id);
    EXPECT_TRUE(byId(*graph, t).siteNodes[0].isLive());
    // Answering through prune clears the pending question by itself, so the caller need not reset
    // pruneTargetPageId.
    actions->prune(root.id, false);
    EXPECT_FALSE(actions->pruneTargetPageId);
    click(actions->cardMenu(sibling.id), "spiky");
    EXPECT_EQ(byId(*graph, t).findSiteNode(sibling.id, true)->character, NodeCharacter::spiky);
    click(actions->cardMenu(sibling.id), "Close");
    // With true as the second argument the lookup still returns a closed node, so the test can see
    // that closing marks the record and does not erase it.
    EXPECT_FALSE(byId(*graph, t).findSiteNode(sibling.id, true)->isLive());

    // Move To... lists the other maps and moves the topic there (as a new record).
    click(actions->topicMenu(t), "Second");
    // The moved topic is a new record, so the id in t no longer leads to it. It is found by name,
    // and isLive() keeps a closed record of the same name from matching.
    const auto moved = std::find_if(graph->branches().begin(), graph->branches().end(),
                                    [](const Branch& b) { return b.name == "Topic" && b.isLive(); });
    ASSERT_NE(moved, graph->branches().end());
    EXPECT_EQ(moved->mapId, 2);
}

// An empty subtopic goes at once, while one with a node in it only sets removingSubtopic and stays
// live until removeSubtopicTarget answers.
TEST_F(NodeTreeActionsTest, RemovingASubtopicAsksOnlyWhenItHoldsSomething) {
    SiteNode inside = node("https://a.test/");
    Subtopic full("Full"), empty("Empty");
    // The node is filed through its own subtopicId; the subtopic keeps no list of its nodes here.
    inside.subtopicId = full.id;
    const Uuid t = addBranch(*graph, "Topic", {inside, node("https://b.test/")});
    editById(*graph, t, [&](Branch& b) { b.subtopics = {full, empty}; });
    // Gives false both for a subtopic marked as removed and for one that is not in the topic at
    // all.
    auto live = [&](const Uuid& id) {
        for (const Subtopic& s : byId(*graph, t).subtopics)
            if (s.id == id) return s.isActive();
        return false;
    };
    actions->requestRemoveSubtopic(empty.id, t);
    EXPECT_FALSE(live(empty.id));
    EXPECT_FALSE(actions->removingSubtopic);
    actions->requestRemoveSubtopic(full.id, t);
    EXPECT_TRUE(live(full.id));
    ASSERT_TRUE(actions->removingSubtopic);
    // Passing true takes the contents along, so the node filed inside is closed together with the
    // subtopic.
    actions->removeSubtopicTarget(true);
    EXPECT_FALSE(live(full.id));
    EXPECT_FALSE(actions->removingSubtopic);
    EXPECT_FALSE(byId(*graph, t).findSiteNode(inside.id, true)->isLive());
}

// The same window rule as for topics, with selection in the place of the tap: the first click
// selects, a quick second one packs up, and a click on a packed box only unpacks it.
TEST_F(NodeTreeActionsTest, SubtopicBoxesFollowTheClickRule) {
    const Uuid t = addBranch(*graph, "Topic", {node("https://a.test/")});
    Subtopic sub("Sub");
    editById(*graph, t, [&](Branch& b) { b.subtopics.push_back(sub); });
    auto collapsed = [&] { return byId(*graph, t).subtopics[0].isCollapsed; };
    actions->subtopicClicked(sub.id, t);
    EXPECT_EQ(actions->selectedSubtopicId, sub.id);
    scheduler.advance(0.1);
    actions->subtopicClicked(sub.id, t);  // double click packs it up
    EXPECT_TRUE(collapsed());
    scheduler.advance(1);
    // The selection from the first click would otherwise still be set and hide whether the
    // unpacking click selects anything.
    actions->selectedSubtopicId.reset();
    actions->subtopicClicked(sub.id, t);  // one click on a packed subtopic unpacks it, selecting nothing
    EXPECT_FALSE(collapsed());
    EXPECT_FALSE(actions->selectedSubtopicId);
}

// The badge exists only as an action: a result that tests true means it shows, and running it must
// report the very box it was asked for.
TEST_F(NodeTreeActionsTest, HoverBadgeExploresFromItsBoxOnlyWhereItShows) {
    const Uuid t = addBranch(*graph, "Topic", {node("https://a.test/")});
    Subtopic top("Top");
    Subtopic nested("Nested", top.id);
    Subtopic gone("Gone");
    gone.deletedAt = Date::now();
    editById(*graph, t, [&](Branch& b) { b.subtopics = {top, nested, gone}; });
    // An empty second value stands for the topic box itself, a set one for a subtopic box.
    std::vector<std::pair<Uuid, std::optional<Uuid>>> explored;
    actions->onBeginHere = [&](const Uuid& branchId, std::optional<Uuid> subtopicId) {
        explored.emplace_back(branchId, subtopicId);
    };

    // present is the view the case is tried in, and shows is whether an action is expected there.
    struct Case {
        const char* name;
        std::optional<Uuid> subtopic;
        bool present;
        bool shows;
    };
    const Case cases[] = {{"topic", std::nullopt, true, true},   {"nested subtopic", nested.id, true, true},
                          {"closed subtopic", gone.id, true, false}, {"topic in the past", std::nullopt, false, false},
                          {"subtopic in the past", top.id, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case so that the size of 1 checked below counts only this case's call.
        explored.clear();
        actions->isViewingPresent = c.present;
        const auto act = actions->beginHereBadgeAction(t, c.subtopic);
        ASSERT_EQ(static_cast<bool>(act), c.shows);
        // Where no badge shows there is nothing to run, and the checks on the callback are
        // skipped.
        if (!act) continue;
        act();
        ASSERT_EQ(explored.size(), 1u);
        EXPECT_EQ(explored[0].first, t);
        EXPECT_EQ(explored[0].second, c.subtopic);
    }
    // A closed topic shows no badge.
    actions->isViewingPresent = true;
    // The last case left the view in the past. With the present restored and the callback still
    // set, only closing the topic can account for the missing badge.
    graph->closeBranch(t);
    EXPECT_FALSE(actions->beginHereBadgeAction(t, std::nullopt));
    // Without anyone to explore, no badge either.
    const Uuid u = addBranch(*graph, "Other", {node("https://b.test/")});
    // A new live topic is used because the first one is closed, so here the missing callback is
    // the only reason left.
    actions->onBeginHere = nullptr;
    EXPECT_FALSE(actions->beginHereBadgeAction(u, std::nullopt));
}

// The one-argument form has to find the owning topic itself. "Other" is added first, so a lookup
// that simply took the first topic would fail. The result tells whether the id was found, and an
// id that no topic holds gives false.
TEST_F(NodeTreeActionsTest, ASubtopicBoxKnownByItsIdAloneClicksInItsTopic) {
    const Uuid other = addBranch(*graph, "Other", {node("https://b.test/")});
    const Uuid t = addBranch(*graph, "Topic", {node("https://a.test/")});
    Subtopic sub("Sub");
    editById(*graph, t, [&](Branch& b) { b.subtopics.push_back(sub); });
    ASSERT_TRUE(actions->subtopicClicked(sub.id));
    EXPECT_EQ(actions->selectedSubtopicId, sub.id);
    scheduler.advance(0.1);
    ASSERT_TRUE(actions->subtopicClicked(sub.id));  // the double click packs it up in its own topic
    EXPECT_TRUE(byId(*graph, t).subtopics[0].isCollapsed);
    EXPECT_TRUE(byId(*graph, other).subtopics.empty());
    EXPECT_FALSE(actions->subtopicClicked(Uuid()));
}

// The chain is root, child, grandchild, and the question is asked about the middle node, so the
// test can tell apart what lies below it from what lies above.
TEST_F(NodeTreeActionsTest, ThePruneQuestionReachesAsFarAsTheNodeDoes) {
    SiteNode root = node("https://a.test/");
    SiteNode child = node("https://b.test/");
    child.parentId = root.id;
    SiteNode grandchild = node("https://c.test/");
    grandchild.parentId = child.id;
    const Uuid t = addBranch(*graph, "Topic", {root, child, grandchild});
    const Uuid lone = addBranch(*graph, "Lone", {node("https://d.test/")});
    const Uuid loneNode = byId(*graph, lone).siteNodes[0].id;
    auto live = [&](const Uuid& id) { return byId(*graph, t).findSiteNode(id, true)->isLive(); };
    std::vector<NodeMenuItem> items;
    // Besides the title the item must have an action to run, which passes over plain headings and
    // separators. It looks at the top level only, and a failure lists the titles that were there.
    auto choose = [&](const std::string& title) {
        for (const NodeMenuItem& item : items)
            if (item.title == title && item.action) return item.action();
        ADD_FAILURE() << "no " << title << " in " << testing::PrintToString(menuTitles(items));
    };
    EXPECT_TRUE(actions->pruneQuestion().empty());  // nothing asked

    // A node with children asks; "Cancel" keeps everything and drops the question.
    actions->requestPrune(child.id);
    ASSERT_EQ(actions->pruneTargetPageId, child.id);
    // The items are a snapshot of the question asked now, so they are fetched again after each new
    // request.
    items = actions->pruneQuestion();
    EXPECT_EQ(menuTitles(items), (std::vector<std::string>{"Remove this domain?", "—", "Remove this only",
                                                           "Remove with all children", "—", "Cancel"}));
    choose("Cancel");
    EXPECT_FALSE(actions->pruneTargetPageId);
    EXPECT_TRUE(live(child.id));

    // Removing with the children takes what is below the node, and nothing above it.
    actions->requestPrune(child.id);
    items = actions->pruneQuestion();
    choose("Remove with all children");
    EXPECT_FALSE(live(child.id));
    EXPECT_FALSE(live(grandchild.id));
    EXPECT_TRUE(live(root.id));
    EXPECT_FALSE(actions->pruneTargetPageId);

    // A root page without children is asked about as its whole topic.
    actions->pruneTargetPageId = loneNode;
    // The target was set by hand above because requestPrune closes a node without children at once
    // and would leave no question to read.
    items = actions->pruneQuestion();
    EXPECT_EQ(menuTitles(items), (std::vector<std::string>{"Remove this domain?", "—", "Remove this only",
                                                           "Remove this topic", "—", "Cancel"}));
    choose("Remove this topic");
    // Removing the topic closes the record of "Lone" alone; the other topic must stay live.
    EXPECT_FALSE(byId(*graph, lone).isLive());
    EXPECT_TRUE(byId(*graph, t).isLive());
}
