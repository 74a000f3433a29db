// The agent's part of a real view model: a migrated SQLite file, the map the MCP tools
// read, and the AI stand-in speaking the streaming Messages API on 127.0.0.1.

#include "../BrowserViewModelNamingFixture.h"

#include "MCP/Agent/WorkspaceToolExecutor.h"
#include "MCP/MCPSession.h"
#include "MCP/MCPToolRegistry.h"
#include "Services/Agent/AgentTranscriptCodec.h"
#include "ViewModels/Agent/AgentRuntime.h"

#include <nlohmann/json.hpp>

namespace ombrel::test {
namespace {

using nlohmann::json;
using StreamedTurn = AIProviderTestServer::StreamedTurn;

/// The text of the tool results in the request's last message, if it carries any.
std::optional<std::string> lastToolResult(const json& body) {
    const auto& last = body["messages"].back();
    if (!last["content"].is_array()) return std::nullopt;
    for (const auto& block : last["content"])
        if (block.value("type", "") == "tool_result") return block.value("content", "");
    return std::nullopt;
}

class AgentRuntimeTest : public BrowserViewModelNamingTest {
protected:
    AgentRuntime::DebugRunReport runDebugTask() {
        std::optional<AgentRuntime::DebugRunReport> report;
        auto connection = viewModel->agent().debugRunFinished().connect(
            [&](const AgentRuntime::DebugRunReport& r) { report = r; });
        platform::NotificationCenter::defaultCenter().post(notifications::runAgentDebugTask);
        runUntil([&] { return report.has_value(); });
        connection.disconnect();
        return report.value_or(AgentRuntime::DebugRunReport{});
    }
    AgentTranscript stored(const Uuid& conversationId) {
        auto outcome = awaitTask(scheduler, viewModel->agent().conversations().loadTranscript(conversationId));
        return outcome.value.value_or(AgentTranscript{});
    }
    /// The model lists the topics first, then answers with what the tool said.
    void scriptListThenAnswer() {
        provider.setStreamedTurns([](const json& body) {
            StreamedTurn turn;
            if (auto result = lastToolResult(body)) {
                turn.text = result->find("Kites") != std::string::npos ? "You have a topic on kites." : "Nothing found.";
                return turn;
            }
            turn.text = "Let me look.";
            turn.calls = {{"toolu_list", "list_topics", json::object()}};
            turn.stopReason = "tool_use";
            return turn;
        });
    }
};

}  // namespace

TEST_F(AgentRuntimeTest, TheDebugRunCallsAMapToolThroughTheStreamingBackendAndItsTranscriptReloads) {
    launchWithBackend();
    addSiteNode("Kites", {"https://kites.example/a"});
    scriptListThenAnswer();
    LogCapture log;
    const auto report = runDebugTask();
    ASSERT_TRUE(report.result) << report.failure;
    EXPECT_EQ(report.result->turns, 2);
    EXPECT_EQ(report.result->toolCallCount, 1);
    EXPECT_EQ(report.result->finalText, "You have a topic on kites.");
    const auto bodies = provider.bodiesTo("/v1/messages");
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0]["stream"], true);
    EXPECT_EQ(bodies[0]["system"][0]["text"], AgentRuntime::kDebugSystemPrompt);
    ASSERT_TRUE(lastToolResult(bodies[1]));
    EXPECT_NE(lastToolResult(bodies[1])->find("Kites"), std::string::npos);
    const auto& transcript = report.result->transcript;
    ASSERT_EQ(transcript.size(), 4u);
    ASSERT_TRUE(std::holds_alternative<AgentTurn>(transcript[1]));
    EXPECT_EQ(std::get<AgentTurn>(transcript[1]).toolCalls.at(0).name, "list_topics");
    ASSERT_TRUE(std::holds_alternative<AgentTurn>(transcript[3]));
    EXPECT_EQ(std::get<AgentTurn>(transcript[3]).stopReason, AgentStopReason::endTurn());
    EXPECT_EQ(report.auditedTools, (std::vector<std::string>{"list_topics"}));

    ASSERT_TRUE(report.conversationId);
    const auto reloaded = stored(*report.conversationId);
    ASSERT_EQ(reloaded.size(), report.result->transcript.size());
    for (std::size_t i = 0; i < reloaded.size(); ++i)
        EXPECT_TRUE(AgentTranscriptCodec::sameItem(reloaded[i], report.result->transcript[i])) << i;
    EXPECT_EQ(reloaded.size(), 4u);
    EXPECT_EQ(database->mainThreadStatements(), 0u);
}

