// The open map as the window's controls read it: whether it has topics, which maps
// play sound, its palette and where its timeline starts.

#include "App/BrowserWindowModel.h"

#include "ViewModels/BrowserViewModel.h"

#include "App/SiteNodeSound.h"
#include "Models/Branch.h"
#include "Models/GraphContents.h"

#include <unordered_set>

namespace ombrel::app {

bool BrowserWindowModel::currentMapHasLiveTopics() const {
    const auto* graph = viewModel_.mindmapContents();
    // With no graph the pointer is null and the answer is false, so the graph is asked only when
    // there is one.
    return graph && graph->currentMapHasActiveBranches();
}

bool BrowserWindowModel::currentMapHasAnyTopics() const {
    const auto* graph = viewModel_.mindmapContents();
    return graph && graph->currentMapHasAnyBranches();
}

std::set<std::int64_t> BrowserWindowModel::mapsPlayingSound() const {
    const auto* graph = viewModel_.mindmapContents();
    const auto& playing = site_node_sound::playing();
    // No graph and no playing node both give an empty set, so the branches are searched only when
    // something plays.
    if (!graph || playing.empty()) return {};
    return mapIdsWithAudio(graph->branches(), std::unordered_set<Uuid>(playing.begin(), playing.end()));
}

std::vector<RgbaColor> BrowserWindowModel::openMapPalette() const {
    const auto* graph = viewModel_.mindmapContents();
    // The colours are those of the map open now; without a graph the palette is empty.
    return graph ? graph->paletteColors(graph->currentMapId.get()) : std::vector<RgbaColor>{};
}

std::optional<Date> BrowserWindowModel::mapEarliestDate() const {
    const auto* graph = viewModel_.mindmapContents();
    // Callers must expect nullopt here, since without a graph there is no start for the timeline.
    if (!graph) return std::nullopt;
    return graph->earliestTimestamp();
}

}  // namespace ombrel::app
