/*
 * Starts the server through the application delegate, leaves one prompt waiting in the
 * process-wide coordinator, then stops the server and checks that the prompt was removed and
 * answered.
 */
#include "App/AppDelegateTestSupport.h"
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

class MCPServerStopEndsPrompts : public test::AppDelegateTest {};

}  // namespace

// Stopping the server refuses, once, the prompts its clients left waiting: the card
// goes, and their calls end.
TEST_F(MCPServerStopEndsPrompts, StoppingTheServerAnswersItsPromptsDenyOnce) {
    launch();
    // Port 0 asks the system for a free port, so a busy fixed port cannot fail the test.
    delegate->mcpPortCandidates = {0};
    settings->mcpServerEnabled = true;
    delegate->startMCPServerIfEnabled();
    // Starting finishes through work posted to the scheduler, so the server is checked only after
    // that work has run.
    ASSERT_TRUE(scheduler.waitForPosted());
    scheduler.runUntilIdle();
    ASSERT_TRUE(delegate->mcpServer);

    auto& coordinator = MCPPermissionPromptCoordinator::shared();
    std::vector<MCPPermissionDecision> answers;
    MCPPermissionPromptCoordinator::Prompt prompt;
    prompt.client = "cursor";
    prompt.toolName = "delete_topic";
    coordinator.enqueue(prompt, [&](MCPPermissionDecision d) { answers.push_back(d); });

    delegate->stopMCPServer();
    EXPECT_TRUE(coordinator.pendingPrompts().empty());
    EXPECT_EQ(answers, std::vector<MCPPermissionDecision>{MCPPermissionDecision::denyOnce});
}
