#include "ViewModels/Import/BrowserImportPipeline.h"

#include "Models/GraphContents.h"
#include "Platform/Log.h"
#include "Platform/ThreadCheck.h"

#include <algorithm>

namespace ombrel {

BrowserImportPipeline::BrowserImportPipeline(Environment environment)
    : env_(std::move(environment)), writer_(env_.writer) {}

BrowserImportPipeline::~BrowserImportPipeline() {
    if (cancel_) cancel_->cancel();
}

std::vector<ImportedItem> BrowserImportPipeline::existingItemsForMerge(const std::vector<Branch>& branches,
                                                                       std::int64_t mapId) {
    std::vector<ImportedItem> items;
    for (const auto& branch : branches) {
        if (branch.mapId != mapId || branch.deletedAt) continue;
        for (const auto& node : branch.siteNodes) {
            if (node.deletedAt) continue;
            std::vector<std::string> folders{branch.name};
            if (node.subtopicId) {
                const auto sub = std::find_if(branch.subtopics.begin(), branch.subtopics.end(),
                                              [&](const Subtopic& s) { return s.id == *node.subtopicId; });
                if (sub != branch.subtopics.end()) folders.push_back(sub->name);
            }
            for (const auto& page : node.pages) {
                if (page.deletedAt) continue;
                ImportedItem item;
                item.url = page.url;
                item.title = page.title;
                item.kind = ImportedItem::Kind::bookmark;
                item.folderPath = folders;
                item.browser = BrowserSource::existingMap;
                item.description = page.description ? page.description : page.tldrSummary;
                item.existingPageId = page.id;
                items.push_back(std::move(item));
            }
        }
    }
    return items;
}

platform::Task<ImportPreparation> BrowserImportPipeline::prepare(
    std::map<BrowserSource, ImportSourceSelection> selections, std::vector<DetectedBrowser> detected, bool useAI,
    bool leaveOutUnreachable, std::string mapName, std::optional<std::int64_t> targetMapId) {
    OMBREL_ASSERT_MAIN_THREAD();
    if (running_) {
        platform::logLine("⚠️ import: another import is under way; this one was not started");
        ImportPreparation refused;
        refused.refusedWhileBusy = true;
        co_return refused;
    }
    running_ = true;
    const std::uint64_t generation = ++preparation_;
    cancel_ = std::make_shared<platform::CancellationSource>();
    const auto cancel = cancel_;
    const auto alive = alive_.token();
    if (env_.setPreparingImport) env_.setPreparingImport(true);
    ImportPreparation result;
    try {
        auto running = runPreparation(std::move(selections), std::move(detected), useAI, leaveOutUnreachable,
                                      std::move(mapName), targetMapId, cancel->token());
        result = co_await running;
    } catch (const platform::CancelledError&) {
        result = {};
    } catch (const std::exception& error) {
        platform::logLine(std::string("❌ import: the preparation failed: ") + error.what());
        result = {};
    }
    if (alive.expired()) co_return result;
    if (cancel->isCancelled()) {
        platform::logLine("import: the preparation was cancelled");
        result.plan.reset();
    }
    // A cancelled preparation ended when it was cancelled; another may run since.
    if (preparation_ == generation && running_) endPreparation();
    co_return result;
}

platform::Task<ImportPreparation> BrowserImportPipeline::runPreparation(
    std::map<BrowserSource, ImportSourceSelection> selections, std::vector<DetectedBrowser> detected, bool useAI,
    bool leaveOutUnreachable, std::string mapName, std::optional<std::int64_t> targetMapId,
    platform::CancellationToken cancel) {
    ImportSteps& steps = *env_.steps;
    const auto alive = alive_.token();
    if (useAI && steps.canOrganiseWithAI()) steps.prewarmAI();

    // Read the chosen sources, in the order they were found.
    ImportPreparation result;
    std::vector<ImportedItem> items;
    for (const auto& browser : detected) {
        const auto chosen = selections.find(browser.source);
        if (chosen == selections.end() || !chosen->second.enabled) continue;
        const ImportSourceSelection selection = chosen->second;
        auto reading = steps.readSource(browser, selection.profileDirectory);
        ImportReadResult read = co_await reading;
        if (alive.expired()) co_return result;
        cancel.throwIfCancelled();
        if (read.accessDenied) result.accessDenied = true;
        for (auto& item : read.items) {
            const bool wanted = item.kind == ImportedItem::Kind::tab ? selection.includeTabs : selection.includeBookmarks;
            if (wanted) items.push_back(std::move(item));
        }
    }
    if (items.empty()) co_return result;

    progress_.begin(ImportProgress::Stage::fetching, static_cast<int>(items.size()));
    auto enriching = steps.enrich(
        std::move(items), leaveOutUnreachable,
        [this, alive](int done, int total, int pruned, const std::string& host) {
            if (alive.expired()) return;
            progress_.report(done, total, pruned, host);
        },
        cancel);
    ImportEnrichmentResult enriched = co_await enriching;
    if (alive.expired()) co_return result;
    cancel.throwIfCancelled();
    items = std::move(enriched.items);
    result.unreachable = std::move(enriched.unresolved);
    result.unreachableLeftOut = enriched.unresolvedDropped;

    if (targetMapId && env_.graph) {
        // The map's own pages come first and are never fetched.
        auto merged = existingItemsForMerge(env_.graph->branches(), *targetMapId);
        merged.insert(merged.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
        items = std::move(merged);
        for (const auto& map : env_.graph->maps.get())
            if (map.id == *targetMapId) {
                mapName = map.name;
                break;
            }
    }
    if (items.empty()) co_return result;

    progress_.setStage(ImportProgress::Stage::clustering);
    auto organising = organise(std::move(items), mapName, useAI, cancel);
    ImportPlan plan = co_await organising;
    if (alive.expired()) co_return result;
    cancel.throwIfCancelled();
    plan = steps.cleanUp(std::move(plan));
    progress_.setStage(ImportProgress::Stage::done);
    if (!plan.topics.empty()) result.plan = std::move(plan);
    co_return result;
}

platform::Task<ImportPlan> BrowserImportPipeline::organise(std::vector<ImportedItem> items, std::string mapName,
                                                           bool useAI, platform::CancellationToken cancel) {
    ImportSteps& steps = *env_.steps;
    if (useAI && steps.canOrganiseWithAI()) {
        auto labelling = steps.labelAndAgglomerate(std::move(items), mapName, cancel);
        ImportPlan labelled = co_await labelling;
        cancel.throwIfCancelled();
        auto reviewing = steps.holisticReorganize(steps.withMiscellaneousTopic(std::move(labelled)), cancel);
        ImportPlan reviewed = co_await reviewing;
        co_return reviewed;
    }
    const bool anyFolder =
        std::any_of(items.begin(), items.end(), [](const ImportedItem& i) { return !i.folderPath.empty(); });
    if (anyFolder) {
        auto subdividing = steps.semanticallySubdivide(steps.organize(std::move(items), mapName, 8), cancel);
        ImportPlan subdivided = co_await subdividing;
        co_return subdivided;
    }
    auto clustering = steps.pageClusterIntoTopics(std::move(items), mapName, cancel);
    ImportPlan clustered = co_await clustering;
    co_return clustered;
}

platform::Task<std::optional<ImportOutcome>> BrowserImportPipeline::buildAndPersist(ImportPlan plan,
                                                                                    bool aiOrganized) {
    OMBREL_ASSERT_MAIN_THREAD();
    if (running_) {
        platform::logLine("⚠️ import: another import is under way; the map was not built");
        co_return std::nullopt;
    }
    running_ = true;
    const auto alive = alive_.token();
    auto building = writer_.buildNewMap(std::move(plan), aiOrganized);
    auto outcome = co_await building;
    if (!alive.expired()) running_ = false;
    co_return outcome;
}

platform::Task<std::optional<ImportOutcome>> BrowserImportPipeline::mergeAndPersist(ImportPlan plan,
                                                                                    std::int64_t mapId,
                                                                                    bool aiOrganized) {
    OMBREL_ASSERT_MAIN_THREAD();
    if (running_) {
        platform::logLine("⚠️ import: another import is under way; nothing was merged");
        co_return std::nullopt;
    }
    running_ = true;
    const auto alive = alive_.token();
    auto merging = writer_.merge(std::move(plan), mapId, aiOrganized);
    auto outcome = co_await merging;
    if (!alive.expired()) running_ = false;
    co_return outcome;
}

void BrowserImportPipeline::reanalyzeUnnamedTopics() {
    if (env_.reanalyzeUnnamedTopics) env_.reanalyzeUnnamedTopics();
}

void BrowserImportPipeline::cancel() {
    OMBREL_ASSERT_MAIN_THREAD();
    if (!cancel_) return;
    cancel_->cancel();
    // Its steps end on their own; the next import need not wait for them.
    endPreparation();
}

void BrowserImportPipeline::endPreparation() {
    running_ = false;
    cancel_.reset();
    // Naming deferred while the import ran goes on now.
    if (env_.setPreparingImport) env_.setPreparingImport(false);
}

}  // namespace ombrel
