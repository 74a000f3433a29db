/*
 * Carries out clicks and menu commands on the map's topics, subtopics and site nodes. The
 * menu-model methods read the graph into flags and fill in callbacks that hold ids and run later,
 * often through the other methods here. An action ends in a graph edit, in an outward callback, or
 * in a pending target that is stored and announced through `changed()`. Removal can take two
 * steps: a request stores the target, and a later answer clears it and edits the graph.
 * `isViewingPresent` is checked along the way, so that a past view keeps its clicks and menus from
 * editing the map.
 */
#include "App/Nodes/NodeTreeActions.h"

#include <algorithm>

#include "App/Nodes/SiteNodeCardModel.h"
#include "Models/GraphContents.h"
#include "Models/GraphEditResults.h"
#include "Models/MindmapGraph.h"

namespace ombrel {

void makeTopicFromSiteNode(MindmapGraph& graph, const Uuid& siteNodeId, const Uuid& fromBranch,
                           const std::function<void(const Uuid& topicId, const Uuid& firstSiteNodeId)>& onTopicCreated,
                           const std::function<void(const GraphMakeTopicResult&)>& onMade) {
    // The result has no branch when no topic was made, and then neither callback runs. The two
    // callbacks have different conditions: a new topic without site nodes has no first id to
    // report, so only `onMade` hears of it.
    const auto made = graph.makeTopicFromSiteNode(siteNodeId, fromBranch, "New Topic");
    if (!made.branch) return;
    if (!made.branch->siteNodes.empty() && onTopicCreated)
        onTopicCreated(made.branch->id, made.branch->siteNodes.front().id);
    if (onMade) onMade(made);
}

NodeTreeActions::NodeTreeActions(MindmapGraph& graph, platform::Scheduler& scheduler)
    : graph_(graph), tapRule_(scheduler) {}

// Walks the graph's topics and returns a pointer into that list, or null for an unknown id. Use
// the pointer at once and keep the id for later, as the menu callbacks do.
const Branch* NodeTreeActions::branchFor(const Uuid& branchId) const {
    for (const Branch& b : graph_.branches())
        if (b.id == branchId) return &b;
    return nullptr;
}

const Branch* NodeTreeActions::branchHoldingSiteNode(const Uuid& siteNodeId) const {
    return graph_.topicHolding(siteNodeId);
}

void NodeTreeActions::changed() {
    if (onStateChanged) onStateChanged();
}

void NodeTreeActions::topicClicked(const Uuid& branchId) {
    const Branch* branch = branchFor(branchId);
    if (!branch) return;
    // The collapse state is read before the click is applied. On an open topic the first click
    // gives `tap` and a second within the window packs it up; on a packed one the first click
    // unpacks it and the second gives `none`, so it stays open.
    switch (tapRule_.click(branchId, branch->isCollapsed, !isViewingPresent)) {
        case TopicTapOutcome::tap:
            if (onTopicTap) onTopicTap(branchId);
            break;
        case TopicTapOutcome::toggleCollapse: graph_.toggleCollapsed(branchId); break;
        case TopicTapOutcome::focusOnly:
            if (onTopicFocus) onTopicFocus(branchId);
            break;
        case TopicTapOutcome::none: break;
    }
}

TopicBoxMenuModel NodeTreeActions::topicMenuModel(const Uuid& branchId) {
    TopicBoxMenuModel m;
    const Branch* branch = branchFor(branchId);
    if (!branch) return m;
    // The callbacks capture this copy and not `branch`, because they run when the user picks an
    // entry, and by then the graph may have changed.
    const Uuid id = branch->id;
    m.isDeleted = !branch->isLive();
    m.isHistoricalView = !isViewingPresent;
    m.isCollapsed = branch->isCollapsed;
    m.isPinned = branch->isPinned;
    // A topic counts as having a summary when at least one of its live site nodes has a URL with
    // the "ombrel-doc" scheme; closed ones do not count.
    for (const SiteNode& n : branch->siteNodes)
        if (n.isLive() && n.url().scheme() == "ombrel-doc") m.hasSummary = true;
    // The topic's own map is left out, so with a single map the list of targets stays empty.
    for (const Map& map : graph_.maps.get())
        if (map.id != branch->mapId) m.availableTargetMaps.push_back({map.id, map.name});
    m.character = branch->character;
    m.branchStyle = branch->branchStyle;
    m.palette = graph_.paletteColors(branch->mapId);
    m.color = branch->color(m.palette);

    MindmapGraph& g = graph_;
    m.onRestore = [&g, id] { g.restoreBranch(id); };
    if (!isViewingPresent) return m;  // only "Restore" can act from a past view
    m.onBeginHere = [this, id] {
        if (onBeginHere) onBeginHere(id, std::nullopt);
    };
    m.onToggleCollapse = [&g, id] { g.toggleCollapsed(id); };
    m.onShare = [this, id] {
        if (onShareBranch) onShareBranch(id);
    };
    m.onGenerateSummary = [this, id] {
        if (onGenerateTopicSummary) onGenerateTopicSummary(id);
    };
    // Set only if an outward handler exists when the model is built. The neighbouring callbacks
    // are always set and look for their handler when they run.
    if (onOrganise) m.onOrganise = [this, id] { onOrganise(id); };
    m.onTogglePin = [&g, id] { g.togglePinned(id); };
    m.onHideOthers = [&g, id] { g.hideOtherBranches(id); };
    // Only marks the topic as the one to merge and announces it; the graph is not touched here.
    m.onMerge = [this, id] {
        mergingBranchId = id;
        changed();
    };
    // An outward handler replaces the graph edit and does not add to it, so the topic is moved by
    // one of the two, not by both.
    m.onMoveToMap = [this, id](std::int64_t mapId) {
        if (onMoveBranchToMap) onMoveBranchToMap(id, mapId);
        else graph_.moveBranchToMap(id, mapId);
    };
    m.onUpgradeToMap = [this, id] {
        if (onUpgradeBranchToMap) onUpgradeBranchToMap(id);
    };
    m.onClose = [&g, id] { g.closeBranch(id); };
    m.onSetCharacter = [&g, id](std::optional<NodeCharacter> c) { g.setCharacter(c, id); };
    m.onSetBranchStyle = [&g, id](std::optional<BranchStyle> s) { g.setBranchStyle(s, id); };
    m.onRecolor = [&g, id](std::int64_t index) { g.recolorBranch(id, index); };
    return m;
}

void NodeTreeActions::subtopicClicked(const Uuid& subtopicId, const Uuid& branchId) {
    const Branch* branch = branchFor(branchId);
    if (!branch) return;
    // Stays false when the topic holds no such subtopic, so an unknown id is treated as an
    // unpacked box.
    bool collapsed = false;
    for (const Subtopic& t : branch->subtopics)
        if (t.id == subtopicId) collapsed = t.isCollapsed;
    // The same single/double click rule as topic boxes.
    const TopicTapOutcome outcome = tapRule_.click(subtopicId, collapsed, !isViewingPresent);
    if (outcome == TopicTapOutcome::toggleCollapse) {
        graph_.toggleSubtopicCollapsed(subtopicId, branchId);
        return;
    }
    if (outcome == TopicTapOutcome::none) return;
    // Only `tap` and `focusOnly` get this far. `tap` selects and touches the subtopic;
    // `focusOnly`, from a past view, selects it but leaves the graph alone.
    const SubtopicTapOutcome tap = subtopicTap(outcome == TopicTapOutcome::focusOnly);
    if (tap.select) {
        selectedSubtopicId = subtopicId;
        changed();
    }
    if (tap.touch) graph_.touchSubtopic(subtopicId, branchId);
}

bool NodeTreeActions::subtopicClicked(const Uuid& subtopicId) {
    for (const Branch& b : graph_.branches())
        for (const Subtopic& t : b.subtopics)
            if (t.id == subtopicId) {
                // Returns right after the click, since it may edit the graph whose lists these
                // loops are walking.
                subtopicClicked(subtopicId, b.id);
                return true;
            }
    return false;
}

void NodeTreeActions::requestSubtopicMerge(const Uuid& subtopicId, const Uuid& branchId) {
    if (!isViewingPresent) return;
    mergingSubtopic = MergingSubtopicInfo{subtopicId, branchId};
    changed();
}

// Removes at once, without the question that `requestRemoveSubtopic` may ask.
void NodeTreeActions::removeSubtopic(const Uuid& subtopicId, const Uuid& branchId) {
    if (isViewingPresent) graph_.removeSubtopic(subtopicId, branchId);
}

void NodeTreeActions::moveSubtopicToNewTopic(const Uuid& subtopicId, const Uuid& branchId) {
    if (!isViewingPresent) return;
    const auto topic = graph_.moveSubtopicToNewTopic(subtopicId, branchId);
    if (topic && !topic->siteNodes.empty() && onTopicCreated) onTopicCreated(topic->id, topic->siteNodes.front().id);
}

void NodeTreeActions::requestRemoveSubtopic(const Uuid& subtopicId, const Uuid& branchId) {
    if (!isViewingPresent) return;
    const Branch* branch = branchFor(branchId);
    if (!branch) return;
    // Only direct children are looked at: active subtopics under this one and live site nodes in
    // it. Removed or closed ones do not count, so a subtopic left with only those goes without a
    // question.
    bool hasChildren = false;
    for (const Subtopic& t : branch->subtopics) hasChildren = hasChildren || (t.isActive() && t.parentId == subtopicId);
    for (const SiteNode& n : branch->siteNodes) hasChildren = hasChildren || (n.isLive() && n.subtopicId == subtopicId);
    if (!hasChildren) {
        graph_.removeSubtopic(subtopicId, branchId);
        return;
    }
    removingSubtopic = MergingSubtopicInfo{subtopicId, branchId};
    changed();
}

void NodeTreeActions::removeSubtopicTarget(bool withSubtree) {
    if (!removingSubtopic) return;
    // Copied before the reset, because the ids are still needed afterwards. The target is dropped
    // and the change announced in a past view too, so the question closes even though nothing is
    // removed.
    const auto target = *removingSubtopic;
    removingSubtopic.reset();
    if (isViewingPresent) {
        if (withSubtree) graph_.removeSubtopicWithSubtree(target.subtopicId, target.branchId);
        else graph_.removeSubtopic(target.subtopicId, target.branchId);
    }
    changed();
}

SubtopicBoxMenuModel NodeTreeActions::subtopicMenuModel(const Uuid& subtopicId) {
    SubtopicBoxMenuModel m;
    const Branch* branch = nullptr;
    const Subtopic* subtopic = nullptr;
    for (const Branch& b : graph_.branches())
        for (const Subtopic& t : b.subtopics)
            if (t.id == subtopicId) {
                branch = &b;
                subtopic = &t;
            }
    if (!subtopic) return m;
    const Uuid id = subtopic->id, branchId = branch->id;
    m.isDeleted = !subtopic->isActive();
    m.isHistoricalView = !isViewingPresent;
    // Siblings share the same parent, and two top-level subtopics match because both have none.
    // With A and B at the top and C under A, A has a sibling and a child, B has only a sibling,
    // and C has neither.
    for (const Subtopic& t : branch->subtopics)
        if (t.isActive() && t.id != id) {
            if (t.parentId == subtopic->parentId) m.hasSiblings = true;
            if (t.parentId == id) m.hasChildren = true;
        }
    for (const SiteNode& n : branch->siteNodes)
        if (n.isLive() && n.subtopicId == id) m.hasChildren = true;
    m.isCollapsed = subtopic->isCollapsed;
    MindmapGraph& g = graph_;
    // Set before the past-view return, so it is the one callback a model built in a past view
    // carries.
    m.onRestore = [&g, id, branchId] { g.restoreSubtopic(id, branchId); };
    if (!isViewingPresent) return m;
    m.onBeginHere = [this, id, branchId] {
        if (onBeginHere) onBeginHere(branchId, id);
    };
    m.onToggleCollapse = [&g, id, branchId] { g.toggleSubtopicCollapsed(id, branchId); };
    m.onMoveToNewTopic = [this, id, branchId] { moveSubtopicToNewTopic(id, branchId); };
    m.onMerge = [this, id, branchId] { requestSubtopicMerge(id, branchId); };
    m.onRemove = [this, id, branchId] { requestRemoveSubtopic(id, branchId); };
    return m;
}

SiteNodeCardMenuModel NodeTreeActions::cardMenuModel(const Uuid& siteNodeId) {
    SiteNodeCardMenuModel m;
    const Branch* branch = branchHoldingSiteNode(siteNodeId);
    if (!branch) return m;
    const SiteNode* node = nullptr;
    for (const SiteNode& n : branch->siteNodes)
        if (n.id == siteNodeId) node = &n;
    m.isHistoricalView = !isViewingPresent;
    // In a past view the model carries only the historical flag, with no callbacks at all.
    if (!node || !isViewingPresent) return m;
    const Uuid id = node->id, branchId = branch->id;
    int liveChildren = 0, liveSiblings = 0;
    for (const SiteNode& n : branch->siteNodes) {
        if (!n.isLive() || n.id == id) continue;
        if (n.parentId == id) ++liveChildren;
        // A sibling must match in both parent and subtopic, so a root node inside a subtopic is no
        // sibling of a root node outside it. Two live roots in the same subtopic give each other a
        // count of one.
        if (n.parentId == node->parentId && n.subtopicId == node->subtopicId) ++liveSiblings;
    }
    m.isCollapsed = node->isCollapsed;
    m.hasChildren = liveChildren > 0;
    m.hasSiblings = liveSiblings > 0;
    m.canMakeSubtopic = true;
    m.canMakeTopic = true;
    m.hasSubtopicsInBranch = std::any_of(branch->subtopics.begin(), branch->subtopics.end(),
                                         [](const Subtopic& t) { return t.isActive(); });
    m.canMoveToSubtopic = true;
    if (const auto character = SiteNodeCard::effectiveCharacter(*node)) m.effectiveStyle = character->style;

    MindmapGraph& g = graph_;
    // Worked out now and captured by value, so the new subtopic is named after the host as it was
    // when the menu was built, or "Subtopic" if that text is empty.
    const std::string name = SiteNodeCard::displayDomain(SiteNodeCard::hostText(*node));
    m.onToggleCollapse = [&g, id, branchId] { g.toggleSiteNodeCollapsed(id, branchId); };
    m.onMakeSubtopic = [&g, id, branchId, name] { g.makeSubtopic(id, branchId, name.empty() ? "Subtopic" : name); };
    m.onMoveToSubtopic = [this, id] {
        moveToSubtopicPageId = id;
        changed();
    };
    m.onMakeTopic = [this, id, branchId] {
        makeTopicFromSiteNode(graph_, id, branchId, onTopicCreated, onMakeTopicFromSiteNode);
    };
    m.onCloseSiblings = [this, id, branchId] {
        // With an outward handler set, the window does the closing and the graph code below is
        // skipped.
        if (onCloseSiblings) return onCloseSiblings(id);
        const Branch* b = branchFor(branchId);
        if (!b) return;
        // Parent and subtopic are read again when the command runs, so siblings added or closed
        // since the menu was built are taken into account.
        std::optional<Uuid> parent, subtopic;
        std::vector<Uuid> siblings;
        for (const SiteNode& n : b->siteNodes)
            if (n.id == id) {
                parent = n.parentId;
                subtopic = n.subtopicId;
            }
        for (const SiteNode& n : b->siteNodes)
            if (n.isLive() && n.id != id && n.parentId == parent && n.subtopicId == subtopic) siblings.push_back(n.id);
        // The ids were gathered first because pruning edits the graph while its nodes would still
        // be being walked. Each sibling goes with its whole subtree.
        for (const Uuid& s : siblings) graph_.pruneSiteNode(s, true);
    };
    m.onPruneRequest = [this, id] { requestPrune(id); };
    m.onSetCharacter = [&g, id](std::optional<NodeCharacter> c) { g.setSiteNodeCharacter(c, id); };
    return m;
}

void NodeTreeActions::requestPrune(const Uuid& siteNodeId) {
    if (!isViewingPresent) return;
    // With children, nothing is removed yet: the node becomes the target, and the entries of
    // `pruneQuestion` later call `prune` or `removeTopicOf`.
    if (graph_.siteNodeHasChildren(siteNodeId)) {
        pruneTargetPageId = siteNodeId;
        changed();
        return;
    }
    prune(siteNodeId, false);
}

void NodeTreeActions::prune(const Uuid& siteNodeId, bool includeSubtree) {
    // Only this node's own question is closed; a question open for another node stays.
    if (pruneTargetPageId == siteNodeId) pruneTargetPageId.reset();
    if (isViewingPresent) {
        if (onPruneSiteNode)
            onPruneSiteNode(siteNodeId, includeSubtree);
        else
            graph_.pruneSiteNode(siteNodeId, includeSubtree);
    }
    changed();
}

std::vector<NodeMenuItem> NodeTreeActions::pruneQuestion() {
    if (!pruneTargetPageId) return {};
    // A copy, because `prune` and `removeTopicOf` reset the target while they still use the id
    // they were given.
    const Uuid id = *pruneTargetPageId;
    const GraphContents& contents = *contentsOf(&graph_);
    const auto node = contents.findSiteNode(id);
    // A node that is no longer found counts as not being a root.
    return pruneOptionsMenu(
        contents.siteNodeHasChildren(id), node && !node->parentId, [this, id] { prune(id, false); },
        [this, id] { prune(id, true); }, [this] { pruneTargetPageId.reset(); }, [this, id] { removeTopicOf(id); });
}

void NodeTreeActions::removeTopicOf(const Uuid& siteNodeId) {
    if (pruneTargetPageId == siteNodeId) pruneTargetPageId.reset();
    // The id is copied for the call, so `closeBranch` does not work from a reference into the very
    // topic it is changing.
    if (isViewingPresent)
        if (const auto* holding = graph_.topicHolding(siteNodeId, true)) graph_.closeBranch(Uuid(holding->id));
    changed();
}

std::function<void()> NodeTreeActions::beginHereBadgeAction(const Uuid& branchId, std::optional<Uuid> subtopicId) {
    if (!isViewingPresent || !onBeginHere) return {};
    // For a subtopic, `branchId` is not used: the model finds the topic that holds it. An unknown
    // id gives a model without callbacks, so the result is empty as well.
    if (subtopicId) {
        auto model = subtopicMenuModel(*subtopicId);
        if (model.isDeleted || model.isHistoricalView) return {};
        return model.onBeginHere;
    }
    auto model = topicMenuModel(branchId);
    if (model.isDeleted || model.isHistoricalView) return {};
    return model.onBeginHere;
}

}  // namespace ombrel
