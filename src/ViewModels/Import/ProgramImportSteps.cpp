#include "ViewModels/Import/ProgramImportSteps.h"

#include "Services/AI/AIBackend.h"
#include "Services/BrowserImport/ImportOrganizer.h"
#include "Services/BrowserImport/ImportReorganizer.h"
#include "Services/Import/ImportAILabelling.h"
#include "Services/Import/ImportClustering.h"
#include "Services/Import/ImportHolisticReview.h"
#include "Services/Import/ImportLinkEnrichment.h"
#include "Services/Import/ImportProgress.h"
#include "ViewModels/Import/MigrationWizardModel.h"

namespace ombrel {

ProgramImportSteps::ProgramImportSteps(Environment environment) : env_(std::move(environment)) {}

ProgramImportSteps::~ProgramImportSteps() = default;

ImportProgress& ProgramImportSteps::progress() { return env_.progress ? *env_.progress : ownProgress_; }

ImportClustering& ProgramImportSteps::clustering() {
    if (!clustering_)
        clustering_ = std::make_unique<ImportClustering>(ImportClustering::sharedEmbedder(), env_.aiBackend, env_.progress);
    return *clustering_;
}

platform::Task<ImportReadResult> ProgramImportSteps::readSource(DetectedBrowser browser,
                                                                std::optional<std::string> profileDirectory) {
    auto reading = platform::awaitCallback<ImportReadResult>(
        [browser = std::move(browser), profileDirectory](std::function<void(ImportReadResult)> done) {
            MigrationWizardModel::readInBackground(browser, profileDirectory, std::move(done));
        });
    co_return co_await reading;
}

platform::Task<ImportEnrichmentResult> ProgramImportSteps::enrich(std::vector<ImportedItem> items, bool dropDeadLinks,
                                                                  EnrichProgress onProgress,
                                                                  platform::CancellationToken cancel) {
    ImportEnrichmentOptions options;
    options.dropDeadLinks = dropDeadLinks;
    auto enriching = enrichImportedItems(std::move(items), std::move(onProgress), options, cancel);
    co_return co_await enriching;
}

bool ProgramImportSteps::canOrganiseWithAI() const {
    const auto backend = env_.aiBackend ? env_.aiBackend() : nullptr;
    return backend && backend->capability() == AIBackendCapability::full;
}

void ProgramImportSteps::prewarmAI() {
    if (const auto backend = env_.aiBackend ? env_.aiBackend() : nullptr) backend->prewarm();
}

platform::Task<ImportPlan> ProgramImportSteps::labelAndAgglomerate(std::vector<ImportedItem> items,
                                                                   std::string mapName,
                                                                   platform::CancellationToken cancel) {
    auto labelling = ombrel::labelAndAgglomerate(std::move(items), std::move(mapName),
                                                 env_.aiBackend ? env_.aiBackend() : nullptr, progress(), clustering(),
                                                 cancel);
    co_return co_await labelling;
}

ImportPlan ProgramImportSteps::withMiscellaneousTopic(ImportPlan plan) {
    return import_reorganizer::withMiscellaneousTopic(plan);
}

platform::Task<ImportPlan> ProgramImportSteps::holisticReorganize(ImportPlan plan,
                                                                  platform::CancellationToken cancel) {
    auto reviewing =
        ombrel::holisticReorganize(std::move(plan), env_.aiBackend ? env_.aiBackend() : nullptr, progress(), cancel);
    co_return co_await reviewing;
}

ImportPlan ProgramImportSteps::organize(std::vector<ImportedItem> items, std::string mapName, int maxTopics) {
    return import_organizer::organize(items, mapName, maxTopics);
}

platform::Task<ImportPlan> ProgramImportSteps::semanticallySubdivide(ImportPlan plan,
                                                                     platform::CancellationToken cancel) {
    auto subdividing = clustering().semanticallySubdivide(std::move(plan), cancel);
    co_return co_await subdividing;
}

platform::Task<ImportPlan> ProgramImportSteps::pageClusterIntoTopics(std::vector<ImportedItem> items,
                                                                     std::string mapName,
                                                                     platform::CancellationToken cancel) {
    auto clusteringTask = clustering().pageClusterIntoTopics(std::move(items), std::move(mapName), cancel);
    co_return co_await clusteringTask;
}

ImportPlan ProgramImportSteps::cleanUp(ImportPlan plan) { return import_reorganizer::cleanedUp(plan); }

}  // namespace ombrel
