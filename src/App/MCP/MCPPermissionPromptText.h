#pragma once

#include <string>

namespace ombrel {
enum class MCPSessionKind;
}

namespace ombrel::MCPPermissionPromptText {

/// The sentence a permission prompt says the tool will do ("Delete a topic"); a tool
/// without a sentence of its own reads "Run tool: " and its name. Used by the
/// permission card and by the chat's approval card.
std::string humanReadableAction(const std::string& tool);

/// Whether a prompt asks about a submit-like action of the page tools (a click on a
/// submit-like element, typing with Enter): its target then holds the question itself.
bool isSubmitAction(const std::string& tool);
/// What a card explains under the question of a submit-like action.
std::string submitExplanation();

/// The name a client is shown by ("Claude Desktop" for "claude-desktop"); a name
/// without a row of its own is shown as the client sent it, in one line.
std::string displayName(const std::string& client);
/// The same for a prompt's caller: an outside client that takes the in-app agent's
/// name is shown as outside, so that its prompt cannot pass for the application's own.
std::string displayName(const std::string& client, MCPSessionKind kind);

}  // namespace ombrel::MCPPermissionPromptText