// A run cut on its second turn keeps the turn and the results of the first: the map
// edit it made is in the stored transcript the next request is sent with; what the cut
// turn had streamed is kept as a turn of its own.
TEST_F(AgentRuntimeTest, ARunThatFailsLaterKeepsTheTurnsItCompleted) {
    launchWithBackend();
    addSiteNode("Kites", {"https://kites.example/a"});
    provider.setStreamedTurns([](const json& body) {
        StreamedTurn turn;
        if (lastToolResult(body)) {
            turn.text = "Half an answ";
            turn.cutBeforeStop = true;
            return turn;
        }
        turn.calls = {{"toolu_list", "list_topics", json::object()}};
        turn.stopReason = "tool_use";
        return turn;
    });
    LogCapture quiet;
    const auto report = runDebugTask();
    EXPECT_FALSE(report.result);
    EXPECT_EQ(report.failure, "Invalid agent response: SSE stream ended without message_stop");
    ASSERT_TRUE(report.conversationId);
    const auto kept = stored(*report.conversationId);
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<AgentUserText>(kept[0]));
    EXPECT_EQ(std::get<AgentTurn>(kept[1]).toolCalls.at(0).name, "list_topics");
    EXPECT_EQ(std::get<AgentToolResults>(kept[2]).results.at(0).toolCallId, "toolu_list");
    EXPECT_EQ(std::get<AgentTurn>(kept[3]).text, "Half an answ");
    EXPECT_EQ(std::get<AgentTurn>(kept[3]).stopReason, AgentLoop::failedTurn());
}

TEST_F(AgentRuntimeTest, TheAgentIsOfferedOnlyWithClaudeAndAKey) {
    struct Case {
        AIBackendChoice choice;
        std::string key;
        bool keepBackendObject;
        bool backend;
        bool available;
    };
    const std::vector<Case> cases = {
        {AIBackendChoice::openai, "sk-ant-secret-key-42", true, false, false},
        {AIBackendChoice::onDevice, "sk-ant-secret-key-42", true, false, false},
        {AIBackendChoice::claude, "", true, false, false},
        {AIBackendChoice::claude, "sk-ant-secret-key-42", false, true, false},
        {AIBackendChoice::claude, "sk-ant-secret-key-42", true, true, true},
    };
    auto& vm = launchWithBackend();
    for (const auto& c : cases) {
        settings->aiBackend.set(c.choice);
        settings->anthropicAPIKeyOverride.set(c.key);
        if (c.keepBackendObject) {
            vm.aiBackendSelector().reload();
        } else {
            vm.aiBackendSelector().setCurrent(nullptr);
        }
        EXPECT_EQ(vm.agent().makeAgentBackend() != nullptr, c.backend) << static_cast<int>(c.choice) << c.key;
        EXPECT_EQ(vm.agent().isAgentChatAvailable(), c.available) << static_cast<int>(c.choice) << c.key;
    }
    settings->anthropicAPIKeyOverride.set("");
    LogCapture log;
    const auto report = runDebugTask();
    EXPECT_EQ(report.failure, "no backend");
    EXPECT_FALSE(report.conversationId) << "no conversation is made without a backend";
    EXPECT_TRUE(provider.requestsTo("/v1/messages").empty());
}

TEST_F(AgentRuntimeTest, EachConversationGetsARegistryAndSessionOfItsOwnOverTheSameTools) {
    auto& vm = launchWithBackend();
    const Uuid conversation = Uuid::random();
    const auto first = vm.agent().makeWorkspaceToolExecutor(conversation);
    const auto second = vm.agent().makeWorkspaceToolExecutor(std::nullopt);
    EXPECT_NE(first->registry(), second->registry());
    EXPECT_NE(first->session(), second->session());
    EXPECT_EQ(first->session()->clientId, MCPSession::kApplicationAgentClient);
    EXPECT_EQ(first->session()->kind, MCPSessionKind::applicationAgent);
    EXPECT_EQ(first->session()->conversationId, conversation);
    std::vector<std::string> names;
    for (const auto& tool : first->toolSpecs()) names.push_back(tool.name);
    std::vector<std::string> again;
    for (const auto& tool : second->toolSpecs()) again.push_back(tool.name);
    EXPECT_EQ(names, again);
    EXPECT_NE(std::find(names.begin(), names.end(), "list_topics"), names.end());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

}  // namespace ombrel::test
