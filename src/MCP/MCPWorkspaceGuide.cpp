#include "MCP/MCPProtocolHandlers.h"

namespace ombrel {

const std::string& MCPProtocolHandlers::workspaceGuide() {
    static const std::string guide = R"GUIDE(# Ombrel — the user's mindmap browser
)GUIDE";
    return guide;
}

}  // namespace ombrel
