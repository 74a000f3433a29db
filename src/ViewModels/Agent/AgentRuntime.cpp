/*
 * Puts together what one agent conversation needs, a model backend, a tool executor and the stored
 * transcript, and drives the loop that joins them. Both the chat and the debug run end in
 * `runWithTools`, which loads the earlier transcript, records the new message and stores each
 * later item as the loop reports it. The host's functions are asked at the time of use, so a
 * changed choice or key counts from the next run. Most host entries may be left unset and have a
 * fallback; the store has none and must be set before a run.
 */
#include "ViewModels/Agent/AgentRuntime.h"

#include "MCP/Agent/WorkspaceToolExecutor.h"
#include "MCP/MCPSession.h"
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "MCP/Permission/MCPPermissionStore.h"
#include "Models/SettingsManager.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"
#include "Services/AI/AIBackend.h"
#include "Services/AI/ModelResolver.h"
#include "Services/Agent/AgentTranscriptCodec.h"
#include "Services/Agent/ClaudeAgentBackend.h"
#include "Services/Agent/ClaudeAgentWire.h"

#include <nlohmann/json.hpp>

namespace ombrel {

using platform::logDetailLine;
using platform::logLine;
using platform::Task;

namespace {

/// One line per event of a debug run: names, counts and reasons in the log, what the
/// model and the tools said (which may quote pages) only in the detailed log.
void logAgentDebugEvent(const AgentLoop::Event& event) {
    // An event is one of several alternatives, tested in turn; a kind not named here leaves no
    // line in either log.
    if (const auto* turn = std::get_if<AgentLoop::TurnStarted>(&event)) {
        logLine("🤖 Agent turn " + std::to_string(turn->index));
    } else if (const auto* text = std::get_if<AgentLoop::AssistantText>(&event)) {
        logLine("🤖 Agent says: (" + std::to_string(text->text.size()) + " bytes)");
        logDetailLine("🤖 Agent says: " + text->text);
    } else if (const auto* started = std::get_if<AgentLoop::ToolCallStarted>(&event)) {
        logLine("🤖 Tool call: " + started->call.name);
        // By default the JSON library throws when it writes text that is not valid UTF-8. With the
        // replace handler bad bytes become a substitute character, so logging cannot end the run
        // over them.
        logDetailLine("🤖 Tool call: " + started->call.name + " " +
                      started->call.input.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } else if (const auto* finished = std::get_if<AgentLoop::ToolCallFinished>(&event)) {
        const std::string status = finished->result.isError ? "ERROR" : "ok";
        logLine("🤖 Tool result (" + status + "): " + std::to_string(finished->result.content.size()) + " bytes");
        // The detailed log quotes at most the first 300 bytes, while the line above gives the full
        // size: a result of 1000 bytes is logged as 1000 and quoted to 300.
        logDetailLine("🤖 Tool result (" + status + "): " + finished->result.content.substr(0, 300));
    } else if (const auto* server = std::get_if<AgentLoop::ServerToolUse>(&event)) {
        logLine("🤖 Server tool: " + server->use.name);
        logDetailLine("🤖 Server tool: " + server->use.name + " " + server->use.detail);
    } else if (const auto* end = std::get_if<AgentLoop::Finished>(&event)) {
        logLine("🤖 Agent finished: " + ClaudeAgentWire::describe(end->stopReason));
    } else if (const auto* retrying = std::get_if<AgentLoop::Retrying>(&event)) {
        // The cast drops the fraction, so a wait of 2.9 seconds is logged as 2.
        logLine("🤖 Agent turn refused (HTTP " + std::to_string(retrying->retry.status) + "), asked again in " +
                std::to_string(static_cast<int>(retrying->retry.seconds)) + " s");
    }
}

}  // namespace

AgentRuntime::AgentRuntime(Host host) : host_(std::move(host)) {}

bool AgentRuntime::isAgentChatAvailable() const {
    const auto backend = host_.currentAIBackend ? host_.currentAIBackend() : nullptr;
    if (!backend || !backend->supportsAgentLoop()) return false;
    // A current backend that supports the loop is not enough: the agent's own backend is built as
    // a trial and thrown away, so this answer and a real run apply the same conditions.
    return makeAgentBackend() != nullptr;
}

std::shared_ptr<AgentBackend> AgentRuntime::makeAgentBackend() const {
    // The agent loop has a backend for the Claude choice alone. Any other choice, or a host that
    // names none, gives null, which callers must expect.
    if (!host_.choice || host_.choice() != AIBackendChoice::claude) return nullptr;
    const std::string key = host_.anthropicKey ? host_.anthropicKey() : std::string();
    if (key.empty()) return nullptr;
    return std::make_shared<ClaudeAgentBackend>(
        key, host_.endpoints ? host_.endpoints() : AIEndpoints::current(),
        host_.httpClient ? *host_.httpClient : platform::HttpClient::shared(),
        host_.resolver ? *host_.resolver : ModelResolver::shared());
}

std::shared_ptr<WorkspaceToolExecutor> AgentRuntime::makeWorkspaceToolExecutor(
    std::optional<Uuid> conversationId) const {
    // The prompt threshold is passed as a function, not a number, so the registry can read the
    // current setting whenever it asks. Each call makes a new registry and session, so executors
    // do not share a session's audit.
    auto registry = std::make_shared<MCPToolRegistry>(
        MCPPermissionStore::shared(), &MCPPermissionPromptCoordinator::shared(),
        [] { return SettingsManager::shared().mcpPromptThreshold.get(); }, host_.nameResolver);
    if (host_.registerTools) host_.registerTools(*registry);
    auto session = std::make_shared<MCPSession>(MCPSession::kApplicationAgentClient, conversationId,
                                                MCPSessionKind::applicationAgent);
    return std::make_shared<WorkspaceToolExecutor>(std::move(registry), std::move(session));
}

std::shared_ptr<AgentToolExecutor> AgentRuntime::makeToolExecutor(std::optional<Uuid> conversationId) const {
    auto workspace = makeWorkspaceToolExecutor(conversationId);
    // The composer may wrap the workspace tools or add others to them; without one they are used
    // as they are.
    if (composer_) return composer_(std::move(workspace), conversationId);
    return workspace;
}

Task<AgentLoop::RunResult> AgentRuntime::runConversation(std::shared_ptr<AgentBackend> backend, Uuid conversationId,
                                                         std::string userMessage, std::string systemPrompt,
                                                         std::function<void(const AgentLoop::Event&)> onEvent,
                                                         platform::CancellationToken cancel) {
    // The same id goes to the tools' session and to the transcript, which ties both to one
    // conversation.
    auto running = runWithTools(std::move(backend), makeToolExecutor(conversationId), conversationId,
                                std::move(userMessage), std::move(systemPrompt), std::move(onEvent), std::move(cancel));
    auto result = co_await running;
    co_return result;
}

Task<AgentLoop::RunResult> AgentRuntime::runWithTools(std::shared_ptr<AgentBackend> backend,
                                                      std::shared_ptr<AgentToolExecutor> tools, Uuid conversationId,
                                                      std::string userMessage, std::string systemPrompt,
                                                      std::function<void(const AgentLoop::Event&)> onEvent,
                                                      platform::CancellationToken cancel) {
    // Nothing of the runtime is touched after the first wait.
    auto store = host_.store;
    auto loading = store->loadTranscript(conversationId);
    // The transcript is loaded before the new message is appended. In the other order `prior`
    // would already contain the message, and the loop, which is also handed it separately, would
    // see it twice.
    AgentTranscript prior = co_await loading;
    // Copies the message, since the loop still needs the text below, where it can be moved.
    AgentTranscriptItem request{AgentUserText{userMessage}};
    store->append(std::move(request), conversationId);
    auto loop = std::make_shared<AgentLoop>(
        std::move(backend), std::move(tools), std::move(systemPrompt), AgentLoop::kDefaultMaxTurns,
        std::move(onEvent), [store, conversationId](const AgentTranscriptItem& item) {
            // Each turn and each batch of results is stored as it completes.
            store->append(item, conversationId);
        });
    auto running = loop->run(std::move(userMessage), std::move(prior), std::move(cancel));
    auto result = co_await running;
    co_return result;
}

void AgentRuntime::runAgentDebugTask() {
    auto backend = makeAgentBackend();
    // Without a backend the report is still emitted, with neither conversation nor result, so a
    // listener is not left waiting.
    if (!backend) {
        logLine("🤖 Agent debug: no backend available (need Claude backend + API key)");
        debugRunFinished_.emit(DebugRunReport{std::nullopt, std::nullopt, "no backend"});
        return;
    }
    // The task can outlast the runtime, so it carries the shared `alive` flag and tests it after
    // each wait that is followed by use of a member.
    platform::spawn([this, alive = alive_, backend]() -> Task<void> {
        // Map 1 is used when the host has no function that names the current map.
        const std::int64_t mapId = host_.currentMapId ? host_.currentMapId() : 1;
        auto creating = host_.store->create(mapId, AgentTranscriptCodec::title(kDebugUserMessage));
        const auto conversation = co_await creating;
        if (!*alive) co_return;
        DebugRunReport report;
        report.conversationId = conversation.id;
        // The workspace is made here and not through `makeToolExecutor`, because its session is
        // read for the audit after the run and a composed executor would not give access to it.
        // The session gets no conversation id, although the transcript is stored under the new
        // conversation.
        auto workspace = makeWorkspaceToolExecutor(std::nullopt);
        auto session = workspace->session();
        auto tools = composer_ ? composer_(workspace, std::nullopt) : std::shared_ptr<AgentToolExecutor>(workspace);
        try {
            // The event callback is a free function and holds nothing of the runtime. The
            // cancellation token is a default one, so this code keeps no means to stop the run.
            auto running = runWithTools(backend, std::move(tools), conversation.id, kDebugUserMessage,
                                        kDebugSystemPrompt, logAgentDebugEvent, {});
            report.result = co_await running;
        } catch (const std::exception& error) {
            // An exception becomes text in the report and does not leave the spawned task.
            // `result` then stays unset, which is what picks the failure branch below.
            report.failure = error.what();
        }
        // The run itself does not need the runtime, but the signal at the end belongs to it; if it
        // is gone, the report is dropped.
        if (!*alive) co_return;
        if (report.result) {
            logLine("🤖 Agent debug DONE — " + std::to_string(report.result->turns) + " turns, " +
                    std::to_string(report.result->toolCallCount) + " tool calls, final: (" +
                    std::to_string(report.result->finalText.size()) + " bytes)");
            logDetailLine("🤖 Agent debug final: " + report.result->finalText);
            // What the calls were given may quote pages: the summaries go to the detailed log.
            for (const auto& entry : session->auditSnapshot()) {
                report.auditedTools.push_back(entry.tool);
                logLine("🤖 audit[" + session->clientId + "]: " + entry.tool);
                logDetailLine("🤖 audit[" + session->clientId + "]: " + entry.tool + " " + entry.argSummary);
            }
        } else {
            // The failure's text names the provider's error, never a key (the backend redacts).
            logLine("🤖 Agent debug FAILED: " + report.failure);
        }
        // Success and failure both arrive here, so a listener gets one report per run as long as
        // the runtime lives.
        debugRunFinished_.emit(report);
    });
}

platform::ObserverToken AgentRuntime::observeDebugRequests() {
    return platform::NotificationCenter::defaultCenter().addObserver(
        notifications::runAgentDebugTask,
        [this, alive = alive_](const platform::Notification&) {
            // The flag covers a notification that arrives while the token is still held but the
            // runtime is already gone.
            if (*alive) runAgentDebugTask();
        });
}

}  // namespace ombrel
