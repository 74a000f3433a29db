// The agent chat in the real window, its Claude backend talking to the AI stand-in on
// 127.0.0.1 that speaks the streaming Messages API: the panel opened from the chat
// button, a streamed reply with its caret, a tool row, a permission question answered
// inline by a click, Escape stopping a run, the console (search, reopening a chat after a
// restart, deleting a running chat), and the message a backend other than Claude gets.

#include "../App/RootViewGuiFixture.h"

#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "Models/MindmapGraph.h"
#include "Services/AI/AIEndpoints.h"
#include "Support/AIProviderTestServer.h"
#include "ViewModels/Agent/AgentRuntime.h"
#include "ViewModels/Chat/ChatPanelViewModel.h"
#include "Views/Chat/ChatConsoleView.h"
#include "Views/Chat/ChatPanelView.h"
#include "Views/Chat/SuggestionPillsView.h"

#include <gtkmm/label.h>

namespace ombrel::test {
namespace {

using nlohmann::json;
using StreamedTurn = AIProviderTestServer::StreamedTurn;
using namespace ombrel::chat;
using views::chat::ActivityGroupRow;
using views::chat::ChatAssistantText;

/// The text of the tool result in the request's last message, if it carries one.
std::optional<std::string> lastToolResult(const json& body) {
    const auto& last = body["messages"].back();
    if (!last["content"].is_array()) return std::nullopt;
    for (const auto& block : last["content"])
        if (block.value("type", "") == "tool_result") return block.value("content", "");
    return std::nullopt;
}

/// What the user typed last, without the context line.
std::string lastUserText(const json& body) {
    for (auto it = body["messages"].rbegin(); it != body["messages"].rend(); ++it) {
        if ((*it)["role"] != "user") continue;
        const auto& content = (*it)["content"];
        if (content.is_string()) return rows::typedText(content.get<std::string>());
        for (const auto& block : content)
            if (block.value("type", "") == "text") return rows::typedText(block.value("text", ""));
    }
    return "";
}

const std::string kLongReply =
    "Hello! I am Ombrel. I can search your pages, build topics for a new line of research, tidy your map and act on "
    "the page you are looking at. Ask me anything about what you have browsed so far.";

class ChatPanelEndToEndTest : public RootViewGuiTest {
protected:
    void SetUp() override {
        RootViewGuiTest::SetUp();
        provider.setAnthropicKey("sk-ant-chat-key-57");
        defaults.set(AIEndpoints::kAnthropicBaseKey, provider.base());
        auto& settings = SettingsManager::shared();
        settings.aiBackend.set(AIBackendChoice::claude);
        settings.anthropicAPIKeyOverride.set("sk-ant-chat-key-57");
        // Every tool the agent calls asks first.
        settings.mcpPromptThreshold.set(MCPPromptThreshold::all);
        skipPinHints();
        provider.setStreamedTurns([](const json& body) { return script(body); });
    }
    void TearDown() override {
        MCPPermissionPromptCoordinator::shared().cancelAll();
        RootViewGuiTest::TearDown();
    }

    /// "hi" gets a long reply; "Make a topic for kites" lists the topics, creates one and
    /// says so; "wait" is answered only once the test lets it.
    static StreamedTurn script(const json& body) {
        StreamedTurn turn;
        const auto typed = lastUserText(body);
        const auto result = lastToolResult(body);
        if (typed == "Make a topic for kites") {
            bool asked = false;
            for (const auto& message : body["messages"])
                if (message["content"].is_array())
                    for (const auto& block : message["content"])
                        asked = asked || (block.value("type", "") == "tool_use" && block.value("name", "") == "create_topic");
            if (!result) {
                turn.calls = {{"toolu_list", "list_topics", json::object()}};
                turn.stopReason = "tool_use";
            } else if (!asked) {
                turn.text = "Making it.";
                turn.calls = {{"toolu_create", "create_topic", json{{"name", "Kites"}}}};
                turn.stopReason = "tool_use";
            } else {
                turn.text = "Created the Kites topic.";
            }
            return turn;
        }
        turn.text = typed == "hi" ? kLongReply : "Noted: " + typed;
        // The greeting comes in over a slow link, so it streams on screen.
        if (typed == "hi") turn.pieceDelayMs = 150;
        return turn;
    }

