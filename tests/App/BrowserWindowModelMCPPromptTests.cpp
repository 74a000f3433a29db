/*
 * Drives Escape through a queue of three permission prompts, the middle one from the application's
 * own agent. Each Escape goes to the root view, which denies once the prompt its card shows; the
 * coordinator then runs that prompt's callback and the card moves on to the next outside prompt.
 * The agent's prompt is passed over and stays pending.
 */
#include "App/BrowserWindowModelFixture.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::app;

namespace {

class BrowserWindowModelMCPPromptTest : public test::BrowserWindowModelTestBase {};

}  // namespace

// Escape from anywhere in the window (the page has the keyboard, not the card)
// refuses the card's prompt once; the next outside prompt takes the card.
TEST_F(BrowserWindowModelMCPPromptTest, EscapeRefusesTheCardsPromptOnce) {
    auto& view = makeRoot();
    std::vector<std::pair<Uuid, MCPPermissionDecision>> answers;
    const MCPPermissionPromptCoordinator::Prompt first{Uuid::random(), "cursor", "delete_topic"};
    const MCPPermissionPromptCoordinator::Prompt agent{Uuid::random(), "Ombrel", "delete_topic",
                                                       MCPSessionKind::applicationAgent};
    const MCPPermissionPromptCoordinator::Prompt second{Uuid::random(), "zed", "merge_topics"};
    // The id is copied into each callback, so an answer is recorded under its own prompt even
    // after the loop variable is gone.
    for (const auto& prompt : {first, agent, second})
        mcp.enqueue(prompt, [&, id = prompt.id](MCPPermissionDecision d) { answers.emplace_back(id, d); });
    EXPECT_TRUE(view.wantsEscape());

    EXPECT_EQ(view.handleEscape(), EscapeStep::closeOverlay);
    EXPECT_EQ(answers, (std::vector<std::pair<Uuid, MCPPermissionDecision>>{{first.id, MCPPermissionDecision::denyOnce}}));
    ASSERT_TRUE(view.chosenMCPPrompt());
    EXPECT_EQ(view.chosenMCPPrompt()->id, second.id);
    EXPECT_EQ(view.handleEscape(), EscapeStep::closeOverlay);
    EXPECT_FALSE(view.chosenMCPPrompt()) << "the agent's own prompt is the chat's to answer";
    // Three prompts less two refusals leaves one, the agent's.
    EXPECT_EQ(mcp.pendingPrompts().size(), 1u);
}
