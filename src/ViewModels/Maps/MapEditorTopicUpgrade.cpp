// Upgrading a topic to a map of its own: the graph builds the new map from the topic;
// around it the browser names the map, steps the source map's history back past the
// topic, points the history at the copies and lets the viewer follow the node on show.

#include "ViewModels/Maps/MapEditor.h"

#include "Models/Branch.h"
#include "Models/MindmapGraph.h"
#include "Models/SiteNodeLookups.h"
#include "ViewModels/History/NavigationHistory.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Maps/MapEditorHost.h"

namespace ombrel {

void MapEditor::upgradeBranchToMap(const Uuid& branchId) {
    auto* graph = host_.graph();
    if (!graph) return;
    const auto index = graph->branchIndex(branchId);
    const std::int64_t sourceMapId = index ? graph->branches()[*index].mapId : graph->currentMapId.get();
    const std::string name = index ? graph->branches()[*index].name : std::string("Untitled");

    const auto viewed = viewedNodeOfBranch(branchId);
    if (viewed) suppressNextMapSwitchRestore_ = true;
    // The graph switches to the new map inside this call; with the flag set the switch
    // restores nothing, as the viewer is about to show the copy itself.
    const auto result = graph->upgradeBranchToMap(branchId, name);
    if (!result) {
        suppressNextMapSwitchRestore_ = false;
        return;
    }
    std::unordered_set<Uuid> moved;
    for (const auto& [from, to] : result->siteNodeIdMapping) moved.insert(from);
    // The rewind matches the old ids, which the remap then replaces.
    rewindNavigationPastMovedBranch(sourceMapId, moved);
    parts_.history.remap(result->siteNodeIdMapping, result->pageIdMapping);

    if (!viewed) return;
    const auto copyId = result->siteNodeIdMapping.find(viewed->siteNodeId);
    if (copyId == result->siteNodeIdMapping.end()) return;
    const auto copy = site_node_lookups::findSiteNodeById(*graph, copyId->second);
    if (!copy) return;
    std::optional<Uuid> targetPageId;
    if (viewed->pageId)
        if (const auto page = result->pageIdMapping.find(*viewed->pageId); page != result->pageIdMapping.end())
            targetPageId = page->second;
    std::optional<Url> url;
    if (targetPageId)
        for (const auto& page : copy->activePages())
            if (page.id == *targetPageId) {
                url = page.url;
                break;
            }
    if (!url) url = copy->url();

    host_.setCurrentSiteNode(copy);
    if (targetPageId) parts_.history.push(*url, copy->id, *targetPageId, false);
    activateFollowedCopyLater(*url, *copy, targetPageId);
}

}  // namespace ombrel
