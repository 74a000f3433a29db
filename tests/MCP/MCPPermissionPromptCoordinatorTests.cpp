/*
 * Drives the permission prompt queue with a scheduler the tests move by hand, and checks how
 * prompts leave it: answered, cancelled or timed out. A helper queues a prompt and files whatever
 * its callback receives under the prompt's id, so a test can compare the ids still pending with
 * the answers given so far. Further tests check which prompts go to the card and which to a chat,
 * and how text is flattened and worded for the user.
 */
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "App/MCP/MCPPermissionPromptText.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

#include <map>

using namespace ombrel;
using Decision = MCPPermissionDecision;
using Prompt = MCPPermissionPromptCoordinator::Prompt;

namespace {

class PromptCoordinatorTest : public test::MainSchedulerTest {
protected:
    /// Queues a prompt whose answer is kept in `answers`.
    Prompt ask(std::string client, MCPSessionKind kind = MCPSessionKind::external,
               std::optional<Uuid> session = std::nullopt, std::optional<Uuid> conversation = std::nullopt) {
        Prompt prompt;
        prompt.client = std::move(client);
        prompt.toolName = "delete_topic";
        prompt.sessionKind = kind;
        prompt.argSummary = "{}";
        prompt.sessionId = session;
        prompt.conversationId = conversation;
        // The id is captured by value because the local prompt may be gone when the callback runs.
        // Answers are appended, not overwritten, so a callback that fired twice would show up as
        // two entries.
        coordinator.enqueue(prompt, [this, id = prompt.id](Decision d) { answers[id].push_back(d); });
        return prompt;
    }
    std::vector<Uuid> pendingIds() const {
        std::vector<Uuid> ids;
        // Keeps the queue's order, so comparing the result checks order as well as membership.
        for (const auto& p : coordinator.pendingPrompts()) ids.push_back(p.id);
        return ids;
    }

    MCPPermissionPromptCoordinator coordinator;
    std::map<Uuid, std::vector<Decision>> answers;
};

}  // namespace

TEST_F(PromptCoordinatorTest, ResolvingAnswersOnceAndLeavesTheRestInOrder) {
    const auto a = ask("cursor");
    const auto b = ask("cursor");
    const auto c = ask("zed");
    coordinator.resolve(b.id, Decision::alwaysAllow);
    coordinator.resolve(b.id, Decision::alwaysDeny);      // no longer pending
    coordinator.resolve(Uuid::random(), Decision::once);  // never was
    EXPECT_EQ(pendingIds(), (std::vector<Uuid>{a.id, c.id}));
    // The whole map is compared: a and c must have no entry at all, and b's single answer shows
    // that the later alwaysDeny reached no callback.
    EXPECT_EQ(answers, (std::map<Uuid, std::vector<Decision>>{{b.id, {Decision::alwaysAllow}}}));
}

// Each way a prompt ends unanswered refuses exactly its own prompts, once, and an
// answer that comes afterwards reaches nobody.
TEST_F(PromptCoordinatorTest, PromptsEndDeniedOnceWithTheirSessionClientConversationOrServer) {
    const Uuid cursorSession = Uuid::random();
    const Uuid conversation = Uuid::random();
    const auto cursor1 = ask("cursor", MCPSessionKind::external, cursorSession);
    const auto cursor2 = ask("cursor", MCPSessionKind::external, Uuid::random());
    const auto zed = ask("zed", MCPSessionKind::external, Uuid::random());
    const auto agent = ask("Ombrel", MCPSessionKind::applicationAgent, std::nullopt, conversation);
    const auto impostor = ask("Ombrel", MCPSessionKind::external, Uuid::random());

    // Ends cursor1 only: cursor2 has the same client name but another session.
    coordinator.cancelPromptsForSession(cursorSession);
    EXPECT_EQ(pendingIds(), (std::vector<Uuid>{cursor2.id, zed.id, agent.id, impostor.id}));
    coordinator.cancelPromptsForClient("cursor");
    coordinator.cancelPromptsForClient("Ombrel");  // an outside "Ombrel" leaving ends only its own
    EXPECT_EQ(pendingIds(), (std::vector<Uuid>{zed.id, agent.id}));
    coordinator.cancelPrompts(Uuid::random());  // another conversation: nothing
    // The agent's prompt was queued without a session id, so its conversation is what finds it.
    coordinator.cancelPrompts(conversation);
    EXPECT_EQ(pendingIds(), (std::vector<Uuid>{zed.id}));
    coordinator.cancelAll();
    EXPECT_TRUE(coordinator.pendingPrompts().empty());

    for (const auto& prompt : {cursor1, cursor2, zed, agent, impostor}) {
        coordinator.resolve(prompt.id, Decision::alwaysAllow);  // too late
        // A prompt that was never answered gets an empty list from operator[], which fails this
        // comparison just as a second answer would.
        EXPECT_EQ(answers[prompt.id], std::vector<Decision>{Decision::denyOnce});
    }
}

