#pragma once

// An AI backend that answers at once from what the test set and keeps what it was
// asked: a stand-in for a provider where the model's words are not the point.

#include "Services/AI/AIBackend.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrel::test {

class ScriptedAIBackend final : public AIBackend {
public:
    std::string name() const override { return "Scripted"; }
    AIBackendCapability capability() const override { return AIBackendCapability::full; }
    bool isAvailable() const override { return true; }
    bool supportsAgentLoop() const override { return agentLoop; }
    AIBackendChoice choice() const override { return AIBackendChoice::claude; }
    platform::Task<PageAnalysis> analyzePageContent(Url, std::string htmlContent, std::vector<Branch>) override {
        analysed.push_back(std::move(htmlContent));
        if (!analysisFailure.empty()) throw std::runtime_error(analysisFailure);
        co_return analysis;
    }
    platform::Task<TopicRefinementResult> refineTopicName(std::string current, std::string,
                                                          std::vector<std::string> siblings) override {
        refinedNames.push_back(std::move(current));
        siblingCounts.push_back(siblings.size());
        if (!refinementFailure.empty()) throw std::runtime_error(refinementFailure);
        co_return refinement;
    }
    platform::Task<std::optional<std::string>> refineSubtopicName(std::string, std::string,
                                                                  std::vector<std::string>) override {
        co_return std::nullopt;
    }
    platform::Task<std::string> generateSubtopicName(std::vector<std::string>) override { co_return ""; }
    platform::Task<std::string> summarizePage(Url url, std::string bodyText) override {
        summarizedTexts.push_back(std::move(bodyText));
        co_return pageSummary ? pageSummary(url) : std::string();
    }
    platform::Task<std::string> sendSimplePrompt(std::string prompt, int maxTokens) override {
        prompts.push_back(std::move(prompt));
        tokenLimits.push_back(maxTokens);
        if (!promptFailure.empty()) throw std::runtime_error(promptFailure);
        co_return promptReply;
    }

    /// Whether it stands for a backend that runs the agent loop (Claude's).
    bool agentLoop = false;
    /// What each analysis answers, and the page texts analysed.
    PageAnalysis analysis;
    /// Set: each analysis fails with this text.
    std::string analysisFailure;
    std::vector<std::string> analysed;
    /// A page's summary (none: empty), and the texts summarised.
    std::function<std::string(const Url&)> pageSummary;
    std::vector<std::string> summarizedTexts;
    /// What each review of a topic name answers (a failure text: it throws that), and
    /// the names reviewed.
    TopicRefinementResult refinement;
    std::string refinementFailure;
    std::vector<std::string> refinedNames;
    /// How many names of other topics each refinement carried.
    std::vector<std::size_t> siblingCounts;
    /// What every simple prompt answers, and the prompts with their token limits.
    std::string promptReply;
    /// When set, every simple prompt fails with this text (a backend that cannot be reached).
    std::string promptFailure;
    std::vector<std::string> prompts;
    std::vector<int> tokenLimits;
};

}  // namespace ombrel::test
