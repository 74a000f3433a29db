// The map the MCP server's tools read and change, handed in by the window's view model.

#include "App/AppDelegate.h"

#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/MCP/MCPGraphAdapter.h"
#include "ViewModels/MCP/MCPGraphEditor.h"

namespace ombrel::app {

void AppDelegate::installMCPGraph(BrowserViewModel& viewModel) {
    // The registries' tools look here at each call: a server that started before the
    // view model existed serves the map from now on, its registry untouched.
    const auto& adapter = viewModel.mcpGraph();
    *mcpGraphProvider = adapter;
    *mcpGraphMutator = viewModel.mcpEditor();
    mcpNameResolver = MCPGraphAdapter::nameResolver(adapter);
}

}  // namespace ombrel::app
