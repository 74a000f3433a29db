#pragma once

// The import's roads by meaning, awaited on the main thread while the embedding and the
// clustering run on one worker ("import-cluster"):
// - `pageClusterIntoTopics`: links without folders become topics of pages clustered by
//   meaning, named by the AI backend where it can; with 12 links or fewer, or without the
//   embedding model, the deterministic organiser's plan.
// - `semanticallySubdivide`: a plan of the deterministic organiser with its holding topic
//   broken into page clusters and every box of more than 12 sites split by the sites'
//   meaning; without the model, alphabetical buckets.
// Cancelling the token handed in (or destroying this object) stops the worker's job; the
// call then throws `platform::CancelledError`.

#include "Models/ImportPlan.h"
#include "Platform/SerialWorker.h"
#include "Platform/Task.h"
#include "Services/Import/ImportPageRefs.h"
#include "Models/ImportedItem.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ombrel {

class AIBackend;
class ImportProgress;

class ImportClustering {
public:
    using BackendSource = std::function<std::shared_ptr<AIBackend>()>;

    /// A box holding more pages than this is clustered; 12 links or fewer are organised
    /// by folder and site.
    static constexpr std::size_t kFewestLinksToCluster = 13;
    /// The text embedded to learn whether the model can serve.
    static constexpr const char* kProbeText = "ombrel";

    /// `embed` runs on the worker; `backend` and `progress` (may be null) are read on the
    /// main thread.
    ImportClustering(TextEmbedder embed, BackendSource backend, ImportProgress* progress);
    ~ImportClustering();
    ImportClustering(const ImportClustering&) = delete;
    ImportClustering& operator=(const ImportClustering&) = delete;

    /// The program's sentence embedder, its model loaded on first use (on the worker).
    static TextEmbedder sharedEmbedder();

    platform::Task<ImportPlan> pageClusterIntoTopics(std::vector<ImportedItem> items, std::string mapName,
                                                     platform::CancellationToken cancel = {});
    platform::Task<ImportPlan> semanticallySubdivide(ImportPlan plan, platform::CancellationToken cancel = {});
    /// The topics renamed by the AI backend where its proposals pass (the plan unchanged
    /// without a backend).
    platform::Task<ImportPlan> nameClusterTopics(ImportPlan plan, platform::CancellationToken cancel = {});

private:
    class Run;

    platform::Task<bool> modelServes(const platform::CancellationToken& cancel);
    platform::Task<std::vector<PlanSubtopic>> subdivideSubtopics(std::vector<PlanSubtopic> subtopics,
                                                                 platform::CancellationToken cancel);
    platform::Task<std::vector<PlanSubtopic>> subtopicsForOversizedNode(std::vector<PlanSiteNode> sites,
                                                                        platform::CancellationToken cancel);
    platform::Task<std::vector<PlanSubtopic>> pageClusterSubtopics(std::vector<PlanSiteNode> sites,
                                                                   platform::CancellationToken cancel);

    TextEmbedder embed_;
    BackendSource backend_;
    ImportProgress* progress_;
    platform::CancellationSource lifetime_;
    std::unique_ptr<platform::SerialWorker> worker_;
};

}  // namespace ombrel
