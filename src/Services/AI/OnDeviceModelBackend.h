#pragma once

#include "Services/AI/AIBackend.h"
#include "Models/AIEndpoints.h"
#include "Services/AI/OpenAIBackend.h"

#include <sigc++/signal.h>

#include <functional>
#include <mutex>

namespace ombrel {

/// What the last look at the on-device model server found. On Linux the on-device
/// model is a language model served on this machine through the OpenAI-compatible API
/// (llama.cpp's server, Ollama, …) at a loopback address that is a setting.
class OnDeviceModelStatus {
public:
    enum class State { unknown, available, notRunning, notReady };

    /// The process-wide status.
    static OnDeviceModelStatus& shared();

    State state() const;
    /// The model the server lists first (when available).
    std::string model() const;
    bool isAvailable() const { return state() == State::available; }
    /// None when available; else a sentence for the user.
    std::optional<std::string> unavailabilityReason() const;

    /// Asks the server at `base` for its models and records what it found; resolves
    /// with the new state. Never throws.
    platform::Task<State> refresh(std::string base, platform::HttpClient& client, double timeoutScale = 1.0);

    /// Called on the main thread whenever a refresh changes the state.
    std::function<void(State)> onChange;
    /// Emitted on the main thread after `onChange` (the backend has followed by then),
    /// and when the address looked at changes: for the views that show the status.
    sigc::signal<void()>& changed() { return changed_; }

    void setForTesting(State state, std::string model = {});
    /// A request found nothing answering: the server has stopped.
    void markNotRunning();

private:
    sigc::signal<void()> changed_;
    mutable std::mutex mutex_;
    State state_ = State::unknown;
    std::string model_;
    std::string base_;
};

/// The on-device backend: the model server on this machine, asked for replies
/// constrained by a JSON schema. Needs no key and lists no model roles.
class OnDeviceModelBackend final : public AIBackend {
public:
    OnDeviceModelBackend(AIEndpoints endpoints, platform::HttpClient& client,
                         OnDeviceModelStatus& status = OnDeviceModelStatus::shared());

    std::string name() const override { return "On-device model"; }
    AIBackendCapability capability() const override { return AIBackendCapability::basic; }
    bool isAvailable() const override { return status_.isAvailable(); }
    bool supportsAgentLoop() const override { return false; }
    AIBackendChoice choice() const override { return AIBackendChoice::onDevice; }
    void prewarm() override;

    platform::Task<PageAnalysis> analyzePageContent(Url url, std::string htmlContent,
                                                    std::vector<Branch> existingBranches) override;
    platform::Task<TopicRefinementResult> refineTopicName(std::string currentName, std::string contentSummary,
                                                          std::vector<std::string> siblingNames) override;
    platform::Task<std::optional<std::string>> refineSubtopicName(std::string currentName,
                                                                  std::string contentSummary,
                                                                  std::vector<std::string> siblingNames) override;
    platform::Task<std::string> generateSubtopicName(std::vector<std::string> pageTitles) override;
    platform::Task<std::string> summarizePage(Url url, std::string bodyText) override;
    platform::Task<std::string> sendSimplePrompt(std::string prompt, int maxTokens) override;
    platform::Task<std::string> sendCancellablePrompt(std::string prompt, int maxTokens,
                                                      platform::CancellationToken cancel) override;

    /// The context window assumed when the server does not say.
    static constexpr int kDefaultContextSize = 4096;
    /// `text` cut to the character budget of a model with `contextSize` tokens.
    static std::string contextBudgeted(const std::string& text, int contextSize = kDefaultContextSize);
    static std::string pageAnalysisPrompt(const Url& url, const std::string& html);
    static std::string topicRefinementPrompt(const std::string& currentName, const std::string& content,
                                             const std::vector<std::string>& siblingNames);
    static std::string subtopicRefinementPrompt(const std::string& currentName, const std::string& content,
                                                const std::vector<std::string>& siblingNames);
    /// The result structures as strict JSON schemas ("AppleAIPageAnalysis", …).
    static nlohmann::json schema(const std::string& name);

private:
    platform::Task<nlohmann::json> structured(std::string prompt, std::string schemaName);
    /// A structured call whose content is halved (at most twice) while the server
    /// reports its context window exceeded.
    platform::Task<nlohmann::json> structuredWithRetry(std::function<std::string(const std::string&)> buildPrompt,
                                                       std::string content, std::string schemaName);

    AIEndpoints endpoints_;
    ChatCompletionsClient chat_;
    OnDeviceModelStatus& status_;
};

}  // namespace ombrel
