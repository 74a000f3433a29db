#include "Services/Agent/ClaudeAgentBackend.h"

#include "../AI/AIBackendFixture.h"
#include "Services/Agent/ClaudeAgentWire.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace ombrel;
using namespace ombrel::test;
using nlohmann::json;
using StreamedTurn = AIProviderTestServer::StreamedTurn;

namespace {

constexpr const char* kAgentKey = "sk-ant-agent-4242";

class ClaudeAgentBackendTest : public AIBackendTest {
protected:
    void SetUp() override {
        AIBackendTest::SetUp();
        server.setAnthropicKey(kAgentKey);
    }
    std::shared_ptr<ClaudeAgentBackend> backend() {
        return std::make_shared<ClaudeAgentBackend>(kAgentKey, endpoints(), client, resolver);
    }
    TaskOutcome<AgentTurn> turn(platform::CancellationToken cancel = {}) {
        AgentStreamCallbacks callbacks;
        callbacks.onDelta = [this](const std::string& piece) { deltas.push_back(piece); };
        callbacks.onToolInputDelta = [this](const std::string& name, const std::string& piece) {
            inputs.push_back(name + ":" + piece);
        };
        callbacks.onServerToolUse = [this](const AgentServerToolUse& use) { servers.push_back(use.name); };
        return run(backend()->streamAgentTurn({AgentUserText{"hello"}}, {{"list_topics", "List", json::object()}},
                                              "system text", callbacks, cancel));
    }
    std::vector<std::string> deltas;
    std::vector<std::string> inputs;
    std::vector<std::string> servers;
};

}  // namespace

TEST_F(ClaudeAgentBackendTest, AStreamedTurnArrivesPieceByPieceAndAssembles) {
    server.setStreamedTurns([](const json&) {
        StreamedTurn t;
        t.text = "Let me look at your topics.";
        t.calls = {{"toolu_1", "list_topics", {{"mapId", 1}}}};
        t.stopReason = "tool_use";
        return t;
    });
    const auto outcome = turn();
    ASSERT_TRUE(outcome.value) << outcome.errorText();
    EXPECT_EQ(deltas.size(), 3u);
    std::string joined;
    for (const auto& d : deltas) joined += d;
    EXPECT_EQ(joined, "Let me look at your topics.");
    EXPECT_EQ(outcome.value->text, joined);
    EXPECT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].rfind("list_topics:", 0), 0u);
    ASSERT_EQ(outcome.value->toolCalls.size(), 1u);
    EXPECT_EQ(outcome.value->toolCalls[0].input, json({{"mapId", 1}}));
    EXPECT_EQ(outcome.value->stopReason, AgentStopReason::toolUse());

    const auto requests = server.requestsTo("/v1/messages");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.at("x-api-key"), kAgentKey);
    EXPECT_EQ(requests[0].headers.at("anthropic-beta"), "fine-grained-tool-streaming-2025-05-14");
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
    const auto body = server.bodiesTo("/v1/messages").front();
    EXPECT_EQ(body["model"], "claude-sonnet-5");
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["tools"].back()["name"], "list_topics");
}

TEST_F(ClaudeAgentBackendTest, FailuresOfTheExchangeAndTheirTexts) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"cut before the stop",
         [this] {
             server.setStreamedTurns([](const json&) {
                 StreamedTurn t;
                 t.text = "partial";
                 t.cutBeforeStop = true;
                 return t;
             });
         },
         "Invalid agent response: SSE stream ended without message_stop"},
        {"401 with an error object", [this] { server.setBehaviour(AIProviderTestServer::Behaviour::unauthorized); },
         "Anthropic: invalid x-api-key"},
        {"400 with an error object",
         [this] { server.setBehaviour(AIProviderTestServer::Behaviour::contextOverflow); },
         "Anthropic: the request exceeds the available context size, try increasing it"},
    };
    for (const auto& c : cases) {
        server.setBehaviour(AIProviderTestServer::Behaviour::answer);
        server.setStreamedTurns(nullptr);
        c.arrange();
        const auto outcome = turn();
        EXPECT_FALSE(outcome.value) << c.name;
        EXPECT_EQ(outcome.errorText(), c.text) << c.name;
    }
}

