/*
 * Gathers what the import wizard needs from a window: the home and the pipeline are settled at
 * once, the rest are callbacks that ask the view model each time they are called.
 */
#include "Views/Import/MigrationWizardEnvironment.h"

#include "Models/GraphContents.h"
#include "Services/AI/AIBackend.h"
#include "ViewModels/AI/AIBackendSelector.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/Import/BrowserImportPipeline.h"

#include <algorithm>

namespace ombrel::views {

MigrationWizardModel::Environment migrationWizardEnvironment(BrowserViewModel& viewModel,
                                                             std::optional<BrowserDetector::Home> home,
                                                             ImportPipeline* pipeline) {
    MigrationWizardModel::Environment environment;
    environment.home = home ? *home : BrowserDetector::Home::current();
    // Passed on as a raw pointer: the pipeline must outlive the environment.
    environment.pipeline = pipeline ? pipeline : &viewModel.importPipeline();
    // The callbacks hold the view model by reference, so it must outlive them too.
    environment.maps = [&viewModel] {
        std::vector<MigrationWizardModel::MapChoice> maps;
        if (const auto* graph = viewModel.mindmapContents())
            for (const auto& map : graph->maps.get()) maps.push_back({map.id, map.name});
        return maps;
    };
    environment.hasLiveContentInDefaultMap = [&viewModel] {
        const auto* graph = viewModel.mindmapContents();
        if (!graph) return false;
        const auto& branches = graph->branches();
        // One branch of map 1 without a deletion mark is enough; marked ones do not count.
        return std::any_of(branches.begin(), branches.end(),
                           [](const Branch& b) { return b.mapId == 1 && !b.deletedAt; });
    };
    environment.hasFullAIBackend = [&viewModel] {
        const auto& backend = viewModel.aiBackendSelector().current();
        return backend && backend->capability() == AIBackendCapability::full;
    };
    return environment;
}

}  // namespace ombrel::views