    views::chat::ChatPanelView& panel() { return window->chatPanel(); }
    ChatPanelViewModel& model() { return window->chatModel(); }
    views::chat::ChatSessionBody* body() { return panel().sessionBody(); }

    /// Opens the window and the panel with a click on the chat button.
    void openPanel() {
        ASSERT_NO_FATAL_FAILURE(openWindow());
        auto* button = window->controlBar().button(chrome::ControlId::chat);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(runUntil([&] { return button->get_sensitive(); }));
        clickOn(*button);
        ASSERT_TRUE(runUntil([&] { return drawn(panel()); }));
    }

    /// Types `text` into the chat's field and presses Return.
    void sendTyped(const std::string& text) {
        clickOn(panel().inputBar().field());
        ASSERT_TRUE(runUntil([&] { return focused(panel().inputBar().field()); }));
        type(text);
        ASSERT_TRUE(runUntil([&] { return panel().inputBar().draft() == text; }));
        xdotool("key Return");
    }

    /// The widgets of the rows of the conversation on show whose kind is `T`.
    template <typename T>
    std::vector<T*> rowsOf() {
        std::vector<T*> out;
        if (!body()) return out;
        for (std::size_t i = 0; i < body()->session()->rows().size(); ++i)
            if (auto* widget = dynamic_cast<T*>(body()->rowWidget(i))) out.push_back(widget);
        return out;
    }

    bool mapHasTopic(const std::string& name) {
        for (const auto& branch : viewModel->mindmap()->branches())
            if (branch.name == name && viewModel->mindmap()->isOnCurrentMap(branch)) return true;
        return false;
    }

    AIProviderTestServer provider;
};

}  // namespace

TEST_F(ChatPanelEndToEndTest, AReplyStreamsWithItsCaretAndAToolQuestionIsAnsweredInline) {
    ASSERT_NO_FATAL_FAILURE(openPanel());
    EXPECT_EQ(panel().titleText(), "New Chat");
    // The empty chat lists its suggestion pills, the two permanent ones among them.
    auto* pills = dynamic_cast<views::SuggestionPillsView*>(panel().suggestionSlot().get_first_child());
    ASSERT_NE(pills, nullptr);
    ASSERT_TRUE(runUntil([&] { return pills->pills().size() >= 2; }));
    ASSERT_NO_FATAL_FAILURE(sendTyped("hi"));
    // The reply comes in at a typing pace, its caret at its end, then stands finished.
    ASSERT_TRUE(runUntil([&] {
        auto replies = rowsOf<ChatAssistantText>();
        return !replies.empty() && replies[0]->showsCaret() && !replies[0]->text().empty() &&
               replies[0]->text().size() < kLongReply.size();
    }));
    ASSERT_TRUE(runUntil([&] {
        auto replies = rowsOf<ChatAssistantText>();
        return !replies.empty() && !replies[0]->showsCaret() && replies[0]->text() == kLongReply;
    }));
    ASSERT_TRUE(runUntil([&] { return panel().titleText() == "hi"; }));
    EXPECT_EQ(panel().inputBar().draft(), "");

    ASSERT_NO_FATAL_FAILURE(sendTyped("Make a topic for kites"));
    // The list is read silently; the topic is asked for in the conversation itself.
    ASSERT_TRUE(runUntil([&] { return body()->permissionCard() != nullptr; }));
    auto* card = body()->permissionCard();
    EXPECT_EQ(card->actionText(), "Create a new topic in your mindmap");
    auto tools = rowsOf<ActivityGroupRow>();
    ASSERT_FALSE(tools.empty());
    EXPECT_EQ(tools[0]->headerStatus(), "done");
    EXPECT_FALSE(mapHasTopic("Kites"));
    // Return in the field never answers the question.
    clickOn(panel().inputBar().field());
    xdotool("key Return");
    ASSERT_TRUE(waitForFrames());
    EXPECT_NE(body()->permissionCard(), nullptr);
    EXPECT_FALSE(mapHasTopic("Kites"));
    clickOn(card->allowOnceButton());
    ASSERT_TRUE(runUntil([&] { return mapHasTopic("Kites"); }));
    ASSERT_TRUE(runUntil([&] {
        auto replies = rowsOf<ChatAssistantText>();
        return !replies.empty() && replies.back()->text() == "Created the Kites topic.";
    }));
    EXPECT_EQ(body()->permissionCard(), nullptr);
    tools = rowsOf<ActivityGroupRow>();
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[1]->headerText(), "Create a new topic in your mindmap");
    EXPECT_EQ(tools[1]->headerStatus(), "done");
    // Every message went with the chat's own system text.
    const auto bodies = provider.bodiesTo("/v1/messages");
    ASSERT_FALSE(bodies.empty());
    const std::string system = bodies[0]["system"][0]["text"];
    EXPECT_NE(system.find("Additional rules for this chat:"), std::string::npos);
    EXPECT_NE(system.find("Be honest about limits: Ombrel runs on Linux"), std::string::npos);
    EXPECT_EQ(system.find("App Store"), std::string::npos);
}

