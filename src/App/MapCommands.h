#pragma once

#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <cstdint>
#include <optional>

namespace ombrel {
class BrowserViewModel;
struct GraphMakeTopicResult;
struct GraphMergeResult;
struct GraphSubtopicFilingResult;
struct GraphSubtopicMoveResult;
struct SiteNode;
}

namespace ombrel::sidebar {
struct AppendSiteNodeRequest;
struct SiteNodeMoveRequest;
struct SubtopicMoveRequest;
}

namespace ombrel::app {

class BrowserWindowModel;

/// What the map's commands do, the same whether they come from the canvas or from the
/// site list of stack mode: a click opens a site node, closing goes through the window
/// (so the page on screen moves on), merges, drops and new topics keep their visits in
/// Back and Forward, and a topic moved to another map takes the viewer along. Every
/// command names nodes by id and acts on the graph's current copy; an id the graph no
/// longer holds does nothing. Main thread only.
class MapCommands {
public:
    MapCommands(BrowserViewModel& viewModel, BrowserWindowModel& window);
    MapCommands(const MapCommands&) = delete;
    MapCommands& operator=(const MapCommands&) = delete;

    void openSiteNode(const SiteNode& node);
    void begin();
    void beginHere(const Uuid& branchId, const std::optional<Uuid>& subtopicId);
    void pruneSiteNode(const Uuid& siteNodeId, bool includeSubtree);
    void closeSiblings(const Uuid& siteNodeId);
    /// Hiding every topic leaves nothing in view: the canvas fits itself again.
    void hideAllTopics();

    void topicsMerged(const GraphMergeResult& result);
    void topicMadeFromSiteNode(const GraphMakeTopicResult& made);
    void subtopicMerged(const GraphSubtopicMoveResult& merged, const Uuid& targetId, const Uuid& branchId);
    void siteNodeFiledInSubtopic(const GraphSubtopicFilingResult& result, const Uuid& subtopicId,
                                 const Uuid& branchId);

    /// Inside one topic a node keeps its id, into another it is copied under fresh ids;
    /// the history, the live web views and the viewer follow the copies.
    void moveSiteNode(const sidebar::SiteNodeMoveRequest& request);
    void appendSiteNodeToTopLevel(const sidebar::AppendSiteNodeRequest& request);
    void moveSubtopic(const sidebar::SubtopicMoveRequest& request);

    void moveTopicToMap(const Uuid& branchId, std::int64_t mapId);
    void upgradeTopicToMap(const Uuid& branchId);
    void generateTopicSummary(const Uuid& branchId);
    void shareTopic(const Uuid& branchId);
    /// A link previewed from the share sheet opens in the topic being shared, else as a
    /// new search.
    void openSharedLink(const Url& url);
    /// Asks the agent chat to organise the topic (through the application's notification).
    void organiseTopic(const Uuid& branchId);

private:
    BrowserViewModel& viewModel_;
    BrowserWindowModel& window_;
};

}  // namespace ombrel::app
