/*
 * Checks how a changed site node's summary travels upwards: through its parent nodes, then through
 * the subtopic and the subtopics around it, to the topic. The propagation functions change the
 * Branch in place and return an outcome listing the subtopics they passed and whether the topic
 * was reached. The topic holds copies of the nodes built in each test, so the local originals stay
 * untouched and serve to work out the expected text.
 */
#include "ViewModels/Shared/SummaryPropagation.h"

#include "Support/LogCapture.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

SiteNode siteNodeOf(const std::string& address, const std::string& title) {
    SiteNode node({Page(*Url::parse(address), title)});
    return node;
}

// Takes the node by value, so rebuilding leaves the caller's node alone and the result holds no
// text from its children.
std::string ownSummary(SiteNode node) {
    node.rebuildSummary();
    return node.contentSummary;
}

}  // namespace

// The budget is 1400 divided by the number of sites and rounded down, but at least 160: three
// sites get 466 each, and nine would get 155 and are raised to 160. A count of zero is treated as
// one, which avoids a division by zero.
TEST(SummaryPropagation, SubtopicsShareTheirBudgetAmongTheirTopLevelSites) {
    const std::pair<std::size_t, std::size_t> budgets[] = {{0, 1400}, {1, 1400}, {2, 700}, {3, 466}, {4, 350},
                                                          {5, 280},  {6, 233},  {7, 200}, {8, 175}, {9, 160},
                                                          {30, 160}};
    for (const auto& [count, budget] : budgets) EXPECT_EQ(summary_propagation::subtopicBudget(count), budget) << count;
    EXPECT_EQ(summary_propagation::cutToBudget(std::string(160, 'a'), 160), std::string(160, 'a'));
    // The text has 162 characters. The cut at 160 leaves two trailing spaces, which go before the
    // ellipsis is added; the ellipsis itself is not counted in the budget.
    EXPECT_EQ(summary_propagation::cutToBudget(std::string(158, 'a') + "  bc", 160), std::string(158, 'a') + "…");
    EXPECT_EQ(summary_propagation::cutToBudget("ééé", 2), "éé…") << "characters, not bytes";
}

TEST(SummaryPropagation, AChangeClimbsThroughParentsAndSubtopicsToTheTopic) {
    Branch topic("Climbing", 1, 0, 0.0);
    Subtopic outer("Outer");
    Subtopic inner("Inner", outer.id);
    Subtopic sibling("Sibling", outer.id);
    auto top = siteNodeOf("https://top.test/", "Top page");
    auto child = siteNodeOf("https://child.test/", "Child page");
    auto grandchild = siteNodeOf("https://grand.test/", "Grandchild page");
    child.parentId = top.id;
    grandchild.parentId = child.id;
    for (auto* node : {&top, &child, &grandchild}) node->subtopicId = inner.id;
    topic.siteNodes = {top, child, grandchild};
    topic.subtopics = {outer, inner, sibling};
    test::LogCapture quiet;

    const auto outcome = summary_propagation::fromSiteNode(topic, grandchild.id);
    EXPECT_EQ(topic.siteNodes[2].contentSummary, ownSummary(grandchild));
    EXPECT_EQ(topic.siteNodes[1].contentSummary, ownSummary(child)) << "reset by its parent's pass";
    // Only the direct child's own summary is added, so the grandchild's text does not reach the
    // top node.
    EXPECT_EQ(topic.siteNodes[0].contentSummary, ownSummary(top) + "; " + ownSummary(child));
    EXPECT_EQ(topic.subtopics[1].contentSummary, topic.siteNodes[0].contentSummary)
        << "the nodes under a node of the same subtopic reach it through that node";
    EXPECT_EQ(topic.subtopics[0].contentSummary, "[Inner] | [Sibling]");
    // Listed from the inside outwards; the sibling is not on the path and is absent.
    EXPECT_EQ(outcome.subtopics, (std::vector<Uuid>{inner.id, outer.id}));
    EXPECT_TRUE(outcome.reachedTopic);
    EXPECT_EQ(topic.contentSummary, topic.summaryText());

    // An unknown id ends the walk before it starts, and the outcome says that the topic was not
    // reached.
    EXPECT_FALSE(summary_propagation::fromSiteNode(topic, Uuid::random()).reachedTopic);
    EXPECT_FALSE(summary_propagation::fromSubtopic(topic, Uuid::random()).reachedTopic);
}

// One loop is among the site nodes and one among the subtopics. Each walk must stop at a link it
// has already followed, still update the topic, and list each subtopic once; the two calls
// together log two loops.
TEST(SummaryPropagation, LoopingParentLinksEndTheWalk) {
    Branch topic("Loops", 1, 0, 0.0);
    auto a = siteNodeOf("https://a.test/", "A");
    auto b = siteNodeOf("https://b.test/", "B");
    a.parentId = b.id;
    b.parentId = a.id;
    Subtopic first("First");
    Subtopic second("Second", first.id);
    first.parentId = second.id;
    auto filed = siteNodeOf("https://c.test/", "C");
    filed.subtopicId = first.id;
    topic.siteNodes = {a, b, filed};
    topic.subtopics = {first, second};
    test::LogCapture log;

    EXPECT_TRUE(summary_propagation::fromSiteNode(topic, a.id).reachedTopic);
    const auto outcome = summary_propagation::fromSiteNode(topic, filed.id);
    EXPECT_EQ(outcome.subtopics, (std::vector<Uuid>{first.id, second.id}));
    EXPECT_TRUE(outcome.reachedTopic);
    EXPECT_EQ(log.count("loop"), 2u);
}