// Waiting for the model's first word, the end of a long conversation (the message just
// sent, the thinking dots under it) is in view: the transcript was scrolled while it laid
// itself out, and its rows kept the place they had before.
TEST_F(ChatPanelEndToEndTest, TheMessageJustSentAndTheThinkingDotsAreInView) {
    ASSERT_NO_FATAL_FAILURE(openPanel());
    // Replies until the conversation runs past the view.
    for (int sent = 0; sent < 20; ++sent) {
        ASSERT_NO_FATAL_FAILURE(sendTyped("hi"));
        ASSERT_TRUE(runUntil([&] { return body() && !body()->session()->isRunning() && !body()->showsThinking(); }));
        ASSERT_TRUE(waitForFrames());
        const auto& adjustment = *body()->scroller().get_vadjustment();
        if (adjustment.get_upper() > adjustment.get_page_size() + 200) break;
    }
    const auto& adjustment = *body()->scroller().get_vadjustment();
    ASSERT_GT(adjustment.get_upper(), adjustment.get_page_size() + 200) << "the conversation runs past the view";

    provider.holdReplies();
    const auto count = body()->session()->rows().size();
    ASSERT_NO_FATAL_FAILURE(sendTyped("slowly"));
    ASSERT_TRUE(runUntil([&] { return body()->showsThinking() && body()->session()->rows().size() > count; }));
    Gtk::Widget* sent = body()->rowWidget(count);
    ASSERT_NE(sent, nullptr);
    const auto inView = [&](Gtk::Widget& widget) {
        const auto box = boundsInWindow(widget), view = boundsInWindow(body()->scroller());
        return box.get_y() >= view.get_y() && box.get_y() + box.get_height() <= view.get_y() + view.get_height();
    };
    const auto bottom = [&](Gtk::Widget& widget) {
        const auto box = boundsInWindow(widget);
        return box.get_y() + box.get_height();
    };
    EXPECT_TRUE(runUntil([&] { return inView(*sent) && inView(*body()->thinkingDots()); }))
        << "the dots end at " << bottom(*body()->thinkingDots()) << ", the view at " << bottom(body()->scroller());
    provider.releaseReplies();
    ASSERT_TRUE(runUntil([&] { return !body()->session()->isRunning(); }));
}

