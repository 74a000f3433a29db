/*
 * Checks the wording of the permission card in its two forms, the one for outside agents and the
 * one shown in the chat, and the mapping from a card's answer to the decision passed on. Prompts
 * are built by hand and given straight to the text functions, so no coordinator or window takes
 * part. The cases cover both tools with a sentence of their own and tools that fall back on their
 * raw name.
 */
#include "App/MCP/PermissionCardText.h"

#include "MCP/MCPSession.h"
#include "Models/MCPPermissionDecision.h"
#include "Models/MCPPermissionPrompt.h"

#include <gtest/gtest.h>

using namespace ombrel;
using app::PermissionCardText;

namespace {

// Builds a prompt that counts as external unless told otherwise. The id is left as construction
// made it, so expectations have to read it from the prompt.
MCPPermissionPrompt promptOf(std::string client, std::string tool, std::optional<std::string> target,
                             std::string arguments, MCPSessionKind kind = MCPSessionKind::external) {
    MCPPermissionPrompt prompt;
    prompt.client = std::move(client);
    prompt.toolName = std::move(tool);
    prompt.humanReadableTarget = std::move(target);
    prompt.argSummary = std::move(arguments);
    prompt.sessionKind = kind;
    return prompt;
}

}  // namespace

// The outside agents' card names the client as it is shown (an outside client that
// takes the application agent's name is marked outside), says what the tool does and
// on what, and leaves out arguments that say nothing.
TEST(PermissionCardText, TheOutsideAgentsCardNamesTheClientTheActionAndItsArguments) {
    const std::string agent = MCPSession::kApplicationAgentClient;
    struct Case {
        MCPPermissionPrompt prompt;
        std::string header, action;
        std::optional<std::string> target, arguments;
    };
    // Known clients get a display name, as "cursor" becomes "Cursor", while "my-tool" stays as
    // written. Both "{}" and an empty string give no arguments line, but "{a=1}" is kept. The last
    // case uses the application agent's name with the external kind, which is what brings in the
    // outside marking.
    const Case cases[] = {
        {promptOf("cursor", "delete_topic", "the topic \u201cKites\u201d", "{branchId=B-1}"), "Cursor wants to",
         "Delete a topic", "the topic \u201cKites\u201d", "{branchId=B-1}"},
        {promptOf("zed", "pin_page", std::nullopt, "{}"), "Zed wants to", "Run tool: pin_page", std::nullopt,
         std::nullopt},
        {promptOf("my-tool", "rename_topic", std::nullopt, ""), "my-tool wants to", "Rename a topic", std::nullopt,
         std::nullopt},
        {promptOf(agent, "merge_topics", std::nullopt, "{a=1}"), agent + " (an outside agent) wants to",
         "Merge two topics together", std::nullopt, "{a=1}"},
    };
    for (const auto& c : cases) {
        const auto text = app::permission_card::outsideAgent(c.prompt);
        // The whole card is compared at once, so a wrong field fails the case. The outer
        // parentheses keep the commas inside the braces from splitting the macro's arguments.
        EXPECT_EQ(text, (PermissionCardText{c.prompt.id, c.header, c.action, c.target, "Tool: " + c.prompt.toolName,
                                            c.arguments}))
            << c.prompt.client << " " << c.prompt.toolName;
    }
}

// The chat's card speaks for the application; a submit-like page action asks its own
// question and says what it may do, one without a question falls back on the tool's
// sentence.
TEST(PermissionCardText, TheChatsCardAsksASubmitLikeActionsOwnQuestion) {
    const std::string agent = MCPSession::kApplicationAgentClient;
    const auto kind = MCPSessionKind::applicationAgent;
    // For this tool the target holds a complete question. The card moves it into the action line
    // and puts the warning where the target would stand.
    const auto click = promptOf(agent, "page_click", "Click \u201cPlace order\u201d on shop.test?", "{}", kind);
    auto text = app::permission_card::inChat(click);
    EXPECT_EQ(text.promptId, click.id);
    EXPECT_EQ(text.header, "Ombrel wants to");
    EXPECT_EQ(text.action, "Click \u201cPlace order\u201d on shop.test?");
    EXPECT_EQ(text.target, "This may submit a form or make a purchase.");

    // With no target there is no question to ask, so the action names the tool and the target line
    // stays empty, without the warning.
    text = app::permission_card::inChat(promptOf(agent, "page_type", std::nullopt, "{}", kind));
    EXPECT_EQ(text.action, "Run tool: page_type");
    EXPECT_EQ(text.target, std::nullopt);

    // An ordinary tool keeps the usual split, its own sentence as the action and the target
    // unchanged.
    text = app::permission_card::inChat(promptOf(agent, "create_topic", "the topic \u201cRust\u201d", "{}", kind));
    EXPECT_EQ(text.action, "Create a new topic in your mindmap");
    EXPECT_EQ(text.target, "the topic \u201cRust\u201d");
}

// The two enums are paired by name here, so a swapped pair, such as a single denial turned into a
// lasting one, fails.
TEST(PermissionCardText, EachAnswerGivesItsOwnDecision) {
    using app::PermissionAnswer;
    EXPECT_EQ(app::permission_card::decision(PermissionAnswer::allowOnce), MCPPermissionDecision::once);
    EXPECT_EQ(app::permission_card::decision(PermissionAnswer::alwaysAllow), MCPPermissionDecision::alwaysAllow);
    EXPECT_EQ(app::permission_card::decision(PermissionAnswer::alwaysDeny), MCPPermissionDecision::alwaysDeny);
    EXPECT_EQ(app::permission_card::decision(PermissionAnswer::denyOnce), MCPPermissionDecision::denyOnce);
}
