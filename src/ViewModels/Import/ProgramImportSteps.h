#pragma once

#include "Models/ImportProgress.h"
#include "ViewModels/Import/ImportSteps.h"

#include <functional>
#include <memory>

namespace ombrel {

class AIBackend;
class ImportClustering;
namespace platform {
class SerialWorker;
}

/// The import steps of the running program: sources read on the import's own thread,
/// links checked through the HTTP client (`enrichImportedItems`, told whether the system
/// has a network), the organiser and clean-up passes of `Services/BrowserImport/` on a
/// planning thread of their own (`import-plan`, made on first use), the roads by meaning
/// of `ImportClustering` (its own worker) and the AI backend in use. Main thread only.
class ProgramImportSteps : public ImportSteps {
public:
    struct Environment {
        /// The AI backend in use (none: the roads without AI).
        std::function<std::shared_ptr<AIBackend>()> aiBackend;
        /// The import's progress, which the AI steps describe their rounds in.
        ImportProgress* progress = nullptr;
        /// Whether the system has a network at all; none: GIO's network monitor.
        std::function<bool()> networkUp;
    };

    explicit ProgramImportSteps(Environment environment);
    ~ProgramImportSteps() override;
    /// The progress the steps describe their rounds in (the pipeline's own).
    void setProgress(ImportProgress* progress) { env_.progress = progress; }

    platform::Task<ImportReadResult> readSource(DetectedBrowser browser,
                                                std::optional<std::string> profileDirectory) override;
    platform::Task<ImportEnrichmentResult> enrich(std::vector<ImportedItem> items, bool dropDeadLinks,
                                                  EnrichProgress onProgress, platform::CancellationToken cancel) override;
    bool canOrganiseWithAI() const override;
    void prewarmAI() override;
    platform::Task<std::optional<ImportPlan>> labelAndAgglomerate(std::vector<ImportedItem> items,
                                                                  std::string mapName,
                                                                  platform::CancellationToken cancel) override;
    ImportPlan withMiscellaneousTopic(ImportPlan plan) override;
    platform::Task<ImportPlan> holisticReorganize(ImportPlan plan, platform::CancellationToken cancel) override;
    platform::Task<ImportPlan> organize(std::vector<ImportedItem> items, std::string mapName, int maxTopics) override;
    platform::Task<ImportPlan> semanticallySubdivide(ImportPlan plan, platform::CancellationToken cancel) override;
    platform::Task<ImportPlan> pageClusterIntoTopics(std::vector<ImportedItem> items, std::string mapName,
                                                     platform::CancellationToken cancel) override;
    platform::Task<ImportPlan> cleanUp(ImportPlan plan) override;
    platform::Task<std::pair<std::vector<ImportedItem>, int>> withoutAddressesOf(
        std::vector<ImportedItem> items, std::shared_ptr<const std::vector<std::string>> urls) override;

private:
    /// The roads by meaning, made on first use (the embedding model loads then).
    ImportClustering& clustering();
    /// The pipeline's progress, or one of the steps' own when none was given.
    ImportProgress& progress();
    platform::SerialWorker& planner();

    Environment env_;
    std::unique_ptr<ImportClustering> clustering_;
    std::unique_ptr<platform::SerialWorker> planner_;
    ImportProgress ownProgress_;
};

}  // namespace ombrel
