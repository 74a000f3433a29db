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

/// The chat-completions wire format: requests, replies and failure texts, shared by
/// the OpenAI backend and the on-device model server (which speaks the same API).
class ChatCompletionsClient {
public:
    /// `provider` names the service in error texts ("OpenAI"); `apiKey` may be empty
    /// (no "Authorization" header is sent then).
    ChatCompletionsClient(std::string provider, std::string base, std::string apiKey, double timeoutScale,
                          platform::HttpClient& client);

    /// Posts a body and returns the parsed reply object.
    platform::Task<nlohmann::json> postCompletions(nlohmann::json body, double timeout = 60.0,
                                                   platform::CancellationToken cancel = {});
    static std::string firstMessageContent(const nlohmann::json& reply, const std::string& provider);
    platform::Task<std::string> callText(std::string prompt, std::string model, int maxTokens,
                                         platform::CancellationToken cancel = {});
    /// A reply constrained by a strict JSON schema, parsed whole.
    platform::Task<nlohmann::json> callJSON(std::string prompt, std::string model, std::string schemaName,
                                            nlohmann::json schema);
    /// The ids of GET /v1/models, in the server's order.
    platform::Task<std::vector<std::string>> modelIDs();

    const std::string& apiKey() const { return apiKey_; }
    const std::string& completionsURL() const { return completionsURL_; }
    platform::HttpRequest request(const std::string& url, double timeout, bool json) const;
    platform::HttpClient& client() const { return client_; }

private:
    std::string provider_;
    std::string apiKey_;
    std::string completionsURL_;
    std::string modelsURL_;
    double timeoutScale_;
    platform::HttpClient& client_;
};

/// The backend over the OpenAI chat-completions API with strict JSON schemas. It
/// writes no log lines; the key travels only in the "Authorization" header.
class OpenAIBackend final : public AIBackend {
public:
    OpenAIBackend(std::string apiKey, AIEndpoints endpoints, platform::HttpClient& client, ModelResolver& resolver);

    std::string name() const override { return "OpenAI"; }
    AIBackendCapability capability() const override { return AIBackendCapability::full; }
    bool isAvailable() const override { return !chat_.apiKey().empty(); }
    bool supportsAgentLoop() const override { return false; }
    AIBackendChoice choice() const override { return AIBackendChoice::openai; }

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

    platform::Task<KeyValidation> validateCredentials();
    static std::string friendlyAPIError(int status, const std::string& body);

    /// The four reply schemas by name ("PageAnalysis", "TopicRefinement", …).
    static nlohmann::json schema(const std::string& name);
    static std::string analysisPrompt(const Url& url, const std::string& html);
    static std::string topicRefinementPrompt(const std::string& currentName, const std::string& contentSummary,
                                             const std::vector<std::string>& siblingNames);
    static std::string subtopicRefinementPrompt(const std::string& currentName, const std::string& contentSummary,
                                                const std::vector<std::string>& siblingNames);
    static std::string subtopicNamePrompt(const std::vector<std::string>& pageTitles);

private:
    std::string model() const;
    ChatCompletionsClient chat_;
    ModelResolver& resolver_;
};

}  // namespace ombrel
