#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace ombrel {

class GraphContents;

/// The words a permission prompt names a tool call's target with: the topic, page or
/// map its ids stand for, looked up across every map (live records only), e.g.
/// "\"Rust\" into \"Systems\"" for a merge or "move \"Title\" in topic \"Rust\" to
/// \"Go\"". Names and titles are written flattened (`AIText::untrustedTitle`). None
/// for a call without parameters and for tools that name nothing. No state.
namespace mcp_prompt_target {

std::optional<std::string> name(const GraphContents& graph, const std::string& tool,
                                const std::optional<nlohmann::json>& params);

}  // namespace mcp_prompt_target

}  // namespace ombrel
