#pragma once

#include "MCP/MCPTimings.h"
#include "Platform/Task.h"
#include "Platform/Uuid.h"
#include "Models/MCPSessionKind.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ombrel {

/// One caller of the tool registry: an outside client's session of the server, or one
/// conversation of the in-app agent. Names the caller for grants and prompts, carries
/// the timings of the request being served and keeps the newest calls for the
/// connected-agents pane.
class MCPSession {
public:
    /// The name reserved for the in-app agent's sessions.
    static constexpr const char* kApplicationAgentClient = "Ombrel";
    /// What an outside client that declares the reserved name is called instead.
    static constexpr const char* kExternalStandInClient = "Ombrel (external)";
    static constexpr std::size_t kAuditCapacity = 200;

    struct AuditEntry {
        struct Allowed {
            bool operator==(const Allowed&) const = default;
        };
        struct Denied {
            std::string reason;
            bool operator==(const Denied&) const = default;
        };
        struct Error {
            std::string message;
            bool operator==(const Error&) const = default;
        };
        using Outcome = std::variant<Allowed, Denied, Error>;

        std::chrono::system_clock::time_point timestamp;
        std::string tool;
        std::string argSummary;
        Outcome outcome;
        bool operator==(const AuditEntry&) const = default;
    };

    explicit MCPSession(std::string clientId, std::optional<Uuid> conversationId = std::nullopt,
                        MCPSessionKind kind = MCPSessionKind::external)
        : clientId(std::move(clientId)), conversationId(conversationId), kind(kind) {}

    const Uuid id = Uuid::random();
    /// The caller's name ("unknown" until an outside client declares one).
    std::string clientId;
    const std::chrono::system_clock::time_point connectedAt = std::chrono::system_clock::now();
    /// The timings of the request being served (server sessions only).
    std::optional<MCPTimings> currentTimings;
    /// Cancelled when the request being served ends without its answer being wanted:
    /// its connection closed, its session went or the client cancelled it (server
    /// sessions only). Read when a handler starts, before it first waits.
    std::optional<platform::CancellationToken> currentCancellation;
    /// The chat conversation of an agent session.
    const std::optional<Uuid> conversationId;
    const MCPSessionKind kind;

    /// The name an outside client goes by when it declares `declared`: the reserved
    /// name (in any case, with blanks anywhere in it) becomes the stand-in.
    static std::string externalClientName(std::string declared) {
        std::string folded;
        for (char c : declared)
            if (c != ' ' && c != '\t') folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return folded == "ombrel" ? std::string(kExternalStandInClient) : declared;
    }

    /// Takes the name a client declared: as it stands for the in-app agent's session,
    /// through `externalClientName` for an outside one.
    void declareClientName(std::string declared) {
        clientId = kind == MCPSessionKind::applicationAgent ? std::move(declared) : externalClientName(std::move(declared));
    }

    /// Appends one entry stamped now, keeping the newest `kAuditCapacity`.
    void record(std::string tool, std::string argSummary, AuditEntry::Outcome outcome) {
        AuditEntry entry{std::chrono::system_clock::now(), std::move(tool), std::move(argSummary), std::move(outcome)};
        std::lock_guard guard(ringLock_);
        audit_.push_back(std::move(entry));
        if (audit_.size() > kAuditCapacity)
            audit_.erase(audit_.begin(), audit_.begin() + static_cast<std::ptrdiff_t>(audit_.size() - kAuditCapacity));
    }

    /// The audit entries, oldest first.
    std::vector<AuditEntry> auditSnapshot() const {
        std::lock_guard guard(ringLock_);
        return audit_;
    }

private:
    mutable std::mutex ringLock_;
    std::vector<AuditEntry> audit_;
};

}  // namespace ombrel
