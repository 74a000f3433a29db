#pragma once

#include "Platform/RawValueEnum.h"

namespace ombrel {

/// When the MCP server asks the user before a tool runs.
enum class MCPPromptThreshold { never, destructive, all };

inline constexpr auto kMCPPromptThresholds = rawValuesInOrder<MCPPromptThreshold>("never", "destructive", "all");

inline constexpr RawValueOf<kMCPPromptThresholds> mcpPromptThresholdRaw{};
inline constexpr CaseFromRaw<kMCPPromptThresholds> mcpPromptThresholdFromRaw{};

}  // namespace ombrel
