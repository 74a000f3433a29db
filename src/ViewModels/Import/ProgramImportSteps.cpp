/*
 * Connects the abstract import steps to the services that do the work. Reading, link checks and AI
 * requests are handed to their services and awaited, while organising, clean-up and the filtering
 * of known addresses queue on one planning worker. The planner and the clustering are made when
 * first needed and then kept. The AI backend is asked for anew at each AI step called here, so a
 * change of backend shows at the next one, and a missing backend is passed on as null or answered
 * with false.
 */
#include "ViewModels/Import/ProgramImportSteps.h"

#include "Services/AI/AIBackend.h"
#include "Services/BrowserImport/ImportOrganizer.h"
#include "Services/BrowserImport/ImportReorganizer.h"
#include "Services/Import/ImportAILabelling.h"
#include "Services/Import/ImportClustering.h"
#include "Services/Import/ImportHolisticReview.h"
#include "Services/Import/ImportLinkEnrichment.h"
#include "Models/ImportProgress.h"
#include "Services/Import/ImportReadWorker.h"
#include "Platform/MemoryRelease.h"
#include "Platform/NetworkMonitor.h"
#include "Platform/SerialWorker.h"

#include <unordered_set>

namespace ombrel {

namespace {

/// What a planning step was given is dropped as it ends, and the memory it held handed
/// back to the system: an import of a hundred thousand links makes several passing
/// copies of them, on threads whose freed memory would otherwise stay the process's.
template <typename T>
void releaseAfterPlanning(T& input) {
    // Emptying `dropped` explicitly frees the contents before the release call; left to the end of
    // the scope, they would go only after it. Resetting `input` gives the caller a properly empty
    // value instead of a moved-from one.
    T dropped = std::move(input);
    input = T();
    dropped = T();
    platform::releaseFreeMemory();
}

}  // namespace

ProgramImportSteps::ProgramImportSteps(Environment environment) : env_(std::move(environment)) {}

ProgramImportSteps::~ProgramImportSteps() = default;

// Gives a usable reference even when no progress was set, so the AI steps need no null check.
ImportProgress& ProgramImportSteps::progress() { return env_.progress ? *env_.progress : ownProgress_; }

platform::SerialWorker& ProgramImportSteps::planner() {
    // A single worker serves organising, clean-up and address filtering, so these jobs never
    // overlap. The unguarded check relies on being called from the main thread.
    if (!planner_) planner_ = std::make_unique<platform::SerialWorker>("import-plan");
    return *planner_;
}

ImportClustering& ProgramImportSteps::clustering() {
    // Built once, with the progress pointer held at that moment, which may be null. A later
    // `setProgress` does not rebuild it, so the progress should be set before the first clustering
    // step.
    if (!clustering_)
        clustering_ = std::make_unique<ImportClustering>(ImportClustering::sharedEmbedder(), env_.aiBackend, env_.progress);
    return *clustering_;
}

platform::Task<ImportReadResult> ProgramImportSteps::readSource(DetectedBrowser browser,
                                                                std::optional<std::string> profileDirectory) {
    // The coroutine resumes once the read worker calls `done` with its result.
    auto reading = platform::awaitCallback<ImportReadResult>(
        [browser = std::move(browser), profileDirectory](std::function<void(ImportReadResult)> done) {
            ImportReadWorker::read(browser, profileDirectory, std::move(done));
        });
    co_return co_await reading;
}

platform::Task<ImportEnrichmentResult> ProgramImportSteps::enrich(std::vector<ImportedItem> items, bool dropDeadLinks,
                                                                  EnrichProgress onProgress,
                                                                  platform::CancellationToken cancel) {
    ImportEnrichmentOptions options;
    options.dropDeadLinks = dropDeadLinks;
    // Passed as a function, not as a value, so that the connection can be asked about while the
    // links are being checked.
    options.networkUp = env_.networkUp ? env_.networkUp : [] { return platform::NetworkMonitor::shared().isConnected.get(); };
    auto enriching = enrichImportedItems(std::move(items), std::move(onProgress), options, cancel);
    co_return co_await enriching;
}

bool ProgramImportSteps::canOrganiseWithAI() const {
    const auto backend = env_.aiBackend ? env_.aiBackend() : nullptr;
    // Neither a missing provider nor a null backend is an error: both answer false, as does a
    // backend with less than the full capability.
    return backend && backend->capability() == AIBackendCapability::full;
}

void ProgramImportSteps::prewarmAI() {
    if (const auto backend = env_.aiBackend ? env_.aiBackend() : nullptr) backend->prewarm();
}

platform::Task<std::optional<ImportPlan>> ProgramImportSteps::labelAndAgglomerate(std::vector<ImportedItem> items,
                                                                                  std::string mapName,
                                                                                  platform::CancellationToken cancel) {
    // The `ombrel::` is needed: inside this class the bare name would find the member function and
    // hide the free one.
    auto labelling = ombrel::labelAndAgglomerate(std::move(items), std::move(mapName),
                                                 env_.aiBackend ? env_.aiBackend() : nullptr, progress(), cancel);
    co_return co_await labelling;
}

ImportPlan ProgramImportSteps::withMiscellaneousTopic(ImportPlan plan) {
    // Runs directly on the caller's thread, unlike the other steps that change a plan.
    return import_reorganizer::withMiscellaneousTopic(plan);
}

platform::Task<ImportPlan> ProgramImportSteps::holisticReorganize(ImportPlan plan,
                                                                  platform::CancellationToken cancel) {
    auto reviewing =
        ombrel::holisticReorganize(std::move(plan), env_.aiBackend ? env_.aiBackend() : nullptr, progress(), cancel);
    co_return co_await reviewing;
}

platform::Task<ImportPlan> ProgramImportSteps::organize(std::vector<ImportedItem> items, std::string mapName,
                                                        int maxTopics) {
    // Held through a shared pointer so the job, whose captures are const, can still empty the list
    // once the plan is made. No cancellation token is taken, so organising runs to its end once
    // started.
    auto links = std::make_shared<std::vector<ImportedItem>>(std::move(items));
    auto organising = planner().run<ImportPlan>([links, mapName = std::move(mapName), maxTopics] {
        ImportPlan plan = import_organizer::organize(*links, mapName, maxTopics);
        releaseAfterPlanning(*links);
        return plan;
    });
    co_return co_await organising;
}

platform::Task<ImportPlan> ProgramImportSteps::semanticallySubdivide(ImportPlan plan,
                                                                     platform::CancellationToken cancel) {
    // The token goes along with the plan, since the clustering does the slow work and has to
    // notice a cancellation itself.
    auto subdividing = clustering().semanticallySubdivide(std::move(plan), cancel);
    co_return co_await subdividing;
}

platform::Task<ImportPlan> ProgramImportSteps::pageClusterIntoTopics(std::vector<ImportedItem> items,
                                                                     std::string mapName,
                                                                     platform::CancellationToken cancel) {
    auto clusteringTask = clustering().pageClusterIntoTopics(std::move(items), std::move(mapName), cancel);
    co_return co_await clusteringTask;
}

platform::Task<ImportPlan> ProgramImportSteps::cleanUp(ImportPlan plan) {
    // Shared for the same reason as the links in `organize`: the job empties the uncleaned plan
    // after the cleaned one exists.
    auto given = std::make_shared<ImportPlan>(std::move(plan));
    auto cleaning = planner().run<ImportPlan>([given] {
        ImportPlan cleaned = import_reorganizer::cleanedUp(*given);
        releaseAfterPlanning(*given);
        return cleaned;
    });
    co_return co_await cleaning;
}

platform::Task<std::pair<std::vector<ImportedItem>, int>> ProgramImportSteps::withoutAddressesOf(
    std::vector<ImportedItem> items, std::shared_ptr<const std::vector<std::string>> urls) {
    // The lambda is mutable because it filters its own list in place. The addresses are shared,
    // not copied, so the caller must leave them unchanged until this answers.
    auto filtering = planner().run<std::pair<std::vector<ImportedItem>, int>>(
        [items = std::move(items), urls = std::move(urls)]() mutable {
            std::unordered_set<std::string> held;
            held.reserve(urls ? urls->size() : 0);
            if (urls)
                for (const auto& text : *urls)
                    if (const auto url = Url::parse(text)) held.insert(import_organizer::normalizedURLKey(*url));
            const auto before = items.size();
            // Keeps the order of the rest, and does not remove repeats among the links themselves.
            // Of 5 links with 2 already in the map, 3 remain and the count is 2.
            std::erase_if(items, [&](const ImportedItem& item) {
                return held.count(import_organizer::normalizedURLKey(item.url)) > 0;
            });
            // Counted before the list is moved into the answer, as its size cannot be relied on
            // afterwards.
            const int left = static_cast<int>(before - items.size());
            return std::pair<std::vector<ImportedItem>, int>(std::move(items), left);
        });
    co_return co_await filtering;
}

}  // namespace ombrel
