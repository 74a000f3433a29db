/*
 * Runs tool calls through a WorkspaceToolExecutor and checks what comes back as an
 * AgentToolResult. A call goes from the executor, under one agent session, to the tool registered
 * by that name, and its JSON answer returns as text with an error flag. Registry, grant store and
 * session are shared by pointer, so a test can store a decision or read the audit after the
 * executor is built. The tools' handlers run as coroutines, which the fixture's scheduler has to
 * drive to their end.
 */
#include "MCP/Agent/WorkspaceToolExecutor.h"

#include "MCP/MCPSession.h"
#include "MCP/MCPToolRegistry.h"
#include "MCP/Permission/MCPPermissionStore.h"
#include "Platform/DefaultsStore.h"
#include "Support/AwaitTask.h"
#include "Support/MainSchedulerFixture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace ombrel;
using namespace ombrel::test;
using nlohmann::json;

namespace {

/// A registry over a real grant store, with tools that answer what they are told and
/// note the parameters they were called with.
class WorkspaceToolExecutorTest : public MainSchedulerTest {
protected:
    // The base fixture is set up first, and the registry and session must exist before the
    // executor that takes them. zeta_tool is registered ahead of alpha_tool, so the listing test
    // can tell sorted order from registration order.
    void SetUp() override {
        MainSchedulerTest::SetUp();
        registry = std::make_shared<MCPToolRegistry>(store, nullptr, [] { return MCPPromptThreshold::never; });
        answerWith("zeta_tool", json("plain \"text\""));
        answerWith("alpha_tool", json{{"b", 1}, {"a", "x"}});
        answerWith("nothing_tool", std::nullopt);
        registry->registerTool({"gated_tool", MCPPermissionBucket::perTool, MCPToolSensitivity::standard, "Gated.",
                                json::object()},
                               [](std::optional<json>, std::shared_ptr<MCPSession>) -> platform::Task<std::optional<json>> {
                                   co_return json("ran");
                               });
        session = std::make_shared<MCPSession>(MCPSession::kApplicationAgentClient, std::nullopt,
                                               MCPSessionKind::applicationAgent);
        executor = std::make_shared<WorkspaceToolExecutor>(registry, session);
    }
    // The coroutine reads `this` and `answer` from the lambda's closure, so the registered handler
    // must outlive a running call. An `answer` of nullopt is a tool that returns no result.
    void answerWith(const std::string& name, std::optional<json> answer) {
        registry->registerTool({name, MCPPermissionBucket::silent, MCPToolSensitivity::standard, "Tool " + name,
                                {{"type", "object"}}},
                               [this, answer](std::optional<json> params, std::shared_ptr<MCPSession>)
                                   -> platform::Task<std::optional<json>> {
                                   seenParams.push_back(params);
                                   co_return answer;
                               });
    }
    // Each call carries the id "call-1", which the result must repeat. An execution that yields no
    // value becomes a default result, so a test fails on its expectations instead of reading an
    // empty optional.
    AgentToolResult call(const std::string& name, json input = json::object()) {
        auto outcome = awaitTask(scheduler, executor->execute({"call-1", name, std::move(input)}));
        return outcome.value.value_or(AgentToolResult{});
    }

    TempDir dir;
    // Declared after `dir` and before `store`, because each is built from the one above it.
    platform::DefaultsStore defaults{dir / "defaults.json"};
    std::shared_ptr<MCPPermissionStore> store = std::make_shared<MCPPermissionStore>(defaults);
    std::shared_ptr<MCPToolRegistry> registry;
    std::shared_ptr<MCPSession> session;
    std::shared_ptr<WorkspaceToolExecutor> executor;
    std::vector<std::optional<json>> seenParams;
};

}  // namespace

TEST_F(WorkspaceToolExecutorTest, OffersEveryRegisteredToolByName) {
    std::vector<std::string> names;
    for (const auto& tool : executor->toolSpecs()) names.push_back(tool.name);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha_tool", "gated_tool", "nothing_tool", "zeta_tool"}));
    EXPECT_EQ(executor->toolSpecs().front().inputSchema, json({{"type", "object"}}));
    EXPECT_EQ(executor->toolSpecs().front().description, "Tool alpha_tool");
}

TEST_F(WorkspaceToolExecutorTest, AnswersBecomeTheTextHandedToTheModel) {
    struct Case {
        std::string tool;
        std::string content;
        bool isError;
    };
    // A JSON string is handed over without its quotes, while an object is dumped compactly with
    // its keys sorted: b, a becomes {"a":"x","b":1}. No answer reads as "null" and is not an
    // error; an unknown name is.
    const std::vector<Case> cases = {
        {"zeta_tool", "plain \"text\"", false},
        {"alpha_tool", R"({"a":"x","b":1})", false},
        {"nothing_tool", "null", false},
        {"no_such_tool", "Unknown tool: no_such_tool", true},
    };
    for (const auto& c : cases) {
        const auto result = call(c.tool);
        EXPECT_EQ(result.toolCallId, "call-1") << c.tool;
        // rfind from position 0 tests for a prefix, so text after the expected part is accepted.
        EXPECT_EQ(result.content.rfind(c.content, 0), 0u) << c.tool << ": " << result.content;
        EXPECT_EQ(result.isError, c.isError) << c.tool;
    }
}

TEST_F(WorkspaceToolExecutorTest, AnEmptyInputReachesTheToolAsNoParameters) {
    (void)call("alpha_tool");
    (void)call("alpha_tool", {{"k", 1}});
    // Asserted, since the lines below index both entries; the first call used the default empty
    // object.
    ASSERT_EQ(seenParams.size(), 2u);
    EXPECT_FALSE(seenParams[0].has_value());
    EXPECT_EQ(seenParams[1], json({{"k", 1}}));
}

TEST_F(WorkspaceToolExecutorTest, AStoredDenialOfTheAgentsClientIsAnErrorResultAndIsAudited) {
    // The decision is keyed by the same client constant the session was made with, and is stored
    // after the registry was built.
    store->record(MCPSession::kApplicationAgentClient, "gated_tool", MCPPermissionDecision::alwaysDeny);
    const auto result = call("gated_tool");
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.content, "Permission denied for gated_tool");
    const auto audit = session->auditSnapshot();
    // back() on an empty audit would be undefined, so the test stops here if nothing was recorded.
    ASSERT_FALSE(audit.empty());
    EXPECT_EQ(audit.back().tool, "gated_tool");
    EXPECT_TRUE(std::holds_alternative<MCPSession::AuditEntry::Denied>(audit.back().outcome));
}
