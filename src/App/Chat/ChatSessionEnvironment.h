#pragma once

// What a chat session runs with: the browser's side of its runs (the agent's backend, the
// run of a message, the stored transcript), and the events of a run as the session reads
// them. For the App code that makes sessions; the chat's views never need it.

#include "App/Chat/ChatSession.h"
#include "Platform/Task.h"
#include "Platform/Uuid.h"
#include "Services/Agent/AgentLoop.h"

#include <functional>
#include <memory>
#include <string>

namespace ombrel::chat {

/// What a session needs of the browser. Any member may be empty (no browser).
struct ChatSession::Environment {
    /// The agent's backend; none when the settings give no usable one.
    std::function<std::shared_ptr<AgentBackend>()> makeBackend;
    /// Runs one message in the stored conversation: the stored transcript is the
    /// prior one, the message and every item are stored as they complete.
    std::function<platform::Task<AgentLoop::RunResult>(std::shared_ptr<AgentBackend>, Uuid conversationId,
                                                       std::string message,
                                                       std::function<void(const AgentLoop::Event&)> onEvent,
                                                       platform::CancellationToken cancel)>
        run;
    /// The line put before each message: the map and the page on show.
    std::function<std::string()> contextLine;
    /// Reads the stored transcript.
    std::function<platform::Task<AgentTranscript>(Uuid conversationId)> loadTranscript;
    /// Stores an item after those of the run (how a run the user saw end early ended).
    std::function<void(Uuid conversationId, AgentTranscriptItem item)> keep;
    /// Withdraws a proposal of this conversation waiting for review (none: nothing to withdraw).
    OrganiseApprovalCoordinator* organise = nullptr;
};

/// One event of a run, handed to the session's handler.
struct ChatSession::RunEvent {
    const AgentLoop::Event& event;
};

}  // namespace ombrel::chat
