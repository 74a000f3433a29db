#pragma once

// What the chat tells the user when the agent's provider fails or refuses a turn for a
// while: the failure in words ("The AI provider had an error."), and the wait before it
// is asked again ("The AI provider is busy; trying again in 20 s…"). Pure functions.

#include "Services/Agent/AgentTypes.h"

#include <exception>
#include <string>

namespace ombrel::agent_failure_text {

/// The words a failed run shows for the error it ended with.
std::string of(const std::exception_ptr& failure);
/// The words shown while a refused turn waits to be asked for again.
std::string retrying(const AgentRetry& retry);
/// "20 s", "1 min", "2 min 30 s": a wait as the chat writes it (whole seconds, rounded up).
std::string wait(double seconds);

}  // namespace ombrel::agent_failure_text