TEST_F(ClaudeAgentBackendTest, ACancelWhileTheReplyIsHeldEndsTheTurnAsACancellation) {
    server.holdReplies();
    platform::CancellationSource cancel;
    auto backendHeld = backend();
    auto pending = backendHeld->streamAgentTurn({AgentUserText{"hello"}}, {}, "s", {}, cancel.token());
    auto outcome = std::make_shared<TaskOutcome<AgentTurn>>();
    auto done = std::make_shared<bool>(false);
    platform::spawn(ombrel::test::detail::driveTask(std::move(pending), outcome, done));
    scheduler.runUntilIdle();
    cancel.cancel();
    runMainUntil(scheduler, [&] { return *done; });
    server.releaseReplies();
    EXPECT_TRUE(outcome->threw<platform::CancelledError>()) << outcome->errorText();
}

// A turn the provider refuses for now is asked for again after the provider's
// "retry-after", or a growing back-off without one, a bounded number of times; the
// callbacks hear of each wait before it runs. A refusal that waiting cannot mend, or a
// wait longer than the bound, fails at once.
TEST_F(ClaudeAgentBackendTest, ARefusedTurnIsAskedForAgainAfterTheProvidersWait) {
    using Refusal = AIProviderTestServer::Refusal;
    const struct {
        const char* name;
        std::vector<Refusal> refusals;
        std::vector<AgentRetry> waits;
        bool answered;
        int status;
    } cases[] = {
        {"busy, retry-after 20", {{429, "20", "Rate limit reached"}}, {{429, 20, 1}}, true, 0},
        {"overloaded", {{529, std::nullopt, "Overloaded"}}, {{529, 2, 1}}, true, 0},
        {"four 500s", {{500, {}, {}}, {500, {}, {}}, {502, {}, {}}, {503, {}, {}}},
         {{500, 2, 1}, {500, 4, 2}, {502, 8, 3}}, false, 503},
        {"a wait past the bound", {{429, "600", "Rate limit reached"}}, {}, false, 429},
        {"a refusal waiting cannot mend", {{400, "5", "Bad request"}}, {}, false, 400},
    };
    for (const auto& c : cases) {
        server.refuseNextTurns(c.refusals);
        const auto before = server.requestsTo("/v1/messages").size();
        std::vector<AgentRetry> waits;
        AgentStreamCallbacks callbacks;
        callbacks.onRetry = [&](const AgentRetry& retry) { waits.push_back(retry); };
        auto outcome = std::make_shared<TaskOutcome<AgentTurn>>();
        auto done = std::make_shared<bool>(false);
        auto asking = backend();
        platform::spawn(ombrel::test::detail::driveTask(
            asking->streamAgentTurn({AgentUserText{"hello"}}, {}, "s", callbacks, {}), outcome, done));
        for (std::size_t i = 0; i < c.waits.size(); ++i) {
            runMainUntil(scheduler, [&] { return waits.size() > i; });
            // Nothing is asked before the wait is over.
            scheduler.advance(c.waits[i].seconds - 0.1);
            EXPECT_EQ(server.requestsTo("/v1/messages").size() - before, i + 1) << c.name;
            scheduler.advance(0.1);
        }
        runMainUntil(scheduler, [&] { return *done; });
        EXPECT_EQ(waits, c.waits) << c.name;
        EXPECT_EQ(server.requestsTo("/v1/messages").size() - before, c.waits.size() + 1) << c.name;
        EXPECT_EQ(outcome->value.has_value(), c.answered) << c.name << ": " << outcome->errorText();
        if (!c.answered) {
            try {
                std::rethrow_exception(outcome->error);
            } catch (const AgentBackendError& error) {
                EXPECT_EQ(error.status(), c.status) << c.name;
            } catch (...) {
                ADD_FAILURE() << c.name << ": " << outcome->errorText();
            }
        }
    }
}
