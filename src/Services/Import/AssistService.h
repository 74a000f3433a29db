#pragma once

// The import's prompts to the AI backend: labelling a batch of pages with fine topics,
// grouping the fine topics into a few broad ones, and the review of the whole plan. Each
// operation builds one prompt, asks the backend once and gives back its raw reply, or
// none when the request failed (the error is dropped: the import goes on without it).
// Everything that came from pages (titles, descriptions, folder names, the labels made
// of them, the plan's digest) travels fenced as untrusted page text. No state.

#include "Platform/Task.h"
#include "Services/AI/AIBackend.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel {

class AssistService {
public:
    /// One page of a labelling batch: its position in the whole list and its text.
    struct PageLine {
        std::int64_t index = 0;
        std::string text;
    };
    /// One fine topic and how many pages carry it.
    struct FineTopic {
        std::string label;
        int count = 0;
    };

    static constexpr int kLabelTokens = 2500;
    static constexpr int kGroupTokens = 4000;
    static constexpr int kReviewTokens = 5000;

    static std::string labelPagesPrompt(const std::vector<PageLine>& pages, const std::vector<std::string>& existingLabels);
    static std::string agglomerateTopicsPrompt(const std::vector<FineTopic>& topics);
    static std::string holisticReorganizePrompt(const std::string& fullDigest);

    static platform::Task<std::optional<std::string>> labelPages(std::vector<PageLine> pages,
                                                                 std::vector<std::string> existingLabels,
                                                                 std::shared_ptr<AIBackend> backend,
                                                                 platform::CancellationToken cancel = {});
    static platform::Task<std::optional<std::string>> agglomerateTopics(std::vector<FineTopic> topics,
                                                                        std::shared_ptr<AIBackend> backend,
                                                                        platform::CancellationToken cancel = {});
    static platform::Task<std::optional<std::string>> holisticReorganize(std::string fullDigest,
                                                                         std::shared_ptr<AIBackend> backend,
                                                                         platform::CancellationToken cancel = {});
};

}  // namespace ombrel
