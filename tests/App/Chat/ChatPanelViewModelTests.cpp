// The chat panel's model over a real view model: a migrated SQLite file, the agent
// runtime and the AI stand-in speaking the streaming Messages API on 127.0.0.1.

#include "ViewModels/BrowserViewModelNamingFixture.h"

#include "App/Chat/ChatPanelEnvironment.h"
#include "App/Chat/ChatPanelViewModel.h"
#include "MCP/MCPSession.h"
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "ViewModels/Agent/AgentRuntime.h"

namespace ombrel::test {
namespace {

using namespace ombrel::chat;
using nlohmann::json;

class ChatPanelViewModelTest : public BrowserViewModelNamingTest {
protected:
    ChatPanelViewModel& panel() {
        if (!model) model = std::make_unique<ChatPanelViewModel>(ChatPanelViewModel::environmentFor(*viewModel));
        return *model;
    }
    std::vector<AgentConversationSummary> stored() {
        auto outcome = awaitTask(scheduler, viewModel->agent().conversations().conversations(panel().currentMapId()));
        return outcome.value.value_or(std::vector<AgentConversationSummary>{});
    }
    void TearDown() override {
        model.reset();
        BrowserViewModelNamingTest::TearDown();
    }
    std::unique_ptr<ChatPanelViewModel> model;
};

}  // namespace

TEST_F(ChatPanelViewModelTest, TheFirstMessageOpensAConversationTitledFromItsFirst36Characters) {
    launchWithBackend();
    provider.setReplyText("Myanmar in March is dry and hot.");
    panel().panelVisibilityChanged(true);
    EXPECT_EQ(panel().displayedTitle(), "New Chat");
    panel().send("  Plan me a trip to Myanmar for one week in March  ");
    runUntil([&] {
        const auto& shown = panel().displayedSession();
        return shown && !shown->isRunning() && shown->rows().size() == 2 && panel().conversations().size() == 1;
    });
    ASSERT_EQ(panel().conversations().size(), 1u);
    EXPECT_EQ(panel().conversations()[0].title, "Plan me a trip to Myanmar for one…");
    // What the panel and the console show of it.
    const auto& conversation = panel().conversations()[0];
    EXPECT_EQ(panel().displayedTitle(), "Plan me a trip to Myanmar for one…");
    EXPECT_EQ(panel().title(conversation.id), "Plan me a trip to Myanmar for one…");
    const auto later = Date::fromUnixSeconds(conversation.updatedAt.unixSeconds() + 5 * 60);
    EXPECT_EQ(panel().consoleSubtitle(conversation.id, 2, later), "5 min. ago · 2 messages");
    EXPECT_EQ(panel().consoleSubtitle(conversation.id, 1, later), "5 min. ago · 1 message");
    EXPECT_EQ(panel().title(Uuid::random()), std::nullopt);
    EXPECT_EQ(panel().consoleSubtitle(Uuid::random(), 2, later), std::nullopt) << "not one of the map's";
    const auto& rows = panel().displayedSession()->rows();
    EXPECT_EQ(std::get<UserRow>(rows[0].payload).text, "Plan me a trip to Myanmar for one week in March");
    EXPECT_EQ(std::get<AssistantRow>(rows[1].payload), (AssistantRow{"Myanmar in March is dry and hot.", false}));
    // Seen as it came in: nothing unread, no ripple.
    EXPECT_EQ(panel().displayedSession()->unreadCount(), 0);
    EXPECT_FALSE(panel().hasUnread());
    // Later messages never change the title; the context line went with the message.
    panel().send("And in April?");
    runUntil([&] { return !panel().displayedSession()->isRunning() && panel().displayedSession()->rows().size() == 4; });
    EXPECT_EQ(stored().at(0).title, "Plan me a trip to Myanmar for one…");
    const auto bodies = provider.bodiesTo("/v1/messages");
    ASSERT_EQ(bodies.size(), 2u);
    const std::string sent = bodies[1]["messages"].back()["content"].is_string()
                                 ? bodies[1]["messages"].back()["content"].get<std::string>()
                                 : bodies[1]["messages"].back()["content"][0]["text"].get<std::string>();
    EXPECT_EQ(sent.rfind("[Current context: ", 0), 0u) << sent;
    EXPECT_NE(sent.find("]\n\nAnd in April?"), std::string::npos) << sent;
}

// A panel made without a conversation store counts no messages (instead of reading
// through a null store).
TEST_F(ChatPanelViewModelTest, WithoutAStoreThereAreNoMessagesToCount) {
    launchWithBackend();
    auto environment = ChatPanelViewModel::environmentFor(*viewModel);
    environment.store = nullptr;
    ChatPanelViewModel storeless(std::move(environment));
    auto counting = storeless.messageCounts();
    const auto outcome = awaitTask(scheduler, std::move(counting));
    ASSERT_TRUE(outcome.value.has_value());
    EXPECT_TRUE(outcome.value->empty());
}

TEST_F(ChatPanelViewModelTest, WithoutClaudeAndAKeyAMessageTellsWhatTheChatNeedsAndStoresNothing) {
    struct Case {
        AIBackendChoice choice;
        std::string key;
    };
    launchWithBackend();
    for (const auto& c : std::vector<Case>{{AIBackendChoice::openai, "sk-ant-secret-key-42"},
                                           {AIBackendChoice::onDevice, "sk-ant-secret-key-42"},
                                           {AIBackendChoice::claude, ""}}) {
        settings->aiBackend.set(c.choice);
        settings->anthropicAPIKeyOverride.set(c.key);
        panel().newChat();
        EXPECT_FALSE(panel().backendError());
        panel().send("hello");
        EXPECT_EQ(panel().backendError(), "Ombrel chat requires the Claude backend with an API key (Settings → AI).");
        EXPECT_EQ(panel().displayedSession(), nullptr);
        scheduler.runUntilIdle();
        EXPECT_TRUE(stored().empty());
        EXPECT_TRUE(provider.requestsTo("/v1/messages").empty());
    }
}

TEST_F(ChatPanelViewModelTest, AReplyToAChatNotOnShowCountsAsUnreadUntilItIsShown) {
    launchWithBackend();
    panel().panelVisibilityChanged(true);
    int arrivals = 0;
    auto connection = panel().arrived().connect([&](int) { ++arrivals; });
    panel().send("first chat");
    // The user moves on as soon as the chat is on show, before its reply comes in.
    runUntil([&] { return panel().displayedSession() != nullptr; });
    const auto first = panel().displayedSession();
    ASSERT_TRUE(first->isRunning());
    panel().newChat();
    runUntil([&] { return !first->isRunning(); });
    EXPECT_EQ(first->unreadCount(), 1);
    EXPECT_TRUE(panel().hasUnread());
    EXPECT_EQ(arrivals, 1);
    const auto menu = list_derivation::menuRows(panel().summaries(), panel().sessionStatesById());
    ASSERT_EQ(menu.rows.size(), 1u);
    EXPECT_EQ(menu.rows[0].indicator, list_derivation::Indicator::unread);
    panel().select(first->conversationId());
    EXPECT_EQ(panel().displayedSession(), first);
    EXPECT_EQ(first->unreadCount(), 0);
    EXPECT_FALSE(panel().hasUnread());
    connection.disconnect();
}

TEST_F(ChatPanelViewModelTest, DeletingARunningChatStopsItEndsItsQuestionsAndRemovesItsRows) {
    launchWithBackend();
    provider.holdReplies();
    panel().send("will be deleted");
    runUntil([&] { return panel().displayedSession() && provider.requestsTo("/v1/messages").size() == 1; });
    const auto session = panel().displayedSession();
    std::optional<MCPPermissionDecision> answer;
    MCPPermissionPromptCoordinator::Prompt prompt;
    prompt.client = MCPSession::kApplicationAgentClient;
    prompt.toolName = "create_topic";
    prompt.conversationId = session->conversationId();
    MCPPermissionPromptCoordinator::shared().enqueue(prompt, [&](MCPPermissionDecision d) { answer = d; });
    EXPECT_TRUE(session->needsAttention());
    runUntil([&] { return panel().conversations().size() == 1; });
    panel().deleteConversation(session->conversationId());
    EXPECT_EQ(answer, MCPPermissionDecision::denyOnce);
    EXPECT_EQ(panel().displayedSession(), nullptr);
    EXPECT_TRUE(panel().conversations().empty());
    // The run ends on its cancellation, while the reply is still held: not on a failed
    // request (its time-out would leave an error row).
    runUntil([&] { return !session->isRunning(); });
    EXPECT_TRUE(std::none_of(session->rows().begin(), session->rows().end(),
                             [](const ChatRow& row) { return std::holds_alternative<ErrorRow>(row.payload); }));
    provider.releaseReplies();
    EXPECT_TRUE(stored().empty());
}

TEST_F(ChatPanelViewModelTest, RegeneratingAPageAsksForItByIdInItsConversationOrANewOne) {
    const Uuid page = *Uuid::parse("0A1B2C3D-0000-4000-8000-00000000ABCD");
    const Uuid topic = *Uuid::parse("11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(ChatPanelViewModel::regenerateInstruction({page, "Kite knots", topic, std::nullopt}),
              "Regenerate the generated page \"Kite knots\". Rewrite it with publish_page using pageId "
              "\"0A1B2C3D-0000-4000-8000-00000000ABCD\" (it lives in topic 11111111-2222-4333-8444-555555555555) — "
              "refresh and improve the content, keeping its purpose and topic.");
    launchWithBackend();
    // The conversation named is gone: a new one is opened for the request.
    panel().regeneratePage({page, "Kite knots", std::nullopt, Uuid::random()});
    runUntil([&] { return panel().displayedSession() && !panel().displayedSession()->isRunning() &&
                          provider.requestsTo("/v1/messages").size() == 1; });
    runUntil([&] { return panel().conversations().size() == 1; });
    EXPECT_EQ(panel().conversations()[0].title, "Regenerate the generated page \"Kite…");
}

}  // namespace ombrel::test
