/*
 * Turns a list of imported links into a plan by asking the AI backend twice over: first for a
 * label per page, batch by batch, then for broad topics over the labels collected. A link's
 * position in the de-duplicated list is its identity throughout: it is sent with the page, comes
 * back in the answer, keys the label map and is resolved again when the plan is built. The list of
 * labels in use grows from batch to batch and is sent with each request. Progress is published
 * before each batch and before the grouping.
 */
#include "Services/Import/ImportAILabelling.h"

#include "Platform/UnicodeText.h"
#include "Services/AI/AIText.h"
#include "Services/BrowserImport/ImportLabeler.h"
#include "Services/BrowserImport/ImportOrganizer.h"
#include "Services/Import/AssistService.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace ombrel {

namespace {

// Copies the whole state, changes one field and sets it back, so the other fields keep their
// values.
void setStage(ImportProgress& progress, ImportProgress::Stage stage) {
    auto state = progress.state.get();
    state.stage = stage;
    progress.state.set(std::move(state));
}

void setActivity(ImportProgress& progress, std::string activity) {
    auto state = progress.state.get();
    state.roundActivity = std::move(activity);
    progress.state.set(std::move(state));
}

}  // namespace

std::string labellingPageText(const ImportedItem& item) {
    std::string text = AIText::untrustedTitle(unicode::singleLine(item.title));
    // The description is cut before it is flattened to one line, so the character limit applies to
    // the raw text.
    const std::string description =
        unicode::singleLine(unicode::prefixCharacters(item.description.value_or(""), kLabelDescriptionCharacters));
    if (!description.empty()) text += " \u2014 " + AIText::withoutMarkers(description);
    if (!item.folderPath.empty()) {
        std::vector<std::string> folders;
        folders.reserve(item.folderPath.size());
        for (const auto& folder : item.folderPath) folders.push_back(AIText::untrustedTitle(unicode::singleLine(folder)));
        text += " [folder: " + AIText::joined(folders, " / ") + "]";
    }
    return text;
}

// The by-value parameters live in the coroutine's frame across its suspensions. `progress` is a
// reference, so the caller must keep it alive until the task is done.
platform::Task<std::optional<ImportPlan>> labelAndAgglomerate(std::vector<ImportedItem> items, std::string mapName,
                                                              std::shared_ptr<AIBackend> backend,
                                                              ImportProgress& progress,
                                                              platform::CancellationToken cancel) {
    if (!backend || backend->capability() != AIBackendCapability::full) co_return std::nullopt;
    const auto links = import_organizer::dedup(items);
    // No links is a success with an empty plan, unlike the nullopt that stands for no plan.
    if (links.empty()) co_return ImportPlan{mapName, {}};
    setStage(progress, ImportProgress::Stage::clustering);

    std::map<std::int64_t, std::string> labels;
    std::vector<std::string> labelsInUse;
    const std::size_t total = links.size();
    int failedRequests = 0;
    for (std::size_t start = 0; start < total; start += kLabelBatchSize) {
        if (cancel.isCancelled()) co_return std::nullopt;
        // An AI that answers nothing at first is not reachable now: the batches left
        // would each wait out a request's time-out.
        if (labels.empty() && failedRequests >= kLabelFailuresBeforeGivingUp) break;
        // 120 links give the ranges 0 to 50, 50 to 100 and 100 to 120, with the end excluded.
        const std::size_t end = std::min(start + kLabelBatchSize, total);
        setActivity(progress, "Labeling pages " + std::to_string(end) + "/" + std::to_string(total) + "\u2026");
        std::vector<AssistService::PageLine> pages;
        pages.reserve(end - start);
        for (std::size_t i = start; i < end; ++i) {
            pages.push_back(AssistService::PageLine{static_cast<std::int64_t>(i), labellingPageText(links[i])});
        }
        auto asking = AssistService::labelPages(std::move(pages), labelsInUse, backend, cancel);
        const auto reply = co_await asking;
        if (!reply) {
            // Counts requests without a reply. A reply that cannot be parsed skips its batch
            // without counting, since the backend did answer.
            ++failedRequests;
            continue;
        }
        const auto parsed = import_labeler::parseLabels(*reply);
        if (!parsed) continue;
        for (const auto& [index, given] : *parsed) {
            // Only the pages this batch sent may be labelled by its answer.
            if (index < static_cast<std::int64_t>(start) || index >= static_cast<std::int64_t>(end)) continue;
            std::string label = import_labeler::cleanedName(given);
            if (label.empty()) continue;
            // A linear search over a vector keeps the labels in first-seen order, which is also
            // the order in which the topics are sent for grouping.
            if (std::find(labelsInUse.begin(), labelsInUse.end(), label) == labelsInUse.end()) {
                labelsInUse.push_back(label);
            }
            // If an answer names a page twice, the last usable label wins. The move comes last
            // because the label was still needed above.
            labels[index] = std::move(label);
        }
    }
    // Checked again because a cancellation during the last batch is not seen by the loop.
    if (labels.empty() || cancel.isCancelled()) co_return std::nullopt;
    setActivity(progress, "Grouping into topics\u2026");

    std::unordered_map<std::string, int> counts;
    for (const auto& [index, label] : labels) ++counts[label];
    std::vector<AssistService::FineTopic> fineTopics;
    fineTopics.reserve(labelsInUse.size());
    for (const auto& label : labelsInUse) {
        // A label an earlier page carried and a later answer replaced may count nothing.
        const auto count = counts.find(label);
        fineTopics.push_back(AssistService::FineTopic{label, count == counts.end() ? 0 : count->second});
    }
    auto grouping = AssistService::agglomerateTopics(std::move(fineTopics), backend, cancel);
    const auto reply = co_await grouping;
    auto bunches = reply ? import_labeler::parseAgglomeration(*reply) : std::nullopt;
    // Without a usable grouping each label becomes a topic of its own name, so the labels already
    // obtained still lead to a plan.
    if (!bunches || bunches->empty()) {
        bunches.emplace();
        for (const auto& label : labelsInUse) bunches->push_back(import_labeler::Bunch{label, {label}});
    }
    co_return import_labeler::buildPlan(links, labels, *bunches, mapName);
}

}  // namespace ombrel