TEST_F(ChatPanelEndToEndTest, EscapeStopsARunAndAPromptOfAnotherConversationMarksIt) {
    ASSERT_NO_FATAL_FAILURE(openPanel());
    provider.holdReplies();
    ASSERT_NO_FATAL_FAILURE(sendTyped("wait"));
    ASSERT_TRUE(runUntil([&] { return body() && body()->session()->isRunning() && body()->showsThinking(); }));
    ASSERT_TRUE(runUntil([&] { return provider.requestsTo("/v1/messages").size() == 1; }));
    EXPECT_TRUE(panel().inputBar().showsStop());
    xdotool("key Escape");
    ASSERT_TRUE(runUntil([&] { return !body()->session()->isRunning(); }));
    EXPECT_FALSE(body()->showsThinking());
    provider.releaseReplies();

    // A question of this chat arrives while the user has gone on to a new chat: the
    // chat is marked, and nothing of it shows there.
    const auto first = body()->session();
    provider.holdReplies();
    ASSERT_NO_FATAL_FAILURE(sendTyped("again"));
    ASSERT_TRUE(runUntil([&] { return first->isRunning(); }));
    model().newChat();
    ASSERT_TRUE(runUntil([&] { return body() == nullptr; }));
    MCPPermissionPromptCoordinator::Prompt prompt;
    prompt.client = MCPSession::kApplicationAgentClient;
    prompt.toolName = "create_topic";
    prompt.sessionKind = MCPSessionKind::applicationAgent;
    prompt.conversationId = first->conversationId();
    std::optional<MCPPermissionDecision> answer;
    MCPPermissionPromptCoordinator::shared().enqueue(prompt, [&](MCPPermissionDecision d) { answer = d; });
    ASSERT_TRUE(runUntil([&] { return first->needsAttention(); }));
    const auto menu = list_derivation::menuRows(model().summaries(), model().sessionStatesById());
    const auto row = std::find_if(menu.rows.begin(), menu.rows.end(),
                                  [&](const auto& r) { return r.id == first->conversationId(); });
    ASSERT_NE(row, menu.rows.end());
    EXPECT_EQ(row->indicator, list_derivation::Indicator::needsAttention);
    EXPECT_EQ(body(), nullptr);
    clickOn(panel().inputBar().field());
    xdotool("key Return");
    ASSERT_TRUE(waitForFrames());
    EXPECT_FALSE(answer);
    // Shown, its question is there, and Return still answers nothing.
    model().select(first->conversationId());
    ASSERT_TRUE(runUntil([&] { return body() && body()->permissionCard(); }));
    clickOn(body()->permissionCard()->allowOnceButton());
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, MCPPermissionDecision::once);
    first->stop();
    provider.releaseReplies();
    ASSERT_TRUE(runUntil([&] { return !first->isRunning(); }));
}

TEST_F(ChatPanelEndToEndTest, TheConsoleSearchesReopensAfterARestartAndDeletesARunningChat) {
    ASSERT_NO_FATAL_FAILURE(openPanel());
    ASSERT_NO_FATAL_FAILURE(sendTyped("Plan me a trip to Myanmar for one week in March"));
    ASSERT_TRUE(runUntil([&] { return panel().titleText() == "Plan me a trip to Myanmar for one…"; }));
    ASSERT_TRUE(runUntil([&] { return !body()->session()->isRunning(); }));
    bool flushed = false;
    platform::spawn([&]() -> platform::Task<void> {
        auto flushing = viewModel->agent().conversations().flush();
        co_await flushing;
        flushed = true;
    });
    ASSERT_TRUE(runUntil([&] { return flushed; }));

    // After a restart the chat is in the console, and a click opens it with its rows.
    window.reset();
    drainMainLoop();
    viewModel.reset();
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_TRUE(runUntil([&] { return model().conversations().size() == 1; }));
    window->model().openChatConsole();
    ASSERT_TRUE(runUntil([&] { return window->chatConsole() && window->chatConsole()->rowTitles().size() == 1; }));
    auto* console = window->chatConsole();
    ASSERT_TRUE(runUntil([&] { return console->rowSubtitles()[0].find("2 messages") != std::string::npos; }));
    EXPECT_EQ(console->rowTitles()[0], "Plan me a trip to Myanmar for one…");
    // Searching: nothing matches "zzz"; a word of the reply finds the chat by what was said.
    clickOn(console->searchField());
    type("zzz");
    ASSERT_TRUE(runUntil([&] { return console->emptyText() == "No chats match “zzz”."; }));
    EXPECT_TRUE(console->rowTitles().empty());
    console->searchField().set_text("Noted");
    ASSERT_TRUE(runUntil([&] { return console->rowTitles().size() == 1; }));
    clickOn(*console->row(0));
    ASSERT_TRUE(runUntil([&] { return !window->chatConsole() && body() != nullptr; }));
    ASSERT_TRUE(runUntil([&] { return drawn(panel()) && rowsOf<ChatAssistantText>().size() == 1; }));
    EXPECT_EQ(rowsOf<ChatAssistantText>()[0]->text(), "Noted: Plan me a trip to Myanmar for one week in March");

    // A chat that still runs is stopped and deleted after the running warning.
    provider.holdReplies();
    ASSERT_NO_FATAL_FAILURE(sendTyped("and trains?"));
    ASSERT_TRUE(runUntil([&] { return body()->session()->isRunning(); }));
    const auto running = body()->session();
    window->model().openChatConsole();
    ASSERT_TRUE(runUntil([&] {
        return window->chatConsole() && window->chatConsole()->hasMessageCounts() &&
               window->chatConsole()->rowTitles().size() == 1;
    }));
    console = window->chatConsole();
    pointAt(*console->row(0));
    clickOn(*console->trashButton(0));
    ASSERT_TRUE(runUntil([&] { return console->deleteCard() != nullptr; }));
    EXPECT_EQ(console->deleteCard()->headingText(), "Delete “Plan me a trip to Myanmar for one…”?");
    EXPECT_EQ(console->deleteCard()->explanationText(),
              "This chat is still running — it will be stopped, then permanently deleted. This cannot be undone.");
    clickOn(console->deleteCard()->deleteButton());
    ASSERT_TRUE(runUntil([&] { return console->deleteCard() == nullptr && console->rowTitles().empty(); }));
    EXPECT_EQ(console->emptyText(), "No chats yet on this map.");
    EXPECT_TRUE(running->isDeleted());
    ASSERT_TRUE(runUntil([&] { return !running->isRunning(); }));
    EXPECT_EQ(body(), nullptr);
    provider.releaseReplies();
}

