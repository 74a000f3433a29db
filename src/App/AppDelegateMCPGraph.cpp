// The map the MCP server's tools read, handed in by the window's view model.

#include "App/AppDelegate.h"

#include "ViewModels/MCP/MCPGraphAdapter.h"

namespace ombrel::app {

void AppDelegate::installMCPGraph(const std::shared_ptr<MCPGraphAdapter>& adapter) {
    // The registries' read tools look here at each call: a server that started before
    // the view model existed serves the map from now on, its registry untouched.
    *mcpGraphProvider = adapter;
    mcpNameResolver = MCPGraphAdapter::nameResolver(adapter);
}

}  // namespace ombrel::app
