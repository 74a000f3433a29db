/*
 * Builds the text of a permission card from a prompt and maps the card's buttons to decisions.
 * Both cards start from the same common text; the outside agent's card then adds the caller's
 * name, while the chat's card names the application and may swap in a submit question. Answers
 * travel back with the prompt's id, not with the prompt.
 */
#include "App/MCP/PermissionCardText.h"

#include "App/BrowserWindowModel.h"
#include "App/MCP/MCPPermissionPromptText.h"
#include "Models/MCPPermissionDecision.h"
#include "Models/MCPPermissionPrompt.h"

namespace ombrel::app::permission_card {

namespace {

/// What both cards show alike: the prompt's id, its target, its tool and arguments.
PermissionCardText commonCardText(const MCPPermissionPrompt& prompt) {
    PermissionCardText text;
    text.promptId = prompt.id;
    text.action = MCPPermissionPromptText::humanReadableAction(prompt.toolName);
    text.target = prompt.humanReadableTarget;
    text.tool = "Tool: " + prompt.toolName;
    // A call without arguments can arrive as "" or as "{}"; both leave the field at none, so the
    // card has no empty line.
    if (!prompt.argSummary.empty() && prompt.argSummary != "{}") text.arguments = prompt.argSummary;
    return text;
}

}  // namespace

PermissionCardText outsideAgent(const MCPPermissionPrompt& prompt) {
    auto text = commonCardText(prompt);
    // The session kind goes along so that an outside client using the in-app agent's name is
    // marked as outside.
    text.header = MCPPermissionPromptText::displayName(prompt.client, prompt.sessionKind) + " wants to";
    return text;
}

PermissionCardText inChat(const MCPPermissionPrompt& prompt) {
    auto text = commonCardText(prompt);
    text.header = "Ombrel wants to";
    // For a submit-like action the target already is the question, so it moves up to the action
    // line and the explanation takes its place. Without a target the general sentence from the
    // common text stays.
    if (MCPPermissionPromptText::isSubmitAction(prompt.toolName) && prompt.humanReadableTarget) {
        text.action = *prompt.humanReadableTarget;
        text.target = MCPPermissionPromptText::submitExplanation();
    }
    return text;
}

MCPPermissionDecision decision(PermissionAnswer answer) {
    switch (answer) {
        case PermissionAnswer::allowOnce: return MCPPermissionDecision::once;
        case PermissionAnswer::alwaysAllow: return MCPPermissionDecision::alwaysAllow;
        case PermissionAnswer::alwaysDeny: return MCPPermissionDecision::alwaysDeny;
        // Leaves the switch to share the return below, so a value outside the enum also refuses
        // this one call.
        case PermissionAnswer::denyOnce: break;
    }
    return MCPPermissionDecision::denyOnce;
}

std::optional<PermissionCardText> chosenOutsideAgent(const BrowserWindowModel& window) {
    const auto prompt = window.chosenMCPPrompt();
    if (!prompt) return std::nullopt;
    return outsideAgent(*prompt);
}

void answerOutsideAgent(BrowserWindowModel& window, const Uuid& promptId, PermissionAnswer answer) {
    window.resolveMCPPromptAction(promptId, decision(answer));
}

}  // namespace ombrel::app::permission_card
