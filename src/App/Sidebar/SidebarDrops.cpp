/*
 * Turns a drop on a sidebar row into a move in the map. The row's position is checked against the
 * list and its topic is looked up by id in the graph, so a row or topic that has gone ends the
 * drop quietly. The row's kind then picks a placement helper, or the landing on the topic's top
 * level when the row does not take drops itself. Requests for site nodes and subtopics pass
 * through `checkedRequest` and are returned for the caller to carry out, while `dropBranch` moves
 * the topic in the graph at once.
 */
#include "App/Sidebar/SidebarDrops.h"

#include "App/Sidebar/SidebarDropPlacement.h"
#include "App/Sidebar/SidebarListModel.h"
#include "Models/MindmapGraph.h"

namespace ombrel::sidebar {

namespace {

const Branch* branchById(const MindmapGraph& graph, const Uuid& branchId) {
    for (const auto& b : graph.branches())
        if (b.id == branchId) return &b;
    return nullptr;
}

/// A request checked against the map on show: refused ones become nothing.
template <typename Request>
DropRequest checkedRequest(const MindmapGraph& graph, const Request& request) {
    // A refused request and a drop with no landing place both end as `std::monostate`, so callers
    // cannot tell them apart.
    if (const auto move = checkedMove(graph.branches(), graph.currentMapId.get(), request)) return *move;
    return std::monostate{};
}

/// The landing place on the topic's top level of a drop at `y` in row `position`.
std::optional<TopLevelDropState> topLevelPlace(const SidebarListModel& rows, std::size_t position, double y,
                                               const Uuid& branchId) {
    // Rows outside a topic's top-level items, such as topic headers, have no height in the section
    // and so no landing place.
    const auto sectionY = rows.topLevelY(position, y);
    if (!sectionY) return std::nullopt;
    return topLevelLandingPlace(rows.topLevelEntries(branchId), *sectionY);
}

}  // namespace

void dropBranch(MindmapGraph& graph, const SidebarListModel& rows, std::size_t position, const drag::Ids& payload) {
    if (position >= rows.rows().size()) return;
    const auto& row = rows.rows()[position];
    // The payload's id is checked before the row's kind matters, so no unlisted topic reaches
    // `moveBranch`.
    if (!isListedBranchOfMap(graph.branches(), graph.currentMapId.get(), payload.id)) return;
    if (row.kind == SidebarRow::Kind::newTopic)
        graph.moveBranch(payload.id, std::nullopt);
    else if (row.kind == SidebarRow::Kind::topicHeader)
        graph.moveBranch(payload.id, row.branchId);
}

DropRequest dropSiteNode(const MindmapGraph& graph, const SidebarListModel& rows, std::size_t position, double y,
                         const drag::Ids& payload) {
    if (position >= rows.rows().size()) return std::monostate{};
    const auto& row = rows.rows()[position];
    const auto* b = branchById(graph, row.branchId);
    if (!b) return std::monostate{};
    switch (row.kind) {
        case SidebarRow::Kind::topicHeader: return checkedRequest(graph, headerSiteNodeMove(payload, b->id));
        case SidebarRow::Kind::newTopic: return std::monostate{};
        case SidebarRow::Kind::subtopicHeader:
            // Nested headers take the drop themselves; a header directly under its topic leaves
            // the switch and lands by its place among the top-level items.
            if (row.handlesDrops) {
                for (const auto& s : b->subtopics)
                    if (s.id == row.subtopicId) return checkedRequest(graph, subtopicHeaderSiteNodeDrop(payload, y, *b, s));
                // The subtopic has gone from the topic: the drop ends here and does not fall back
                // to the top level.
                return std::monostate{};
            }
            break;
        case SidebarRow::Kind::siteNode:
            if (row.handlesDrops) {
                // A node no longer found, or a row dropped on itself, also ends the drop without
                // trying the top level.
                if (const auto node = b->findSiteNode(*row.siteNodeId, false))
                    if (const auto request = siteNodeRowDrop(payload, y, b->id, row.subtopicId, *node))
                        return checkedRequest(graph, *request);
                return std::monostate{};
            }
            break;
    }
    const auto landing = landSiteNodeOnTopLevel(payload, topLevelPlace(rows, position, y, b->id), *b);
    if (const auto* move = std::get_if<SiteNodeMoveRequest>(&landing)) return checkedRequest(graph, *move);
    if (const auto* append = std::get_if<AppendSiteNodeRequest>(&landing)) return checkedRequest(graph, *append);
    return std::monostate{};
}

DropRequest dropSubtopic(const MindmapGraph& graph, const SidebarListModel& rows, std::size_t position, double y,
                         const drag::Ids& payload) {
    if (position >= rows.rows().size()) return std::monostate{};
    const auto& row = rows.rows()[position];
    const auto* b = branchById(graph, row.branchId);
    if (!b) return std::monostate{};
    if (row.kind == SidebarRow::Kind::topicHeader) return checkedRequest(graph, headerSubtopicMove(payload, b->id));
    if (row.kind == SidebarRow::Kind::subtopicHeader && row.handlesDrops) {
        for (const auto& s : b->subtopics)
            if (s.id == row.subtopicId)
                if (const auto request = subtopicHeaderSubtopicDrop(payload, y, *b, s)) return checkedRequest(graph, *request);
        // Reached when the subtopic is gone or the helper refused, as for a drop into its own
        // descendant; the top level must not catch such a drop.
        return std::monostate{};
    }
    if (const auto request = landSubtopicOnTopLevel(payload, topLevelPlace(rows, position, y, b->id), *b))
        return checkedRequest(graph, *request);
    return std::monostate{};
}

}  // namespace ombrel::sidebar
