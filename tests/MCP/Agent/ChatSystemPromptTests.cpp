// The chat agent's system text: who it is and the model it names (read afresh each
// time), the workspace guide, what the program does and does not do on Linux, the rules.

#include "MCP/Agent/ChatSystemPrompt.h"

#include "MCP/MCPProtocolHandlers.h"
#include "Platform/DefaultsStore.h"
#include "Services/AI/ModelResolution.h"
#include "Services/AI/ModelResolver.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

TEST(ChatSystemPrompt, NamesTheAgentsModelAsItIsNowAndCarriesTheGuideTheFactsAndTheRules) {
    TempDir dir;
    platform::DefaultsStore defaults{dir / "defaults.json"};
    ModelResolver resolver(defaults);
    const auto role = ModelRoles::claudeAgentLoop();
    const auto before = chat_system_prompt::text(resolver);
    EXPECT_EQ(before.rfind("You are Ombrel", 0), 0u);
    EXPECT_NE(before.find("Claude, model \"" + role.candidates.front() +
                          "\". You act on their workspace exclusively through the provided tools.\n\n"),
              std::string::npos);
    EXPECT_NE(before.find(MCPProtocolHandlers::workspaceGuide()), std::string::npos);
    const auto& knowledge = chat_system_prompt::productKnowledge();
    EXPECT_NE(before.find(knowledge + "\n\nAdditional rules for this chat:\n1. "), std::string::npos);
    for (const char* label : {"What it is:", "Structure (the mental model):", "Two views of a topic's pages:",
                              "Getting around:", "Pins & the trough:", "Features:", "Be honest about limits:"})
        EXPECT_NE(knowledge.find(label), std::string::npos) << label;
    // This program's keys and platform: Ctrl, Linux, what the README says it does not do.
    EXPECT_NE(knowledge.find("Ctrl+/"), std::string::npos);
    EXPECT_NE(knowledge.find("Ctrl+Space"), std::string::npos);
    EXPECT_NE(knowledge.find("Be honest about limits: Ombrel runs on Linux"), std::string::npos);
    for (const char* absent : {"Command", "macOS", "App Store", "Apple Intelligence"})
        EXPECT_EQ(before.find(absent), std::string::npos) << absent;
    for (const char* limit : {"does not update itself", "GeoClue", "cannot import from Safari", "F11"})
        EXPECT_NE(knowledge.find(limit), std::string::npos) << limit;
    for (const char* rule : {"Web research:\n7. ", "Acting on the live page:\n11. ", "15. Never ask the user for a password"})
        EXPECT_NE(chat_system_prompt::chatRules().find(rule), std::string::npos) << rule;
    // A substitute chosen since is named by the next run.
    resolver.recordSubstitute(role, "claude-substitute-1");
    EXPECT_NE(chat_system_prompt::text(resolver).find("model \"" + resolver.effectiveModel(role) + "\""),
              std::string::npos);
    EXPECT_EQ(&chat_system_prompt::productKnowledge(), &knowledge);
}

}  // namespace
}  // namespace ombrel::test
