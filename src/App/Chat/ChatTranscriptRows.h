#pragma once

// The rows a stored conversation is drawn as when it is opened again. A pure function,
// bound to no thread.

#include "App/Chat/ChatRows.h"
#include "Services/Agent/AgentTypes.h"

#include <vector>

namespace ombrel::chat::rows {

/// The rows a stored transcript is drawn as: user, assistant (a reply the user cut short
/// marked stopped) and tool rows, and the error a failed exchange showed (its request
/// offered again when it is the conversation's last word).
std::vector<ChatRow> fromTranscript(const AgentTranscript& transcript);

}  // namespace ombrel::chat::rows
