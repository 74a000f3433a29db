/*
 * Checks which pending permission prompt a conversation's chat card shows and how an answer given
 * there gets back to the waiting call. Each test queues prompts on a coordinator of its own, and
 * the chat side reads and answers them through that same coordinator. The callback given with a
 * prompt files its decision under the prompt's id, so a test can see both what was answered and
 * how often.
 */
#include "App/MCP/ChatPermissionPrompts.h"
#include "MCP/MCPSession.h"
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace ombrel;

namespace {

class ChatPermissionPromptsTest : public test::MainSchedulerTest {
protected:
    // The callback keeps a copy of the id, so it stays valid after this local prompt is gone. The
    // returned prompt carries the same id, which is the key into answers.
    MCPPermissionPrompt ask(std::string client, std::optional<Uuid> conversation,
                            MCPSessionKind kind = MCPSessionKind::applicationAgent) {
        MCPPermissionPrompt prompt;
        prompt.client = std::move(client);
        prompt.toolName = "delete_topic";
        prompt.sessionKind = kind;
        prompt.argSummary = "{}";
        prompt.conversationId = conversation;
        coordinator.enqueue(prompt, [this, id = prompt.id](MCPPermissionDecision d) { answers[id].push_back(d); });
        return prompt;
    }

    MCPPermissionPromptCoordinator coordinator;
    // Declared after the coordinator it is built on, so it is constructed later and destroyed
    // first.
    app::ChatPermissionPrompts prompts{coordinator};
    std::map<Uuid, std::vector<MCPPermissionDecision>> answers;
    const Uuid conversation = Uuid::random();
    const std::string agent = MCPSession::kApplicationAgentClient;
};

// A conversation shows the oldest of the in-app agent's prompts meant for it (or for
// no conversation); an outside client's prompt and another conversation's never.
TEST_F(ChatPermissionPromptsTest, AConversationShowsTheAgentsOldestPromptForIt) {
    EXPECT_FALSE(prompts.shownIn(conversation));
    ask("claude-desktop", std::nullopt, MCPSessionKind::external);
    ask(agent, Uuid::random());
    EXPECT_FALSE(prompts.shownIn(conversation)) << "neither is this conversation's";

    const auto mine = ask(agent, conversation);
    // This one would also qualify for the conversation, so only its later arrival keeps it from
    // being shown.
    ask(agent, std::nullopt);
    ASSERT_TRUE(prompts.shownIn(conversation));
    EXPECT_EQ(prompts.shownIn(conversation)->promptId, mine.id);
}

// Answering through the chat answers the waiting call once, takes the prompt off, and
// tells the card; the next prompt of the conversation shows.
TEST_F(ChatPermissionPromptsTest, AnAnswerReachesTheWaitingCallAndTheNextPromptShows) {
    int changes = 0;
    auto connection = prompts.changed().connect([&] { ++changes; });
    const auto first = ask(agent, conversation);
    const auto second = ask(agent, std::nullopt);
    // One signal for each of the two prompts queued.
    EXPECT_EQ(changes, 2);

    prompts.answer(first.id, app::PermissionAnswer::alwaysDeny);
    EXPECT_EQ(answers[first.id], std::vector{MCPPermissionDecision::alwaysDeny});
    EXPECT_GE(changes, 3);
    ASSERT_TRUE(prompts.shownIn(conversation));
    EXPECT_EQ(prompts.shownIn(conversation)->promptId, second.id);

    // A different answer from the first, yet the list must stay at one entry.
    prompts.answer(first.id, app::PermissionAnswer::allowOnce);
    EXPECT_EQ(answers[first.id].size(), 1u) << "a prompt no longer pending takes no second answer";
    // The slot writes to a local counter, so it is cut before that counter goes away.
    connection.disconnect();
}

TEST_F(ChatPermissionPromptsTest, OnlyTheAgentsOwnNameIsTheApplicationAgent) {
    EXPECT_TRUE(app::ChatPermissionPrompts::isApplicationAgent(agent));
    EXPECT_FALSE(app::ChatPermissionPrompts::isApplicationAgent("claude-desktop"));
    EXPECT_FALSE(app::ChatPermissionPrompts::isApplicationAgent(""));
}

}  // namespace