// Organise from the map goes through the chat: the panel opens on a new chat with the
// request, the progress card assembles its map while the agent reads, Escape leaves an
// Organise run alone, and the card's Stop ends it.
TEST_F(ChatPanelEndToEndTest, OrganiseRunsInTheChatWithItsProgressCardAndItsStop) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    EXPECT_FALSE(window->model().state().isChatPanelVisible);
    provider.holdReplies();
    window->model().openOrganiseChat("Reorganize my mindmap for me.", std::nullopt);
    ASSERT_TRUE(runUntil([&] { return drawn(panel()) && body() && body()->organiseProgress(); }));
    auto* progress = body()->organiseProgress();
    EXPECT_EQ(progress->stageText(), "Reading your map…");
    ASSERT_TRUE(runUntil([&] { return drawn(*progress); }));
    ASSERT_TRUE(runUntil([&] { return model().organiseSession() == body()->session(); }));
    clickOn(panel().inputBar().field());
    xdotool("key Escape");
    ASSERT_TRUE(waitForFrames());
    EXPECT_TRUE(body()->session()->isRunning()) << "Escape leaves an Organise run alone";
    clickOn(progress->stopButton());
    ASSERT_TRUE(runUntil([&] { return !body()->session()->isRunning() && !body()->organiseProgress(); }));
    EXPECT_EQ(model().organiseSession(), nullptr);
    provider.releaseReplies();
}

TEST_F(ChatPanelEndToEndTest, WithAnotherBackendAMessageTellsWhatTheChatNeedsAndMakesNoChat) {
    for (const auto choice : {AIBackendChoice::openai, AIBackendChoice::onDevice}) {
        SettingsManager::shared().aiBackend.set(choice);
        if (!window) {
            ASSERT_NO_FATAL_FAILURE(openWindow());
        }
        model().newChat();
        window->model().setChatPanelVisible(true);
        ASSERT_TRUE(runUntil([&] { return drawn(panel()); }));
        ASSERT_NO_FATAL_FAILURE(sendTyped("hello"));
        ASSERT_TRUE(runUntil([&] { return panel().backendErrorText().has_value(); }));
        EXPECT_EQ(*panel().backendErrorText(),
                  "Ombrel chat requires the Claude backend with an API key (Settings → AI).");
        EXPECT_EQ(body(), nullptr);
        bool read = false;
        std::size_t stored = 99;
        platform::spawn([&]() -> platform::Task<void> {
            auto listing = viewModel->agent().conversations().conversations(model().currentMapId());
            stored = (co_await listing).size();
            read = true;
        });
        ASSERT_TRUE(runUntil([&] { return read; }));
        EXPECT_EQ(stored, 0u);
        EXPECT_TRUE(provider.requestsTo("/v1/messages").empty());
    }
}

}  // namespace ombrel::test
