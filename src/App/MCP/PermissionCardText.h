#pragma once

#include "Platform/Uuid.h"

#include <optional>
#include <string>

namespace ombrel {
struct MCPPermissionPrompt;
enum class MCPPermissionDecision;
}  // namespace ombrel

namespace ombrel::app {

class BrowserWindowModel;

/// The answers a permission card offers: its three buttons, and Escape on the outside
/// agents' card (it refuses this call only).
enum class PermissionAnswer { allowOnce, alwaysAllow, alwaysDeny, denyOnce };

/// What a permission card shows of one prompt, and the prompt its answers go to.
struct PermissionCardText {
    Uuid promptId;
    /// Who asks: "Claude Desktop wants to" (the chat's card names the application itself).
    std::string header;
    /// What the tool will do ("Delete a topic"), or a submit-like action's own question.
    std::string action;
    /// The line under it: what the call touches, or what a submit-like action may do.
    std::optional<std::string> target;
    /// "Tool: " and the tool's name.
    std::string tool;
    /// The call's arguments in one line; none when it has none.
    std::optional<std::string> arguments;
    bool operator==(const PermissionCardText&) const = default;
};

namespace permission_card {

/// The card of an outside agent's prompt, over the window.
PermissionCardText outsideAgent(const MCPPermissionPrompt& prompt);
/// The card of the in-app agent's prompt, inside its conversation: a submit-like action
/// of the page tools asks its own question (what is clicked, where).
PermissionCardText inChat(const MCPPermissionPrompt& prompt);
/// The decision an answer gives the waiting call.
MCPPermissionDecision decision(PermissionAnswer answer);

/// The outside agent's prompt the window chooses to show now, as its card shows it.
std::optional<PermissionCardText> chosenOutsideAgent(const BrowserWindowModel& window);
/// Answers the window's prompt with this id.
void answerOutsideAgent(BrowserWindowModel& window, const Uuid& promptId, PermissionAnswer answer);

}  // namespace permission_card

}  // namespace ombrel::app
