/*
 * Asks an AI backend for a better name for each topic of an import plan and writes back the
 * proposals that pass a check. The loop handles one topic at a time: it gathers the other topics'
 * current names, awaits an answer, retries once with a shorter summary after an error, then lets
 * the acceptance check decide. Because accepted names go straight into the plan, later topics are
 * compared with the new names of earlier ones. Whatever goes wrong with a request, the topic keeps
 * the name it had and the loop goes on.
 */
#include "Services/Import/ClusterTopicNaming.h"

#include "Models/TopicNameFormatter.h"
#include "Platform/Log.h"
#include "Platform/UnicodeText.h"
#include "Services/AI/AIBackend.h"
#include "Services/Import/ImportClusterNaming.h"
#include "Models/ImportProgress.h"

#include <algorithm>
#include <exception>

namespace ombrel::ClusterTopicNaming {

namespace {

void showActivity(ImportProgress* progress, std::string activity) {
    if (!progress) return;
    progress->state.modify([&](ImportProgress::State& state) { state.roundActivity = std::move(activity); });
}

/// One request for a name: the suggestion, or none for a refusal; the error when it failed.
struct Answer {
    std::optional<std::string> suggestion;
    std::exception_ptr error;
};

// The texts are taken by value because they must live in the coroutine's own frame while it is
// suspended. The backend is only referenced, so the caller has to keep it alive until the task
// ends. An error comes back as a value, since C++ forbids co_await inside a catch handler and the
// caller may want to await a retry.
platform::Task<Answer> ask(AIBackend& backend, std::string seed, std::string summary,
                           std::vector<std::string> siblings) {
    Answer answer;
    try {
        auto pending = backend.refineSubtopicName(std::move(seed), std::move(summary), std::move(siblings));
        answer.suggestion = co_await pending;
    } catch (...) {
        answer.error = std::current_exception();
    }
    co_return answer;
}

}  // namespace

std::optional<std::string> acceptedName(const std::string& suggestion, const std::string& seed,
                                        const std::vector<std::string>& takenNames) {
    const std::string proposal = TopicNameFormatter::normalize(suggestion);
    if (proposal.empty() || TopicNameFormatter::isPlaceholder(proposal)) return std::nullopt;
    const std::size_t length = unicode::characterCount(proposal);
    const std::size_t seedLength = unicode::characterCount(seed);
    // The second case matters only for seeds over 50 characters: with a seed of 55, a proposal of
    // 45 passes and one of 46 does not.
    const bool shortEnough = length <= kLongestName || (seedLength > kLongestName && length + 10 <= seedLength);
    if (!shortEnough) return std::nullopt;
    const std::string lowered = unicode::lowercased(proposal);
    if (std::find(takenNames.begin(), takenNames.end(), lowered) != takenNames.end()) return std::nullopt;
    return proposal;
}

platform::Task<ImportPlan> nameClusterTopics(ImportPlan plan, std::shared_ptr<AIBackend> backend,
                                             ImportProgress* progress, platform::CancellationToken cancel) {
    if (!backend) co_return plan;
    const std::size_t n = plan.topics.size();
    // Seeds are copied out of the plan because the loop overwrites the names there and still
    // compares the accepted name with the seed afterwards, to count real changes.
    std::vector<std::string> seeds;
    std::vector<std::string> summaries;
    for (const auto& topic : plan.topics) {
        seeds.push_back(topic.name);
        summaries.push_back(ImportClusterNaming::contentSummary(topic, kSummaryCharacters));
    }

    std::size_t renamed = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Names accepted before the cancellation stay in the plan, and the code after the loop
        // still clears the activity text.
        if (cancel.isCancelled()) break;
        const std::string& seed = seeds[i];
        if (summaries[i].empty()) continue;
        showActivity(progress, "Naming topics… " + std::to_string(i + 1) + "/" + std::to_string(n));

        // The other topics as they stand: the final names of those before, the seeds of
        // those after.
        std::vector<std::string> siblings;
        for (std::size_t k = 0; k < n; ++k) {
            if (k != i) siblings.push_back(plan.topics[k].name);
        }
        auto first = ask(*backend, seed, summaries[i], siblings);
        Answer answer = co_await first;
        const std::exception_ptr firstError = answer.error;
        // A summary of 300 characters or fewer would only repeat the same request, so it gets no
        // retry. A refusal is not an error and gets none either.
        if (firstError && unicode::characterCount(summaries[i]) > kRetrySummaryCharacters) {
            auto retry = ask(*backend, seed, unicode::prefixCharacters(summaries[i], kRetrySummaryCharacters), siblings);
            answer = co_await retry;
        }
        // The first error is kept apart because the retry replaces the answer. A retry that is
        // refused also counts as a failure here, and the log then names the original error.
        if (firstError && (answer.error || !answer.suggestion)) {
            platform::logLine("⚠️ Import topic naming failed for topic " + std::to_string(i + 1) + "/" + std::to_string(n) +
                    " — keeping seed");
            platform::logDetailLine("⚠️ Import topic naming failed for '" + seed + "' (" + platform::errorDescription(firstError) +
                          ") — keeping seed");
            continue;
        }
        if (!answer.suggestion) continue;

        std::vector<std::string> taken;
        for (const auto& sibling : siblings) taken.push_back(unicode::lowercased(sibling));
        const auto accepted = acceptedName(*answer.suggestion, seed, taken);
        if (!accepted) continue;
        platform::logDetailLine("🏷️ Import topic named (" + std::to_string(i + 1) + "/" + std::to_string(n) + "): '" + seed +
                      "' -> '" + *accepted + "'");
        plan.topics[i].name = *accepted;
        if (*accepted != seed) ++renamed;
    }
    showActivity(progress, "");
    platform::logLine("🏷️ Import naming polish: " + std::to_string(renamed) + "/" + std::to_string(n) +
            " topics AI-named (rest kept — accurate seed/refusal/gate)");
    co_return plan;
}

}  // namespace ombrel::ClusterTopicNaming
