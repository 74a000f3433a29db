/*
 * Fills the wizard's Environment with a home folder, a pipeline and callbacks that read the window
 * when they are called, so the wizard sees the maps as they are then and not as they were when it
 * opened.
 */
#include "App/MigrationWizardEnvironment.h"

#include "App/BrowserWindowModel.h"
#include "Models/GraphContents.h"

#include <algorithm>
#include <utility>

namespace ombrel::app {

MigrationWizardModel::Environment migrationWizardEnvironment(BrowserWindowModel& window,
                                                             const HeldRecord<BrowserDetector::Home>& home,
                                                             ImportPipeline* pipeline) {
    MigrationWizardModel::Environment environment;
    environment.home = home ? *home : BrowserDetector::Home::current();
    environment.pipeline = pipeline ? pipeline : &window.importPipeline();
    // The callbacks below hold references to the pane and the window, so the environment must not
    // outlive them.
    auto& pane = window.mapPane();
    environment.maps = [&pane] {
        std::vector<MigrationWizardModel::MapChoice> maps;
        if (const auto* graph = pane.mapContents())
            for (const auto& map : graph->maps.get()) maps.push_back({map.id, map.name});
        return maps;
    };
    // Gives false while no graph is there, and also when the branches of map 1 all carry a
    // deletion time.
    environment.hasLiveContentInDefaultMap = [&pane] {
        const auto* graph = pane.mapContents();
        if (!graph) return false;
        const auto& branches = graph->branches();
        return std::any_of(branches.begin(), branches.end(),
                           [](const Branch& b) { return b.mapId == 1 && !b.deletedAt; });
    };
    environment.hasFullAIBackend = [&window] { return window.hasFullAIBackend(); };
    return environment;
}

}  // namespace ombrel::app
