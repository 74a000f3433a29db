// The agent's part of the view model: its backend from the settings, its tools over
// the map the MCP tools read, and its conversations stored through the map's store.

#include "ViewModels/BrowserViewModel.h"

#include "Database/DatabaseManager.h"
#include "MCP/Agent/WorkspaceToolExecutor.h"
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "MCP/Permission/PromptSubmitConfirmer.h"
#include "MCP/Tools/MCPReadTools.h"
#include "MCP/Tools/MCPWriteTools.h"
#include "Models/MindmapGraph.h"
#include "Models/SettingsManager.h"
#include "Services/AI/ModelResolver.h"
#include "Services/Agent/CompositeToolExecutor.h"
#include "Services/Agent/PageToolExecutor.h"
#include "ViewModels/Agent/AgentRuntime.h"
#include "ViewModels/Agent/PageToolTargetAdapter.h"
#include "ViewModels/MCP/MCPGraphAdapter.h"
#include "ViewModels/MCP/MCPGraphEditor.h"

namespace ombrel {

void BrowserViewModel::setupAgent() {
    AgentRuntime::Host host;
    host.currentAIBackend = [this] { return aiBackendSelector_->current(); };
    host.choice = [] { return SettingsManager::shared().aiBackend.get(); };
    host.anthropicKey = [] { return SettingsManager::shared().effectiveAnthropicAPIKey(); };
    host.endpoints = [this] {
        return environment_.aiBackends.endpoints ? environment_.aiBackends.endpoints() : AIEndpoints::current();
    };
    host.httpClient = environment_.aiBackends.httpClient;
    host.resolver = &ModelResolver::shared();
    // The tools outside agents reach through the MCP server, over the same map.
    host.registerTools = [graph = std::weak_ptr<MCPGraphProvider>(mcpGraph_),
                          editor = std::weak_ptr<MCPGraphMutator>(mcpEditor_)](MCPToolRegistry& registry) {
        MCPReadTools::registerIn(registry, graph);
        MCPWriteTools::registerIn(registry, editor);
    };
    host.nameResolver = MCPGraphAdapter::nameResolver(mcpGraph_);
    host.currentMapId = [this] { return mindmap_ ? mindmap_->currentMapId.get() : std::int64_t(1); };
    // The conversations' rows are written and read on the map store's thread.
    AgentConversationStore::Queue queue;
    if (mindmap_)
        queue = [graph = mindmap_.get()](std::function<void()> job) { graph->persistence().runInBackground(std::move(job)); };
    host.store = std::make_shared<AgentConversationStore>(mindmap_ ? &db::DatabaseManager::shared() : nullptr,
                                                          std::move(queue));
    agent_ = std::make_unique<AgentRuntime>(std::move(host));
    // After the workspace tools, the page on screen's: a click that would submit asks the
    // user through the same prompts as the agent's other actions.
    pageToolTarget_ = std::make_shared<PageToolTargetAdapter>(PageToolTargetAdapter::Parts{
        *registry_, [this] { return mindmapContents(); }, isLoadingPage, probeWebView, *historyNavigator_, *loader_});
    agent_->setToolComposer([target = std::weak_ptr<PageToolTarget>(pageToolTarget_)](
                                std::shared_ptr<WorkspaceToolExecutor> workspace,
                                std::optional<Uuid> conversationId) -> std::shared_ptr<AgentToolExecutor> {
        auto pages = std::make_shared<PageToolExecutor>(
            target,
            std::make_shared<PromptSubmitConfirmer>(MCPPermissionPromptCoordinator::shared(),
                                                    SubmitAnswerStore::shared()),
            conversationId);
        std::vector<std::shared_ptr<AgentToolExecutor>> executors;
        executors.push_back(std::move(workspace));
        executors.push_back(std::move(pages));
        return std::make_shared<CompositeToolExecutor>(std::move(executors));
    });
    agentDebugRequests_ = agent_->observeDebugRequests();
}

}  // namespace ombrel
