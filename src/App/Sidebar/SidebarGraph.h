#pragma once

#include "App/Sidebar/SidebarListModel.h"
#include "App/Sidebar/TopicHeaderMenu.h"

#include <sigc++/connection.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel {
class MindmapGraph;
struct SiteNode;
}  // namespace ombrel

/// What the sidebar's list reads of the map, for a front end that holds the map only as
/// a handle. Main thread only.
namespace ombrel::sidebar {

/// Runs `changed` whenever what the list shows may have changed: the map's contents,
/// the map on show or the maps. The caller disconnects.
std::vector<sigc::connection> watchList(MindmapGraph& graph, const std::function<void()>& changed);
/// Brings `rows` up to the map as it is now: the map on show, with its palette
/// (`SidebarListModel::rebuildRuns`).
SidebarListModel::Changes rebuildRows(SidebarListModel& rows, const MindmapGraph& graph,
                                      std::chrono::microseconds sliceBudget);
/// Whether the map holds the topic (closed or not).
bool holdsTopic(const MindmapGraph& graph, const Uuid& branchId);
/// The menu of a topic's header, with the colours of the map on show (none without the
/// topic).
std::vector<TopicMenuEntry> topicMenu(const MindmapGraph& graph, const Uuid& branchId);
/// The subtopics a subtopic can be merged into, with their names.
std::vector<std::pair<Uuid, std::string>> mergeTargets(const MindmapGraph& graph, const Uuid& subtopicId,
                                                       const Uuid& branchId);
/// The site node a row shows, when the map still holds it.
std::optional<Uuid> rowSiteNodeId(const MindmapGraph& graph, const SidebarRow& row);
/// Hands the site node a row shows to `use`, when the map still holds it.
void withRowSiteNode(const MindmapGraph& graph, const SidebarRow& row,
                     const std::function<void(const SiteNode&)>& use);

}  // namespace ombrel::sidebar
