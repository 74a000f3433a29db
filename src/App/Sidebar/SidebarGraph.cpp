/*
 * Connects the map graph to the sidebar's rows and menus for callers that keep ids instead of
 * pointers. Each topic is looked up afresh by id, and a missing one gives an empty or false
 * answer. A caller typically connects through `watchList` and calls `rebuildRows` when told of a
 * change.
 */
#include "App/Sidebar/SidebarGraph.h"

#include "Models/MindmapGraph.h"
#include "Platform/ColorPalette.h"

namespace ombrel::sidebar {

namespace {

const Branch* sidebarTopic(const MindmapGraph& graph, const Uuid& branchId) {
    for (const auto& b : graph.branches())
        if (b.id == branchId) return &b;
    return nullptr;
}

}  // namespace

std::vector<sigc::connection> watchList(MindmapGraph& graph, const std::function<void()>& changed) {
    // The lambdas capture `changed` by value because they outlive this call, and drop the signals'
    // arguments because the listener takes none.
    return {graph.changed().connect(changed),
            graph.currentMapId.changed().connect([changed](const auto&) { changed(); }),
            graph.maps.changed().connect([changed](const auto&) { changed(); })};
}

SidebarListModel::Changes rebuildRows(SidebarListModel& rows, const MindmapGraph& graph,
                                      std::chrono::microseconds sliceBudget) {
    const auto mapId = graph.currentMapId.get();
    return rows.rebuildRuns(graph.branches(), mapId, graph.paletteColors(mapId), sliceBudget);
}

bool holdsTopic(const MindmapGraph& graph, const Uuid& branchId) { return sidebarTopic(graph, branchId) != nullptr; }

std::vector<TopicMenuEntry> topicMenu(const MindmapGraph& graph, const Uuid& branchId) {
    const auto* b = sidebarTopic(graph, branchId);
    if (!b) return {};
    const auto map = graph.currentMap();
    // Without a current map the menu still gets colours, those of the default palette.
    const auto palette = map ? colors(map->colorPalette) : colors(ColorPalette::defaultPalette);
    return topicHeaderMenu(*b, graph.branches(), graph.maps.get(), graph.currentMapId.get(), palette);
}

std::vector<std::pair<Uuid, std::string>> mergeTargets(const MindmapGraph& graph, const Uuid& subtopicId,
                                                       const Uuid& branchId) {
    std::vector<std::pair<Uuid, std::string>> out;
    for (const auto& sibling : graph.siblingSubtopics(subtopicId, branchId)) out.emplace_back(sibling.id, sibling.name);
    return out;
}

std::optional<Uuid> rowSiteNodeId(const MindmapGraph& graph, const SidebarRow& row) {
    std::optional<Uuid> id;
    // The id is copied out because the node is lent just for the length of the call; when nothing
    // is found the lambda does not run and `id` stays empty.
    withRowSiteNode(graph, row, [&id](const SiteNode& node) { id = node.id; });
    return id;
}

void withRowSiteNode(const MindmapGraph& graph, const SidebarRow& row,
                     const std::function<void(const SiteNode&)>& use) {
    const auto* b = sidebarTopic(graph, row.branchId);
    if (!b || !row.siteNodeId || !use) return;
    if (const auto node = b->findSiteNode(*row.siteNodeId, false)) use(*node);
}

}  // namespace ombrel::sidebar
