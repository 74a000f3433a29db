/*
 * Checks that several tool executors can be served as one: the composite lists their tools one
 * after the other and hands a call to the first executor that offers its name. Two fakes share one
 * tool name, so the label in an answer shows who took the call, and the calls they record show who
 * was left alone. Each call is a coroutine that the fixture's scheduler drives to its end.
 */
#include "Services/Agent/CompositeToolExecutor.h"
#include "Support/AwaitTask.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

/// An executor that offers the named tools and answers with its own label.
class LabelledExecutor final : public AgentToolExecutor {
public:
    LabelledExecutor(std::string label, std::vector<std::string> tools)
        : label(std::move(label)), tools(std::move(tools)) {}
    std::vector<AgentToolSpec> toolSpecs() const override {
        ++specRequests;
        std::vector<AgentToolSpec> offered;
        for (const auto& tool : tools) offered.push_back({tool, label + " " + tool, json::object()});
        return offered;
    }
    // The label goes into the answer, so "shared" taken by A reads "A:shared". The call's id is
    // handed back unchanged because the test matches answers to calls by it.
    platform::Task<AgentToolResult> execute(AgentToolCall call) override {
        calls.push_back(call.name);
        co_return AgentToolResult{call.id, label + ":" + call.name, false};
    }
    std::string label;
    std::vector<std::string> tools;
    std::vector<std::string> calls;
    mutable int specRequests = 0;
};

class CompositeToolExecutorTest : public test::MainSchedulerTest {};

}  // namespace

TEST_F(CompositeToolExecutorTest, ListsEachExecutorsToolsInOrderAndRoutesToTheFirstThatOffersOne) {
    auto workspace = std::make_shared<LabelledExecutor>("A", std::vector<std::string>{"list_topics", "shared"});
    auto page = std::make_shared<LabelledExecutor>("B", std::vector<std::string>{"shared", "page_click"});
    // The null entry has to be skipped both when listing and when routing.
    CompositeToolExecutor composite({workspace, nullptr, page});

    std::vector<std::string> names;
    for (const auto& tool : composite.toolSpecs()) names.push_back(tool.name);
    EXPECT_EQ(names, (std::vector<std::string>{"list_topics", "shared", "shared", "page_click"}));

    for (const auto& [tool, answer] : std::vector<std::pair<std::string, std::string>>{
             {"shared", "A:shared"}, {"page_click", "B:page_click"}, {"list_topics", "A:list_topics"}}) {
        const auto result = test::awaitTask(scheduler, composite.execute({"call-" + tool, tool, json::object()}));
        ASSERT_TRUE(result.value) << tool;
        EXPECT_EQ(result.value->toolCallId, "call-" + tool);
        EXPECT_EQ(result.value->content, answer);
        EXPECT_FALSE(result.value->isError);
    }
    // B offers "shared" too, so its own record is what proves that the call did not reach it as
    // well.
    EXPECT_EQ(page->calls, std::vector<std::string>{"page_click"});

    // Names match by exact case, and a miss is an error result carrying the call's id, not an
    // exception.
    const auto unknown = test::awaitTask(scheduler, composite.execute({"x1", "Shared", json::object()}));
    ASSERT_TRUE(unknown.value);
    EXPECT_EQ(unknown.value->toolCallId, "x1");
    EXPECT_EQ(unknown.value->content, "Unknown tool: Shared");
    EXPECT_TRUE(unknown.value->isError);

    // The lists are asked afresh: a tool an executor comes to offer is routed at once.
    page->tools.push_back("page_back");
    const auto later = test::awaitTask(scheduler, composite.execute({"x2", "page_back", json::object()}));
    ASSERT_TRUE(later.value);
    EXPECT_EQ(later.value->content, "B:page_back");
}
