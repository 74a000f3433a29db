#pragma once

#include "Models/AIBackendChoice.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Services/AI/ModelResolution.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrel {

struct Branch;

/// How much a backend can do: the on-device model is `basic`, the cloud ones `full`.
enum class AIBackendCapability { basic, full };

/// The result of a page analysis.
struct PageAnalysis {
    std::string topic;
    std::string title;
    std::string summary;
    /// The id of one of the given topics the page belongs to; only the Anthropic
    /// backend ever sets it.
    std::optional<Uuid> matchingBranchId;
    bool operator==(const PageAnalysis&) const = default;
};

/// The result of a topic-name review.
struct TopicRefinementResult {
    std::optional<std::string> suggestedName;
    std::string semanticKeywords;
    bool operator==(const TopicRefinementResult&) const = default;
};

/// The result of a key check: valid, or invalid with a text for the user.
struct KeyValidation {
    bool valid = false;
    std::string message;
    static KeyValidation ok() { return {true, {}}; }
    static KeyValidation invalid(std::string message) { return {false, std::move(message)}; }
    bool operator==(const KeyValidation&) const = default;
};

/// The AI layer's error; `what()` is its user-readable text.
class AIBackendError : public std::runtime_error {
public:
    enum class Kind { notSupported, unavailable, modelError, invalidResponse };

    static AIBackendError notSupported(const std::string& backend, const std::string& operation) {
        return {Kind::notSupported, backend + " doesn't support " + operation + "."};
    }
    static AIBackendError unavailable(const std::string& backend, const std::string& reason) {
        return {Kind::unavailable, backend + " is unavailable: " + reason};
    }
    static AIBackendError modelError(const std::string& message) { return {Kind::modelError, message}; }
    static AIBackendError invalidResponse(const std::string& detail) {
        return {Kind::invalidResponse, "Invalid AI response: " + detail};
    }

    Kind kind() const { return kind_; }

private:
    AIBackendError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind_;
};

/// A failed request of the Anthropic backend: the domain "ClaudeAPI" with a code (the
/// HTTP status, or -1 no HTTP reply, -2 unexpected reply shape, -3 no JSON object).
class AIRequestError : public std::runtime_error {
public:
    AIRequestError(std::string domain, int code, const std::string& description)
        : std::runtime_error(description), domain_(std::move(domain)), code_(code) {}
    const std::string& domain() const { return domain_; }
    int code() const { return code_; }

private:
    std::string domain_;
    int code_;
};

/// A request that never got an HTTP reply (no connection, time-out, cut short).
class AITransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The model server reported that the prompt does not fit its context window.
class AIContextWindowExceeded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A reply that is not JSON at all. Its text never quotes the reply.
class AIJsonParseError : public std::runtime_error {
public:
    AIJsonParseError() : std::runtime_error("The data couldn't be read because it isn't in the correct format.") {}
};

/// Every use of a language model goes through this interface. The asynchronous
/// operations are coroutines resumed on the main thread; none blocks it. Callers hold
/// a backend as a shared pointer and may run several operations at once.
class AIBackend {
public:
    virtual ~AIBackend() = default;

    virtual std::string name() const = 0;
    virtual AIBackendCapability capability() const = 0;
    virtual bool isAvailable() const = 0;
    virtual bool supportsAgentLoop() const = 0;
    /// Which setting this backend stands for.
    virtual AIBackendChoice choice() const = 0;
    virtual void prewarm() {}

    virtual platform::Task<PageAnalysis> analyzePageContent(Url url, std::string htmlContent,
                                                            std::vector<Branch> existingBranches) = 0;
    virtual platform::Task<TopicRefinementResult> refineTopicName(std::string currentName,
                                                                  std::string contentSummary,
                                                                  std::vector<std::string> siblingNames) = 0;
    virtual platform::Task<std::optional<std::string>> refineSubtopicName(std::string currentName,
                                                                          std::string contentSummary,
                                                                          std::vector<std::string> siblingNames) = 0;
    virtual platform::Task<std::string> generateSubtopicName(std::vector<std::string> pageTitles) = 0;
    virtual platform::Task<std::string> summarizePage(Url url, std::string bodyText) = 0;

    virtual std::vector<ModelRole> modelRoles() const { return {}; }
    /// The model ids the provider serves now. The default: not supported.
    virtual platform::Task<std::vector<std::string>> availableModelIDs();
    virtual platform::Task<std::string> sendSimplePrompt(std::string prompt, int maxTokens) = 0;
    /// The same prompt, given up when `cancel` is cancelled: a request under way is
    /// aborted and the task throws `platform::CancelledError`. A backend that cannot abort
    /// a request sends it whole and checks the token once it is answered.
    virtual platform::Task<std::string> sendCancellablePrompt(std::string prompt, int maxTokens,
                                                              platform::CancellationToken cancel);
};

}  // namespace ombrel
