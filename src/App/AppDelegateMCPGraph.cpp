// The map the MCP server's tools read, handed in by the window's view model.

#include "App/AppDelegate.h"

#include "MCP/Tools/MCPReadTools.h"
#include "ViewModels/MCP/MCPGraphAdapter.h"

namespace ombrel::app {

void AppDelegate::installMCPGraph(const std::shared_ptr<MCPGraphAdapter>& adapter) {
    mcpGraphProvider = adapter;
    mcpNameResolver = MCPGraphAdapter::nameResolver(adapter);
    // A server that started (or began starting) before the view model existed gets the
    // tools bound to it now; a later start binds them as it builds its registry.
    for (const auto* server : {mcpServer.get(), mcpPendingServer_.get()})
        if (server) MCPReadTools::registerIn(*server->registry(), mcpGraphProvider);
}

}  // namespace ombrel::app
