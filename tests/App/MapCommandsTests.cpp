#include "App/BrowserWindowModelPagesFixture.h"

#include "App/MapCommands.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

using MapCommandsTest = BrowserWindowModelPagesTest;

// The canvas and the site list name the node by id; the command closes the graph's
// current copy (a page added since the card was drawn goes with it) and the page on
// screen moves on to the parent. An id the graph no longer holds does nothing.
TEST_F(MapCommandsTest, ClosingByIdActsOnTheGraphsCopyAndIgnoresAGoneNode) {
    const SiteNode parent = addNode({page("https://docs.example/", 1)});
    const SiteNode child = addChild(parent, "https://docs.example/child");
    open(child);
    ASSERT_EQ(currentId(), child.id);
    auto& map = root->mapCommands();

    map.pruneSiteNode(Uuid::random(), false);
    map.closeSiblings(Uuid::random());
    settle();
    EXPECT_TRUE(viewModel->findSiteNodeById(child.id));
    EXPECT_EQ(currentId(), child.id);

    map.pruneSiteNode(child.id, false);
    settle();
    EXPECT_FALSE(viewModel->findSiteNodeById(child.id));
    EXPECT_EQ(currentId(), parent.id);
}

TEST_F(MapCommandsTest, HidingEveryTopicAsksTheCanvasToFitAgain) {
    addNode({page("https://a.example/", 1)});
    addNode({page("https://b.example/", 1)});
    root->clearResetViewRequest();
    root->mapCommands().hideAllTopics();
    for (const auto& branch : graph().branches()) EXPECT_TRUE(branch.isHidden) << branch.name;
    EXPECT_TRUE(root->state().shouldResetView);
}

// Organising a topic from the map reaches the chat scoped to that topic, the way the
// application's request does.
TEST_F(MapCommandsTest, OrganisingATopicScopesTheChatToIt) {
    const SiteNode node = addNode({page("https://a.example/", 1)});
    const auto branch = viewModel->findBranchContaining(node.id);
    ASSERT_TRUE(branch);
    std::vector<std::optional<Uuid>> scopes;
    root->agentChatModel.sendOrganiseFlow = [&](const std::string&, const std::optional<Uuid>& scope) {
        scopes.push_back(scope);
    };
    root->mapCommands().organiseTopic(branch->id);
    settle();
    ASSERT_EQ(scopes.size(), 1u);
    EXPECT_EQ(scopes[0], branch->id);
}

}  // namespace
}  // namespace ombrel::test
