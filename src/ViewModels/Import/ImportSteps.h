#pragma once

#include "Models/ImportPlan.h"
#include "Platform/Task.h"
#include "Models/DetectedBrowser.h"
#include "Services/Import/ImportLinkEnrichment.h"
#include "Models/ImportedItem.h"

#include <functional>
#include <memory>
#include <utility>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

/// The steps an import's preparation runs, in the order `BrowserImportPipeline` gives
/// them. Each is called and answers on the main thread; the work of each (reading
/// files, fetching links, planning, embedding, clustering, asking the AI) is done
/// elsewhere, and the slow ones end early, with what they have, once `cancel` is
/// cancelled.
class ImportSteps {
public:
    virtual ~ImportSteps() = default;

    /// Links done, links in all, dead links removed, the host just fetched.
    using EnrichProgress = std::function<void(int done, int total, int pruned, const std::string& host)>;

    /// Reads one source whole (its bookmarks and tabs).
    virtual platform::Task<ImportReadResult> readSource(DetectedBrowser browser,
                                                        std::optional<std::string> profileDirectory) = 0;
    /// Fetches each link once: gone ones go, live ones give their description, and those
    /// whose site cannot be found are listed (and left out with `dropDeadLinks`). Links on
    /// this computer or the local network, and every link when there is no connection,
    /// are kept unchecked.
    virtual platform::Task<ImportEnrichmentResult> enrich(std::vector<ImportedItem> items, bool dropDeadLinks,
                                                          EnrichProgress onProgress,
                                                          platform::CancellationToken cancel) = 0;

    /// Whether the AI backend in use can organise a whole import (the full capability).
    virtual bool canOrganiseWithAI() const = 0;
    /// Lets the AI backend get ready while the links are read and fetched.
    virtual void prewarmAI() = 0;

    /// The AI road: pages labelled in batches, the labels grouped into topics. None when
    /// the AI gave no label at all (it could not be reached): the import takes the road
    /// without it.
    virtual platform::Task<std::optional<ImportPlan>> labelAndAgglomerate(std::vector<ImportedItem> items,
                                                                          std::string mapName,
                                                                          platform::CancellationToken cancel) = 0;
    /// The holding topic for what the AI left unfiled.
    virtual ImportPlan withMiscellaneousTopic(ImportPlan plan) = 0;
    /// The AI's review of the whole plan.
    virtual platform::Task<ImportPlan> holisticReorganize(ImportPlan plan, platform::CancellationToken cancel) = 0;

    /// The folders' road: topics from the bookmark folders and the sites.
    virtual platform::Task<ImportPlan> organize(std::vector<ImportedItem> items, std::string mapName,
                                                int maxTopics) = 0;
    /// Oversized boxes split by meaning.
    virtual platform::Task<ImportPlan> semanticallySubdivide(ImportPlan plan, platform::CancellationToken cancel) = 0;

    /// The road for tabs and loose bookmarks: pages clustered into topics.
    virtual platform::Task<ImportPlan> pageClusterIntoTopics(std::vector<ImportedItem> items, std::string mapName,
                                                             platform::CancellationToken cancel) = 0;

    /// The clean-up every plan ends with: empty boxes pruned, same-named sibling
    /// subtopics merged, lone and single-site subtopics dissolved.
    virtual platform::Task<ImportPlan> cleanUp(ImportPlan plan) = 0;
    /// The links whose address the map holds already (by the import's address key,
    /// `urls` being the map's pages' addresses) left out: the rest, in order, and how
    /// many went.
    virtual platform::Task<std::pair<std::vector<ImportedItem>, int>> withoutAddressesOf(
        std::vector<ImportedItem> items, std::shared_ptr<const std::vector<std::string>> urls) = 0;
};

}  // namespace ombrel
