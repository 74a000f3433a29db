#pragma once

#include "Services/AI/AIBackend.h"
#include "Models/AIEndpoints.h"
#include "Platform/HttpRequest.h"

#include <nlohmann/json_fwd.hpp>

namespace ombrel {

namespace platform {
class HttpClient;
}
class ModelResolver;

/// The backend over the Anthropic Messages API. Immutable after construction; the key
/// travels only in the "x-api-key" header and never reaches a log line or error text.
class ClaudeService final : public AIBackend {
public:
    ClaudeService(std::string apiKey, AIEndpoints endpoints, platform::HttpClient& client, ModelResolver& resolver);

    std::string name() const override { return "Claude"; }
    AIBackendCapability capability() const override { return AIBackendCapability::full; }
    bool isAvailable() const override;
    bool supportsAgentLoop() const override { return true; }
    AIBackendChoice choice() const override { return AIBackendChoice::claude; }

    platform::Task<PageAnalysis> analyzePageContent(Url url, std::string htmlContent,
                                                    std::vector<Branch> existingBranches) override;
    platform::Task<TopicRefinementResult> refineTopicName(std::string currentName, std::string contentSummary,
                                                          std::vector<std::string> siblingNames) override;
    platform::Task<std::optional<std::string>> refineSubtopicName(std::string currentName,
                                                                  std::string contentSummary,
                                                                  std::vector<std::string> siblingNames) override;
    platform::Task<std::string> generateSubtopicName(std::vector<std::string> pageTitles) override;
    platform::Task<std::string> summarizePage(Url url, std::string bodyText) override;

    std::vector<ModelRole> modelRoles() const override;
    platform::Task<std::vector<std::string>> availableModelIDs() override;
    platform::Task<std::string> sendSimplePrompt(std::string prompt, int maxTokens) override;
    platform::Task<std::string> sendCancellablePrompt(std::string prompt, int maxTokens,
                                                      platform::CancellationToken cancel) override;

    /// Checks the key with a one-token request; never throws.
    platform::Task<KeyValidation> validateCredentials();

    /// The text shown for a failed request.
    static std::string friendlyAPIError(int status, const std::string& body);

    /// The prompts, for their tests.
    static std::string analysisPrompt(const Url& url, const std::string& html,
                                      const std::vector<Branch>& existingBranches);
    static std::string topicRefinementPrompt(const std::string& currentName, const std::string& contentSummary,
                                             const std::vector<std::string>& siblingNames);
    static std::string subtopicRefinementPrompt(const std::string& currentName, const std::string& contentSummary,
                                                const std::vector<std::string>& siblingNames);
    /// The page analysis read from a reply.
    static PageAnalysis parseAnalysisResponse(const std::string& reply, const std::vector<Branch>& existingBranches);

    /// How many model-list pages are read at most (a cursor that cycles ends there).
    static constexpr int kMaxModelPages = 20;

private:
    platform::Task<std::string> callClaudeAPI(std::string prompt);
    platform::Task<std::string> postMessages(std::string prompt, int maxTokens, double timeout, bool logged,
                                             platform::CancellationToken cancel = {});
    platform::HttpRequest request(const std::string& url, double timeout) const;

    std::string apiKey_;
    std::string apiURL_;
    std::string modelsURL_;
    AIEndpoints endpoints_;
    platform::HttpClient& client_;
    ModelResolver& resolver_;
};

}  // namespace ombrel
