// The chat panel's model over the window's view model: the agent runtime's backend,
// runs and conversation store, the map and page on show for the context line, and the
// shared permission and Organise coordinators.

#include "App/Chat/ChatPanelViewModel.h"

#include "App/Chat/ChatPanelEnvironment.h"
#include "MCP/Agent/ChatSystemPrompt.h"
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "Models/GraphContents.h"
#include "Models/SettingsManager.h"
#include "Services/AI/ModelResolver.h"
#include "ViewModels/Agent/AgentRuntime.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/Organise/OrganiseFlow.h"

namespace ombrel::chat {

namespace {

std::optional<std::string> mapName(const GraphContents* graph) {
    if (!graph) return std::nullopt;
    for (const auto& map : graph->maps.get())
        if (map.id == graph->currentMapId.get()) return map.name;
    return std::nullopt;
}

}  // namespace

ChatPanelViewModel::Environment ChatPanelViewModel::environmentFor(BrowserViewModel& browser) {
    Environment env;
    auto& agent = browser.agent();
    // The store lives as long as the view model, which outlives the window's panel.
    env.store = std::shared_ptr<AgentConversationStore>(std::shared_ptr<void>(), &agent.conversations());
    env.currentMapId = [&browser] {
        const auto* graph = browser.mindmapContents();
        return graph ? graph->currentMapId.get() : std::int64_t(1);
    };
    env.currentMapName = [&browser] { return mapName(browser.mindmapContents()); };
    env.session.makeBackend = [&agent] { return agent.makeAgentBackend(); };
    env.session.run = [&agent](std::shared_ptr<AgentBackend> backend, Uuid conversationId, std::string message,
                               std::function<void(const AgentLoop::Event&)> onEvent, platform::CancellationToken cancel) {
        return agent.runConversation(std::move(backend), conversationId, std::move(message),
                                     chat_system_prompt::text(ModelResolver::shared()), std::move(onEvent),
                                     std::move(cancel));
    };
    env.session.contextLine = [&browser] {
        return rows::contextLine(mapName(browser.mindmapContents()), browser.activeLiveTitle.get(),
                                 browser.activeLiveURL.get());
    };
    env.session.loadTranscript = [store = env.store](Uuid conversationId) { return store->loadTranscript(conversationId); };
    env.session.keep = [store = env.store](Uuid conversationId, AgentTranscriptItem item) {
        store->append(std::move(item), conversationId);
    };
    env.prompts = &MCPPermissionPromptCoordinator::shared();
    env.organise = &browser.organise().coordinator();
    env.scopes = &browser.organise().scopes();
    env.panelVisible = SettingsManager::shared().agentChatPanelVisible.get();
    return env;
}

}  // namespace ombrel::chat
