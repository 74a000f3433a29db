#pragma once

#include "Models/RawValueEnum.h"

namespace ombrel {

/// When the MCP server asks the user before a tool runs.
enum class MCPPromptThreshold { never, destructive, all };

inline constexpr RawValueTable<MCPPromptThreshold, 3> kMCPPromptThresholds{{{
    {MCPPromptThreshold::never, "never"},
    {MCPPromptThreshold::destructive, "destructive"},
    {MCPPromptThreshold::all, "all"},
}}};

inline constexpr std::string_view mcpPromptThresholdRaw(MCPPromptThreshold v) { return kMCPPromptThresholds.raw(v); }
inline constexpr std::optional<MCPPromptThreshold> mcpPromptThresholdFromRaw(std::string_view raw) {
    return kMCPPromptThresholds.fromRaw(raw);
}

}  // namespace ombrel
