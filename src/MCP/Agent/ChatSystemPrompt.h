#pragma once

// The system text of every run of the chat agent: who it is (and, only when asked, the
// model behind it, read afresh each time), the workspace guide the MCP server gives
// outside agents, what Ombrel can and cannot do here, and the chat's own rules.

#include <string>

namespace ombrel {

class ModelResolver;

namespace chat_system_prompt {

/// The whole prompt, with the agent's model as `resolver` resolves it now.
std::string text(const ModelResolver& resolver);
/// What the agent knows of the program (built once).
const std::string& productKnowledge();
/// The chat's own rules, from "Additional rules for this chat:" on.
const std::string& chatRules();

}  // namespace chat_system_prompt
}  // namespace ombrel
