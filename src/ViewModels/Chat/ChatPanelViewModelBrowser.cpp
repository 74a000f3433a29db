// The chat panel's model over the window's view model: the agent runtime's backend,
// runs and conversation store, the map and page on show for the context line, and the
// shared permission and Organise coordinators.

#include "ViewModels/Chat/ChatPanelViewModel.h"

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

/// "map "Research" · viewing "Docs"", as much of it as is known.
std::string contextLine(const BrowserViewModel& browser) {
    std::vector<std::string> parts;
    if (auto name = mapName(browser.mindmapContents())) parts.push_back("map \"" + *name + "\"");
    const auto& title = browser.activeLiveTitle.get();
    if (title && !title->empty())
        parts.push_back("viewing \"" + *title + "\"");
    else if (const auto& url = browser.activeLiveURL.get())
        parts.push_back("viewing " + url->absoluteString());
    if (parts.empty()) return "no page open";
    std::string line;
    for (const auto& part : parts) line += (line.empty() ? "" : " · ") + part;
    return line;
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
    env.session.contextLine = [&browser] { return contextLine(browser); };
    env.session.loadTranscript = [store = env.store](Uuid conversationId) { return store->loadTranscript(conversationId); };
    env.prompts = &MCPPermissionPromptCoordinator::shared();
    env.organise = &browser.organise().coordinator();
    env.scopes = &browser.organise().scopes();
    env.panelVisible = SettingsManager::shared().agentChatPanelVisible.get();
    return env;
}

}  // namespace ombrel::chat
