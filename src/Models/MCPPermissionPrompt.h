#pragma once

#include "Platform/Uuid.h"
#include "Models/MCPSessionKind.h"

#include <optional>
#include <string>

namespace ombrel {

/// One question the user is asked: may this client run this tool.
struct MCPPermissionPrompt {
    Uuid id = Uuid::random();
    /// The name the client declared (shown to the user, never trusted).
    std::string client;
    std::string toolName;
    /// Who asks: the in-app agent's prompts go to the chat, all others to the card.
    MCPSessionKind sessionKind = MCPSessionKind::external;
    /// The call's arguments in one line.
    std::string argSummary;
    /// What the call touches, in one line ("the topic 'Rust'").
    std::optional<std::string> humanReadableTarget;
    std::optional<Uuid> conversationId;
    /// The session that asks, when known: its quiet time-out and its disconnection
    /// end the prompt.
    std::optional<Uuid> sessionId;
};

}  // namespace ombrel
