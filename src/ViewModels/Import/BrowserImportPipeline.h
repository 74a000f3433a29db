#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Task.h"
#include "Platform/Uuid.h"
#include "Services/Import/ImportPipeline.h"
#include "ViewModels/Import/ImportMapWriter.h"
#include "ViewModels/Import/ImportSteps.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

class GraphContents;

/// The import the wizard runs: the chosen sources read, their links fetched and
/// organised along one road into a plan, and the reviewed plan built into a new map or
/// merged into one. One task on the main loop that only awaits; the steps (`ImportSteps`)
/// do their work elsewhere. One import runs at a time; `cancel` stops the preparation
/// under way (its fetches and AI requests) and lets the next one start at once. Main
/// thread only.
class BrowserImportPipeline : public ImportPipeline {
public:
    struct Environment {
        GraphContents* graph = nullptr;
        ImportSteps* steps = nullptr;
        /// Topic-name refinement waits while an import is prepared (true) and goes on after.
        std::function<void(bool preparing)> setPreparingImport;
        /// Topics still named by a placeholder are queued for naming.
        std::function<void()> reanalyzeUnnamedTopics;
        ImportMapWriter::Environment writer;
    };

    explicit BrowserImportPipeline(Environment environment);
    /// A preparation under way is cancelled: its steps end and it touches nothing more.
    ~BrowserImportPipeline() override;
    BrowserImportPipeline(const BrowserImportPipeline&) = delete;
    BrowserImportPipeline& operator=(const BrowserImportPipeline&) = delete;

    ImportProgress& progress() override { return progress_; }
    platform::Task<ImportPreparation> prepare(std::map<BrowserSource, ImportSourceSelection> selections,
                                              std::vector<DetectedBrowser> detected, ImportPreparationOptions options,
                                              std::string mapName, std::optional<std::int64_t> targetMapId) override;
    platform::Task<std::optional<ImportOutcome>> buildAndPersist(ImportPlan plan, bool aiOrganized) override;
    platform::Task<std::optional<ImportOutcome>> mergeAndPersist(ImportPlan plan, std::int64_t mapId,
                                                                 bool aiOrganized) override;
    void reanalyzeUnnamedTopics() override;
    void cancel() override;

    /// True from the start of a preparation or a build to its answer.
    bool isRunning() const { return running_; }

    /// What an import merged into a map needs of it: its name, its live topics and the
    /// addresses of their live pages.
    struct MergeTarget {
        std::string mapName;
        struct Topic {
            Uuid id;
            std::string name;
        };
        std::vector<Topic> topics;
        std::shared_ptr<std::vector<std::string>> pageUrls = std::make_shared<std::vector<std::string>>();
    };
    /// Gathers it from the graph a few milliseconds at a time, so a map of a hundred
    /// thousand pages never holds the main loop up; none when the graph has no such map.
    platform::Task<std::optional<MergeTarget>> gatherMergeTarget(std::int64_t mapId);
    /// Points each plan topic named as a live topic of the map (ignoring letter case and
    /// the blanks around it) at that topic, so the merge files its content there.
    static void fileUnderTopicsOfTheMap(ImportPlan& plan, const std::vector<MergeTarget::Topic>& topics);

private:
    platform::Task<ImportPreparation> runPreparation(std::map<BrowserSource, ImportSourceSelection> selections,
                                                     std::vector<DetectedBrowser> detected,
                                                     ImportPreparationOptions options, std::string mapName,
                                                     std::optional<std::int64_t> targetMapId,
                                                     platform::CancellationToken cancel);
    /// The plan along one road; `noted` learns whether the AI's road gave nothing and
    /// whether the plan follows the bookmark folders.
    platform::Task<ImportPlan> organise(std::vector<ImportedItem> items, std::string mapName, bool useAI,
                                        ImportPreparation& noted, platform::CancellationToken cancel);

    /// The preparation under way is over (or cancelled): the next may start.
    void endPreparation();
    /// Runs `write` (a build or a merge of a plan) as the one import under way; while
    /// another runs it writes nothing and logs that `refusal` ("nothing was merged").
    platform::Task<std::optional<ImportOutcome>> persistAlone(
        const char* refusal, std::function<platform::Task<std::optional<ImportOutcome>>()> write);

    Environment env_;
    ImportProgress progress_;
    ImportMapWriter writer_;
    bool running_ = false;
    /// Counts preparations: a cancelled one that ends later leaves a newer one alone.
    std::uint64_t preparation_ = 0;
    std::shared_ptr<platform::CancellationSource> cancel_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
