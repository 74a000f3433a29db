#include "ViewModels/Import/ProgramImportSteps.h"

#include "Services/AI/AIBackend.h"
#include "Services/BrowserImport/ImportReorganizer.h"
#include "ViewModels/Import/MigrationWizardModel.h"

#include <algorithm>
#include <map>

namespace ombrel {

namespace {

/// Until the organisers come: a topic per outermost folder (open tabs and loose
/// bookmarks together), a site node per host, in first-seen order.
ImportPlan folderAndSitePlan(const std::vector<ImportedItem>& items, const std::string& mapName) {
    ImportPlan plan{mapName, {}};
    std::map<std::string, std::size_t> topicAt;
    std::map<std::pair<std::size_t, std::string>, std::size_t> nodeAt;
    for (const auto& item : items) {
        const std::string topicName = item.folderPath.empty() ? std::string("Open Tabs / Unfiled") : item.folderPath[0];
        auto [topic, madeTopic] = topicAt.emplace(topicName, plan.topics.size());
        if (madeTopic) plan.topics.push_back(PlanTopic{topicName, {}, {}, item.folderPath.empty(), std::nullopt});
        std::string host = item.url.host().value_or(item.url.absoluteString());
        std::transform(host.begin(), host.end(), host.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (host.rfind("www.", 0) == 0) host.erase(0, 4);
        auto& nodes = plan.topics[topic->second].siteNodes;
        auto [node, madeNode] = nodeAt.emplace(std::make_pair(topic->second, host), nodes.size());
        if (madeNode) nodes.push_back(PlanSiteNode{host, {}, std::nullopt});
        nodes[node->second].pages.push_back(PlanPage{item.url, item.title, item.description, item.existingPageId});
    }
    return plan;
}

}  // namespace

platform::Task<ImportReadResult> ProgramImportSteps::readSource(DetectedBrowser browser,
                                                                std::optional<std::string> profileDirectory) {
    auto reading = platform::awaitCallback<ImportReadResult>(
        [browser = std::move(browser), profileDirectory](std::function<void(ImportReadResult)> done) {
            MigrationWizardModel::readInBackground(browser, profileDirectory, std::move(done));
        });
    co_return co_await reading;
}

platform::Task<std::vector<ImportedItem>> ProgramImportSteps::enrich(std::vector<ImportedItem> items,
                                                                     EnrichProgress onProgress,
                                                                     platform::CancellationToken) {
    const int total = static_cast<int>(items.size());
    if (onProgress) onProgress(total, total, 0, {});
    co_return items;
}

bool ProgramImportSteps::canOrganiseWithAI() const {
    const auto backend = env_.aiBackend ? env_.aiBackend() : nullptr;
    return backend && backend->capability() == AIBackendCapability::full;
}

void ProgramImportSteps::prewarmAI() {
    if (const auto backend = env_.aiBackend ? env_.aiBackend() : nullptr) backend->prewarm();
}

platform::Task<ImportPlan> ProgramImportSteps::labelAndAgglomerate(std::vector<ImportedItem> items,
                                                                   std::string mapName, platform::CancellationToken) {
    co_return organize(std::move(items), std::move(mapName), 8);
}

ImportPlan ProgramImportSteps::withMiscellaneousTopic(ImportPlan plan) {
    return import_reorganizer::withMiscellaneousTopic(plan);
}

platform::Task<ImportPlan> ProgramImportSteps::holisticReorganize(ImportPlan plan, platform::CancellationToken) {
    co_return plan;
}

ImportPlan ProgramImportSteps::organize(std::vector<ImportedItem> items, std::string mapName, int) {
    return folderAndSitePlan(items, mapName);
}

platform::Task<ImportPlan> ProgramImportSteps::semanticallySubdivide(ImportPlan plan, platform::CancellationToken) {
    co_return plan;
}

platform::Task<ImportPlan> ProgramImportSteps::pageClusterIntoTopics(std::vector<ImportedItem> items,
                                                                     std::string mapName,
                                                                     platform::CancellationToken) {
    co_return organize(std::move(items), std::move(mapName), 8);
}

ImportPlan ProgramImportSteps::cleanUp(ImportPlan plan) {
    plan = import_reorganizer::pruneEmptyNodes(plan);
    plan = import_reorganizer::mergeSiblingSubtopics(plan);
    plan = import_reorganizer::flattenSingletonSubtopics(plan);
    return import_reorganizer::dissolveSingletonSubtopics(plan);
}

}  // namespace ombrel