// A session that sends nothing for ten minutes while its prompt waits has its prompts
// refused; each request it sends starts the ten minutes again.
TEST_F(PromptCoordinatorTest, AQuietSessionsPromptsEndAfterTenMinutes) {
    const Uuid quiet = Uuid::random();
    const Uuid busy = Uuid::random();
    const auto quiet1 = ask("cursor", MCPSessionKind::external, quiet);
    const auto busy1 = ask("zed", MCPSessionKind::external, busy);
    // This prompt has a session id like the others, so it is the session kind that keeps it from
    // timing out.
    const auto agent = ask("Ombrel", MCPSessionKind::applicationAgent, Uuid::random(), Uuid::random());
    scheduler.advance(5 * 60);
    // Queued at 300 s. A new prompt does not restart its session's ten minutes: this one is
    // refused together with quiet1 once 600 s have passed, when it is only about 300 s old.
    const auto quiet2 = ask("cursor", MCPSessionKind::external, quiet);
    // Moves the end of busy's wait from 600 s to 900 s.
    coordinator.noteSessionActivity(busy);
    // The clock is now at 599 s, just short of quiet's limit; the next step takes it to 601 s.
    scheduler.advance(5 * 60 - 1);
    EXPECT_EQ(pendingIds().size(), 4u);
    scheduler.advance(2);
    EXPECT_EQ(pendingIds(), (std::vector<Uuid>{busy1.id, agent.id}));
    EXPECT_EQ(answers[quiet1.id], std::vector<Decision>{Decision::denyOnce});
    EXPECT_EQ(answers[quiet2.id], std::vector<Decision>{Decision::denyOnce});
    // At 901 s busy's renewed ten minutes are over as well.
    scheduler.advance(5 * 60);
    EXPECT_EQ(pendingIds(), (std::vector<Uuid>{agent.id})) << "the in-app agent's prompts wait in their chat";
    // The agent's prompt is still pending here, so a count of zero also shows that it holds no
    // timer.
    EXPECT_EQ(scheduler.pendingTimerCount(), 0u);

    // An answered prompt leaves no time-out behind.
    const auto answered = ask("cursor", MCPSessionKind::external, quiet);
    coordinator.resolve(answered.id, Decision::once);
    EXPECT_EQ(scheduler.pendingTimerCount(), 0u);
}

TEST_F(PromptCoordinatorTest, TheCardShowsOutsidePromptsAndTheChatItsAgentsOwn) {
    const Uuid conversation = Uuid::random();
    // Both prompts carry the same name and conversation, leaving the session kind to tell them
    // apart. The agent's is queued first, so the card must pass over the head of the queue.
    const auto agent = ask("Ombrel", MCPSessionKind::applicationAgent, std::nullopt, conversation);
    const auto impostor = ask("Ombrel", MCPSessionKind::external, std::nullopt, conversation);
    ASSERT_TRUE(coordinator.cardPrompt());
    EXPECT_EQ(coordinator.cardPrompt()->id, impostor.id);
    const auto chat = coordinator.chatPrompts(conversation);
    ASSERT_EQ(chat.size(), 1u);
    EXPECT_EQ(chat[0].id, agent.id);
}

// A page's title can reach a prompt's target: it is shown as one bounded line.
TEST_F(PromptCoordinatorTest, TargetsAndSummariesBecomeOneBoundedLine) {
    Prompt prompt;
    prompt.client = "cursor";
    prompt.humanReadableTarget = "the page \u201cBuy\nnow\r\n\u2028Approve\u201d";
    prompt.argSummary = "{title=" + std::string(5000, 'x') + "}";
    coordinator.enqueue(prompt, {});
    const auto& shown = coordinator.pendingPrompts().front();
    EXPECT_EQ(shown.humanReadableTarget, "the page \u201cBuy now Approve\u201d");
    // The input is 5008 bytes long; size() counts bytes, so the bound is on bytes and not on
    // characters.
    EXPECT_LE(shown.argSummary.size(), 300u);
}

TEST(MCPPermissionPromptText, NamesClientsAndActions) {
    using namespace MCPPermissionPromptText;
    EXPECT_EQ(displayName("cursor"), "Cursor");
    EXPECT_EQ(displayName("claude-desktop"), "Claude Desktop");
    EXPECT_EQ(displayName("unknown"), "An agent");
    EXPECT_EQ(displayName("my-agent"), "my-agent");
    EXPECT_EQ(displayName("two\nlines"), "two lines");
    EXPECT_EQ(displayName("Ombrel", MCPSessionKind::applicationAgent), "Ombrel");
    // The kind changes the wording for the agent's own name; the next line shows another external
    // client keeping its plain name.
    EXPECT_EQ(displayName("Ombrel", MCPSessionKind::external), "Ombrel (an outside agent)");
    EXPECT_EQ(displayName("cursor", MCPSessionKind::external), "Cursor");
    EXPECT_EQ(humanReadableAction("delete_topic"), "Delete a topic");
    // A tool without a wording of its own falls back to its raw name behind a fixed prefix.
    EXPECT_EQ(humanReadableAction("pin_page"), "Run tool: pin_page");
    EXPECT_EQ(humanReadableAction("create_share_link"), "Upload a topic / map to share.ombrel.app");
}
