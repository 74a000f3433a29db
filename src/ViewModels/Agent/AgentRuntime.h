#pragma once

#include "MCP/MCPToolRegistry.h"
#include "Models/AIBackendChoice.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Task.h"
#include "Platform/Uuid.h"
#include "Models/AIEndpoints.h"
#include "Services/Agent/AgentConversationStore.h"
#include "Services/Agent/AgentLoop.h"

#include <sigc++/sigc++.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

class AIBackend;
class ModelResolver;
class WorkspaceToolExecutor;

namespace platform {
class HttpClient;
}

namespace notifications {
/// Posted by a developer (no menu posts it) to run the agent once on a fixed request,
/// with what happens written to the log.
inline constexpr const char* runAgentDebugTask = "ombrelRunAgentDebugTask";
}  // namespace notifications

/// The agent's part of the browser (`vm.agent()`): whether the agent chat can be offered,
/// the model backend (Anthropic, streaming) and a conversation's tools (every tool of an
/// MCP registry of its own, under the in-app agent's session, through the grants and
/// prompts the MCP server uses), the conversation store, a run of one request in a
/// stored conversation (every item kept as it completes) and the developer's debug run.
/// Main thread only.
class AgentRuntime {
public:
    struct Host {
        /// The AI backend chosen in settings, if one could be built.
        std::function<std::shared_ptr<AIBackend>()> currentAIBackend;
        /// The backend the settings choose, and the Anthropic key in effect.
        std::function<AIBackendChoice()> choice;
        std::function<std::string()> anthropicKey;
        /// Where the backends talk to and through what.
        std::function<AIEndpoints()> endpoints;
        platform::HttpClient* httpClient = nullptr;
        ModelResolver* resolver = nullptr;
        /// Fills a new registry with the tools the map's agents reach (the MCP server's).
        std::function<void(MCPToolRegistry&)> registerTools;
        /// Names what a prompted tool would act on.
        MCPToolRegistry::NameResolver nameResolver;
        std::function<std::int64_t()> currentMapId;
        /// The conversation store over the program's database and its queue.
        std::shared_ptr<AgentConversationStore> store;
    };

    /// Joins a conversation's workspace tools with others offered after them (the page
    /// tools); none: the workspace tools alone.
    using ToolComposer = std::function<std::shared_ptr<AgentToolExecutor>(
        std::shared_ptr<WorkspaceToolExecutor> workspace, std::optional<Uuid> conversationId)>;

    /// What the debug run came to.
    struct DebugRunReport {
        std::optional<Uuid> conversationId;
        std::optional<AgentLoop::RunResult> result;
        std::string failure;
        /// The tools the run's session recorded in its audit, in order.
        std::vector<std::string> auditedTools;
    };

    static constexpr const char* kDebugSystemPrompt =
        "You are Ombrel, an AI assistant embedded in the user's mindmap web browser. The user's research lives in "
        "topics containing pages. You act on the workspace exclusively through the provided tools. Look before you "
        "act: search or list before creating. Keep names concise. When done, summarize what you did in one or two "
        "sentences.";
    static constexpr const char* kDebugUserMessage =
        "Create a new topic called \"Agent Test\" and add two relevant pages from my existing research to it — search "
        "my pages, pick two interesting ones, and add them by URL.";

    explicit AgentRuntime(Host host);
    AgentRuntime(const AgentRuntime&) = delete;
    AgentRuntime& operator=(const AgentRuntime&) = delete;

    bool isAgentChatAvailable() const;
    /// None unless the settings choose Claude and an Anthropic key is in effect.
    std::shared_ptr<AgentBackend> makeAgentBackend() const;
    /// A new registry, grant store and session each call.
    std::shared_ptr<WorkspaceToolExecutor> makeWorkspaceToolExecutor(std::optional<Uuid> conversationId) const;
    /// The tools a run of the conversation offers.
    std::shared_ptr<AgentToolExecutor> makeToolExecutor(std::optional<Uuid> conversationId) const;
    void setToolComposer(ToolComposer composer) { composer_ = std::move(composer); }

    AgentConversationStore& conversations() { return *host_.store; }

    /// Runs one request in a stored conversation: its stored transcript is the prior
    /// one, the user's text is stored first and every turn and tool result as it
    /// completes, so a run that fails or is stopped keeps what it did.
    platform::Task<AgentLoop::RunResult> runConversation(std::shared_ptr<AgentBackend> backend, Uuid conversationId,
                                                         std::string userMessage, std::string systemPrompt,
                                                         std::function<void(const AgentLoop::Event&)> onEvent,
                                                         platform::CancellationToken cancel = {});

    /// The developer's run: the fixed request in a new conversation of the map on show,
    /// every event written to the log. Told through `debugRunFinished`.
    void runAgentDebugTask();
    sigc::signal<void(const DebugRunReport&)>& debugRunFinished() { return debugRunFinished_; }

    /// Runs the debug task at each `notifications::runAgentDebugTask` while the token lives.
    [[nodiscard]] platform::ObserverToken observeDebugRequests();

private:
    platform::Task<AgentLoop::RunResult> runWithTools(std::shared_ptr<AgentBackend> backend,
                                                      std::shared_ptr<AgentToolExecutor> tools, Uuid conversationId,
                                                      std::string userMessage, std::string systemPrompt,
                                                      std::function<void(const AgentLoop::Event&)> onEvent,
                                                      platform::CancellationToken cancel);

    Host host_;
    ToolComposer composer_;
    sigc::signal<void(const DebugRunReport&)> debugRunFinished_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    ~AgentRuntime() { *alive_ = false; }
};

}  // namespace ombrel
