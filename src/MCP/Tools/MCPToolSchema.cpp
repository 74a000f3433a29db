#include "MCP/Tools/MCPToolSchema.h"

#include <nlohmann/json.hpp>

namespace ombrel::mcp_tools {

nlohmann::json property(const char* type, const char* description) {
    return {{"type", type}, {"description", description}};
}

nlohmann::json objectSchema(nlohmann::json properties, std::vector<std::string> required) {
    return {{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}};
}

}  // namespace ombrel::mcp_tools
