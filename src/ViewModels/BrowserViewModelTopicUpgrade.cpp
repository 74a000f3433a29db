// Upgrading a topic to a map of its own: the graph builds the new map from the topic;
// around it the browser names the map, steps the source map's history back past the
// topic, points the history at the copies and lets the viewer follow the node on show.

#include "ViewModels/BrowserViewModel.h"

#include "Models/Branch.h"
#include "Models/MindmapGraph.h"
#include "Platform/Log.h"

#include <unordered_set>

namespace ombrel {

void BrowserViewModel::upgradeBranchToMap(const Uuid& branchId) {
    if (!mindmap_) return;
    const auto index = mindmap_->branchIndex(branchId);
    const std::int64_t sourceMapId = index ? mindmap_->branches()[*index].mapId : mindmap_->currentMapId.get();
    const std::string name = index ? mindmap_->branches()[*index].name : std::string("Untitled");

    const auto viewed = viewedNodeOfBranch(branchId);
    if (viewed) suppressNextMapSwitchRestore = true;
    // The graph switches to the new map inside this call; with the flag set the switch
    // restores nothing, as the viewer is about to show the copy itself.
    const auto result = mindmap_->upgradeBranchToMap(branchId, name);
    if (!result) {
        suppressNextMapSwitchRestore = false;
        return;
    }
    std::unordered_set<Uuid> moved;
    for (const auto& [from, to] : result->siteNodeIdMapping) moved.insert(from);
    // The rewind matches the old ids, which the remap then replaces.
    rewindNavigationPastMovedBranch(sourceMapId, moved);
    remapLedger(result->siteNodeIdMapping, result->pageIdMapping);

    if (!viewed) return;
    const auto copyId = result->siteNodeIdMapping.find(viewed->siteNodeId);
    if (copyId == result->siteNodeIdMapping.end()) return;
    const auto copy = findSiteNodeById(copyId->second);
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

    platform::logLine("🗺️ upgradeBranchToMap: viewing followed to new sitenode " + copy->id.toString());
    currentSiteNode = copy;
    if (targetPageId) pushToNavigationHistory(*url, copy->id, *targetPageId, false);
    activateFollowedCopyLater(*url, *copy, targetPageId);
}

}  // namespace ombrel
