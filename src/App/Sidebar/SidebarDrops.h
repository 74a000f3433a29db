#pragma once

#include "App/MapDragPayloads.h"
#include "App/Sidebar/MoveRequests.h"

#include <cstddef>
#include <variant>

namespace ombrel {
class MindmapGraph;
}

namespace ombrel::sidebar {

class SidebarListModel;

/// What a drop on a row of the sidebar asks of the map: a move checked against the map
/// on show (`checkedMove`), or nothing.
using DropRequest = std::variant<std::monostate, SiteNodeMoveRequest, AppendSiteNodeRequest, SubtopicMoveRequest>;

/// Each drop is resolved when its payload has arrived, against row `position` of `rows`
/// as it then is, at height `y` in the row, and against the map as it then is.

/// A topic dropped on a topic's header goes before it; on the new topic button, to the
/// end. A topic that is not a live topic of the map on show moves nowhere.
void dropBranch(MindmapGraph& graph, const SidebarListModel& rows, std::size_t position, const drag::Ids& payload);
DropRequest dropSiteNode(const MindmapGraph& graph, const SidebarListModel& rows, std::size_t position, double y,
                         const drag::Ids& payload);
DropRequest dropSubtopic(const MindmapGraph& graph, const SidebarListModel& rows, std::size_t position, double y,
                         const drag::Ids& payload);

}  // namespace ombrel::sidebar
