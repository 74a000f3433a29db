#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "App/Nodes/NodeMenus.h"
#include "App/Nodes/NodeTapRule.h"
#include "Platform/Scheduler.h"

namespace ombrel {

class MindmapGraph;
struct Branch;
struct GraphMakeTopicResult;

/// Which subtopic a merge was asked for, and in which topic.
struct MergingSubtopicInfo {
    Uuid subtopicId;
    Uuid branchId;
    bool operator==(const MergingSubtopicInfo&) const = default;
};

/// "Start As New Topic", from the map's card or the sidebar's row: the site node and its
/// live subtree become a topic named "New Topic"; `onTopicCreated` hears of it when the
/// topic holds a site node, then `onMade` gets the copies' ids. Either may be empty.
void makeTopicFromSiteNode(MindmapGraph& graph, const Uuid& siteNodeId, const Uuid& fromBranch,
                           const std::function<void(const Uuid& topicId, const Uuid& firstSiteNodeId)>& onTopicCreated,
                           const std::function<void(const GraphMakeTopicResult&)>& onMade);

/// What the boxes and cards of the map do when the user acts on them: each action is
/// a call on the graph with the ids of the node acted on, a change of the canvas-wide
/// node state (the one open removal popover, the pending merge or move), or a call of
/// an outward callback for what belongs to the rest of the window. In a past view
/// nothing here edits the present map. Main thread only.
class NodeTreeActions {
public:
    NodeTreeActions(MindmapGraph& graph, platform::Scheduler& scheduler);

    // ---- Canvas-wide node state ----------------------------------------------------
    bool isViewingPresent = true;
    std::optional<Uuid> pruneTargetPageId;
    std::optional<MergingSubtopicInfo> mergingSubtopic;
    std::optional<Uuid> mergingBranchId;
    std::optional<Uuid> moveToSubtopicPageId;
    std::optional<Uuid> selectedSubtopicId;
    std::optional<MergingSubtopicInfo> removingSubtopic;

    // ---- Outward callbacks (each optional) -----------------------------------------
    /// Explore from a topic (no id) or a subtopic (its id), in the topic given.
    std::function<void(const Uuid& branchId, std::optional<Uuid> subtopicId)> onBeginHere;
    std::function<void(const Uuid& branchId)> onTopicTap;
    std::function<void(const Uuid& branchId)> onTopicFocus;
    std::function<void(const Uuid& branchId)> onOrganise;
    std::function<void(const Uuid& branchId)> onShareBranch;
    std::function<void(const Uuid& branchId)> onGenerateTopicSummary;
    std::function<void(const Uuid& branchId, std::int64_t mapId)> onMoveBranchToMap;
    std::function<void(const Uuid& branchId)> onUpgradeBranchToMap;
    std::function<void(const Uuid& topicId, const Uuid& firstSiteNodeId)> onTopicCreated;
    /// A site node became a topic of its own: the copies' ids, for whoever keeps
    /// references to the old ones (the navigation history, the web-view pool).
    std::function<void(const GraphMakeTopicResult&)> onMakeTopicFromSiteNode;
    /// Pruning a site node and closing its siblings; when set, the window does the
    /// closing (the page on screen moves on), else the graph alone is edited.
    std::function<void(const Uuid& siteNodeId, bool includeSubtree)> onPruneSiteNode;
    std::function<void(const Uuid& siteNodeId)> onCloseSiblings;
    /// Something a view shows changed (a popover target, a selection).
    std::function<void()> onStateChanged;

    // ---- Topic box ---------------------------------------------------------------
    /// The click rule of the box (single click brings the topic forward or unpacks it,
    /// double click packs it up).
    void topicClicked(const Uuid& branchId);
    TopicBoxMenuModel topicMenuModel(const Uuid& branchId);
    std::vector<NodeMenuItem> topicMenu(const Uuid& branchId) { return topicBoxMenu(topicMenuModel(branchId)); }

    // ---- Subtopics ---------------------------------------------------------------
    void subtopicClicked(const Uuid& subtopicId, const Uuid& branchId);
    /// A click on a subtopic box known by its id alone (the rule above, in the topic that
    /// holds it); false when no topic holds it.
    bool subtopicClicked(const Uuid& subtopicId);
    /// A merge asked for on a subtopic at any depth merges that subtopic.
    void requestSubtopicMerge(const Uuid& subtopicId, const Uuid& branchId);
    void removeSubtopic(const Uuid& subtopicId, const Uuid& branchId);
    void moveSubtopicToNewTopic(const Uuid& subtopicId, const Uuid& branchId);
    /// "Remove" on a subtopic: one without children goes at once; one with children
    /// becomes the removal target (the view asks how to remove it).
    void requestRemoveSubtopic(const Uuid& subtopicId, const Uuid& branchId);
    /// The answer to that question: the subtopic alone, or with everything below it.
    void removeSubtopicTarget(bool withSubtree);
    SubtopicBoxMenuModel subtopicMenuModel(const Uuid& subtopicId);
    std::vector<NodeMenuItem> subtopicMenu(const Uuid& subtopicId) { return subtopicBoxMenu(subtopicMenuModel(subtopicId)); }

    // ---- Site-node card ----------------------------------------------------------
    SiteNodeCardMenuModel cardMenuModel(const Uuid& siteNodeId);
    std::vector<NodeMenuItem> cardMenu(const Uuid& siteNodeId) {
        return siteNodeCardMenu(cardMenuModel(siteNodeId));
    }
    /// The close button or "Close": a node with children asks first (popover), one
    /// without is removed at once.
    void requestPrune(const Uuid& siteNodeId);
    void prune(const Uuid& siteNodeId, bool includeSubtree);
    /// The question the removal target asks (`pruneTargetPageId`; empty without one): this
    /// node alone, or with everything below it, or, for a root without children, the whole
    /// topic; "Cancel" drops the target.
    std::vector<NodeMenuItem> pruneQuestion();
    /// "Remove this topic": closes the whole topic holding the site node.
    void removeTopicOf(const Uuid& siteNodeId);

    /// What the "+" badge shown over a hovered topic box (or subtopic box, with its
    /// id) does: explore from that box. Empty when the box shows no badge: in a past
    /// view, on a closed box, or without anyone to explore.
    std::function<void()> beginHereBadgeAction(const Uuid& branchId, std::optional<Uuid> subtopicId);

    TopicTapRule& tapRule() { return tapRule_; }

private:
    const Branch* branchFor(const Uuid& branchId) const;
    const Branch* branchHoldingSiteNode(const Uuid& siteNodeId) const;
    void changed();

    MindmapGraph& graph_;
    TopicTapRule tapRule_;
};

}  // namespace ombrel
