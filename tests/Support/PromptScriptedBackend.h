#pragma once

// An AI backend whose answer to each simple prompt a test function gives (from the
// prompt and its position among the prompts asked), keeping every prompt and token
// limit: a stand-in for a provider in conversations of several requests.

#include "Models/Branch.h"
#include "Services/AI/AIBackend.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrel::test {

class PromptScriptedBackend final : public AIBackend {
public:
    /// The answer to the `n`-th prompt (0-based); throwing stands for a failed request.
    using Script = std::function<std::string(const std::string& prompt, std::size_t n)>;

    explicit PromptScriptedBackend(Script script, AIBackendCapability capability = AIBackendCapability::full)
        : script_(std::move(script)), capability_(capability) {}

    std::string name() const override { return "Prompt-scripted"; }
    AIBackendCapability capability() const override { return capability_; }
    bool isAvailable() const override { return true; }
    bool supportsAgentLoop() const override { return false; }
    AIBackendChoice choice() const override { return AIBackendChoice::claude; }
    platform::Task<PageAnalysis> analyzePageContent(Url, std::string, std::vector<Branch>) override { co_return PageAnalysis{}; }
    platform::Task<TopicRefinementResult> refineTopicName(std::string, std::string, std::vector<std::string>) override {
        co_return TopicRefinementResult{};
    }
    platform::Task<std::optional<std::string>> refineSubtopicName(std::string, std::string,
                                                                  std::vector<std::string>) override {
        co_return std::nullopt;
    }
    platform::Task<std::string> generateSubtopicName(std::vector<std::string>) override { co_return ""; }
    platform::Task<std::string> summarizePage(Url, std::string) override { co_return ""; }
    platform::Task<std::string> sendSimplePrompt(std::string prompt, int maxTokens) override {
        prompts.push_back(prompt);
        tokenLimits.push_back(maxTokens);
        co_return script_(prompt, prompts.size() - 1);
    }

    std::vector<std::string> prompts;
    std::vector<int> tokenLimits;

private:
    Script script_;
    AIBackendCapability capability_;
};

}  // namespace ombrel::test
