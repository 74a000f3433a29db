#pragma once

// The agent's model over the Anthropic Messages API, streaming: one request per turn,
// the reply read as server-sent events as it arrives (split into lines, each handed to
// a `ClaudeSSEParser`), text and tool-input fragments passed on at once, the turn
// returned at the end. The transfer runs on the HTTP client's thread; the pieces and
// the callbacks come on the main thread, in order. The request gives up after 120 s
// without a byte (an idle time-out: a long reply that keeps flowing is never cut). A turn
// the provider refuses for now (429 busy, 529 overloaded, a 5xx error), before any of it
// streamed, is asked for again a few times, after the wait the provider names in
// "retry-after" or a growing back-off; the callbacks hear of each wait. The key travels
// only in the "x-api-key" header.

#include "Models/AIEndpoints.h"
#include "Services/Agent/AgentTypes.h"

#include <cstddef>
#include <optional>
#include <string>

namespace ombrel {

namespace platform {
class HttpClient;
}
class ModelResolver;

class ClaudeAgentBackend final : public AgentBackend {
public:
    /// Seconds without progress before a turn fails as timed out.
    static constexpr double kIdleTimeoutSeconds = 120.0;
    /// The most a streamed reply may carry; a larger one fails.
    static constexpr std::size_t kMaxStreamBytes = 32 * 1024 * 1024;
    /// The most of an error reply that is read.
    static constexpr std::size_t kMaxErrorBodyBytes = 256 * 1024;
    /// How many times a refused turn is asked for again, and the longest wait before one
    /// (a provider that asks for longer is not waited for).
    static constexpr int kMaxRetries = 3;
    static constexpr double kMaxRetryWaitSeconds = 60.0;

    ClaudeAgentBackend(std::string apiKey, AIEndpoints endpoints, platform::HttpClient& client,
                       ModelResolver& resolver);

    const std::string& apiURL() const { return apiURL_; }

    platform::Task<AgentTurn> streamAgentTurn(AgentTranscript transcript, std::vector<AgentToolSpec> tools,
                                              std::string system, AgentStreamCallbacks callbacks,
                                              platform::CancellationToken cancel) override;

    /// The failure a reply other than 200 stands for.
    static AgentBackendError httpFailure(int status, const std::string& body);
    /// Whether a turn refused with `status` may be asked for again.
    static bool isRetryableStatus(int status);
    /// The wait before attempt `attempt` (from 1) after a refusal: the provider's
    /// "retry-after" in seconds when it gives one, else 2, 4, 8… seconds.
    static double retryWait(const std::optional<std::string>& retryAfter, int attempt);

private:
    /// One request: the turn, or a refusal's status and "retry-after" to try again on.
    struct Attempt;
    platform::Task<Attempt> attempt(const std::string& body, AgentStreamCallbacks& callbacks,
                                    platform::CancellationToken cancel);

    std::string apiKey_;
    std::string apiURL_;
    AIEndpoints endpoints_;
    platform::HttpClient& client_;
    ModelResolver& resolver_;
};

}  // namespace ombrel
