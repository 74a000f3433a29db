#pragma once

// An AI backend whose only scripted answer is the subtopic-name refinement: each request
// is recorded and answered by `answer` (a suggestion, none for "keep the name", or a
// thrown error). Every other operation answers empty.

#include "Models/Branch.h"
#include "Services/AI/AIBackend.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::test {

class NamingAIBackend final : public AIBackend {
public:
    struct Request {
        std::string currentName;
        std::string contentSummary;
        std::vector<std::string> siblingNames;
    };

    /// Called with the request number (0 first) and the request; throw to fail it.
    std::function<std::optional<std::string>(std::size_t, const Request&)> answer;
    std::vector<Request> requests;

    std::string name() const override { return "Naming"; }
    AIBackendCapability capability() const override { return AIBackendCapability::basic; }
    bool isAvailable() const override { return true; }
    bool supportsAgentLoop() const override { return false; }
    AIBackendChoice choice() const override { return AIBackendChoice::claude; }
    platform::Task<PageAnalysis> analyzePageContent(Url, std::string, std::vector<Branch>) override { co_return PageAnalysis{}; }
    platform::Task<TopicRefinementResult> refineTopicName(std::string, std::string, std::vector<std::string>) override {
        co_return TopicRefinementResult{};
    }
    platform::Task<std::optional<std::string>> refineSubtopicName(std::string currentName, std::string summary,
                                                                  std::vector<std::string> siblings) override {
        requests.push_back({std::move(currentName), std::move(summary), std::move(siblings)});
        if (!answer) co_return std::nullopt;
        co_return answer(requests.size() - 1, requests.back());
    }
    platform::Task<std::string> generateSubtopicName(std::vector<std::string>) override { co_return ""; }
    platform::Task<std::string> summarizePage(Url, std::string) override { co_return ""; }
    platform::Task<std::string> sendSimplePrompt(std::string, int) override { co_return ""; }
};

}  // namespace ombrel::test
