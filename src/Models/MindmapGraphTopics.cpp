// Topic creation, recency upkeep and appearance edits.

#include "Models/MindmapGraph.h"
#include "Models/TopicLookups.h"

#include "Platform/Log.h"

#include <algorithm>
#include <unordered_map>

namespace ombrel {

using platform::logDetailLine;
using platform::logLine;

namespace {

/// Changes the look of the topic `branchId` with `edit`, then tells of the change and
/// saves it. The topic's position, or none (and nothing done) without such a topic.
template <typename Edit>
std::optional<std::size_t> editTopicLook(MindmapGraph& graph, const Uuid& branchId, Edit edit) {
    const auto index = graph.branchIndex(branchId);
    if (!index) return std::nullopt;
    graph.editBranch(*index, edit);
    graph.sendChangeNotice();
    graph.save();
    return index;
}

}  // namespace

// The order matters: the cap is enforced before an angle is worked out, and the colour, unless the
// caller chose one, is picked for that angle. Without a mapId the topic goes to the current map,
// and the same mapId is used for the cap, the angle and the colour.
Branch MindmapGraph::appendNewBranch(NewTopic topic) {
    const std::int64_t mapId = topic.mapId.value_or(currentMapId.get());
    enforceUnpinnedCap(mapId);
    const double angle = calculateAngleForNewBranch(mapId);
    const std::int64_t colorIndex = topic.colorIndex.value_or(getBestColorIndexForAngle(angle, mapId));

    Branch branch(topic.name, mapId, colorIndex, angle);
    auto& siteNode = topic.siteNode;
    // The topic may start earlier than now but not later. Created at 12:05 with a node stamped
    // 12:00, it gets 12:00; with a node stamped 12:10 it stays at 12:05. This has to come before
    // the next line, which moves the node away.
    if (siteNode && topic.standsFromSiteNode) branch.createdAt = std::min(branch.createdAt, siteNode->timestamp);
    if (siteNode) branch.siteNodes.push_back(std::move(*siteNode));
    branch.needsRefinement = branch.pendingNaming;

    editBranches([&](std::vector<Branch>& list) { list.push_back(branch); });
    // Runs after the append so that the new topic is ranked too. The flag is set on the entry in
    // branches_, not on the local `branch`, which was only copied into the list.
    updateActiveBranches();
    // The caller gets the topic as it now stands (with its recomputed active flag).
    Branch created = branches_.back();
    // The callback may be unset. It gets the local copy, so whatever it does to branches_ leaves
    // the returned topic intact.
    if (onBranchCreated) onBranchCreated(created);
    return created;
}

// Files the topic under the current map, since no mapId is passed, and lets its creation date go
// back to the site node's timestamp.
Branch MindmapGraph::createNewBranch(const std::string& name, SiteNode siteNode) {
    logDetailLine("🆕 Creating NEW branch: '" + name + "'");
    Branch created = appendNewBranch({.name = name,
                                      .siteNode = std::move(siteNode),
                                      .standsFromSiteNode = true});
    logLine("   Total branches now: " + std::to_string(branches_.size()) + ", branch ID: " + created.id.toString());
    return created;
}

// With no site node, the creation date stays as the constructor set it; an absent colorIndex
// leaves the choice to appendNewBranch.
Branch MindmapGraph::createEmptyTopic(const std::string& name, std::int64_t mapId,
                                      std::optional<std::int64_t> colorIndex) {
    return appendNewBranch({.name = name, .mapId = mapId, .colorIndex = colorIndex});
}

// With an unknown topic id the site node is dropped and only a log line remains.
void MindmapGraph::addSiteNodeToBranch(const Uuid& branchId, SiteNode siteNode) {
    const auto index = branchIndex(branchId);
    if (!index) {
        logLine("⚠️ addSiteNodeToBranch: Branch not found: " + branchId.toString());
        return;
    }
    // Both values are read before the lambda moves siteNode away; the parent search and the log
    // line still need them.
    const std::string nodeId = shortId(siteNode.id);
    const std::optional<Uuid> parentId = siteNode.parentId;
    editBranch(*index, [&](Branch& branch) {
        branch.siteNodes.push_back(std::move(siteNode));
        if (!parentId) return;
        // A collapsed parent is opened when it gains a child. A parentId that matches no node of
        // this topic changes nothing, and the node is still added.
        for (auto& node : branch.siteNodes) {
            if (node.id != *parentId) continue;
            if (node.isCollapsed) node.isCollapsed = false;
            break;
        }
    });
    const Branch& branch = branches_[*index];
    logDetailLine("📌 addSiteNodeToBranch: Added siteNode '" + nodeId + "' to branch '" + branch.name +
            "' (parentId: " + (parentId ? parentId->toString() : std::string("nil")) + ")");
    logLine("   Branch now has " + std::to_string(branch.siteNodes.size()) + " siteNodes");
    sendChangeNotice();
}

// The name must match exactly, and only open topics of the current map count. A closed topic, or
// one on another map, with the same name therefore leads to a new topic. If several match, the
// first in list order takes the node.
void MindmapGraph::addSiteNodeToBranchByName(const std::string& branchName, SiteNode siteNode) {
    logLine("🔍 Looking for branch: '" + branchName + "'");
    std::string names;
    for (const auto& branch : branches_) {
        if (branch.deletedAt || branch.mapId != currentMapId.get()) continue;
        if (!names.empty()) names += ", ";
        names += "'" + branch.name + "'";
    }
    logLine("   Existing active branches: " + names);

    for (const auto& branch : branches_) {
        if (branch.name != branchName || branch.deletedAt || branch.mapId != currentMapId.get()) continue;
        // The id is copied because the call below edits the list being looped over. Afterwards the
        // topic is looked up again by id instead of through `branch`, and the return ends the
        // loop.
        const Uuid id = branch.id;
        logLine("✅ Found existing active branch '" + branchName + "' with " + std::to_string(branch.siteNodes.size()) +
                " siteNodes");
        addSiteNodeToBranch(id, std::move(siteNode));
        const auto index = branchIndex(id);
        logLine("   Now has " + std::to_string(index ? branches_[*index].siteNodes.size() : 0) + " siteNodes");
        return;
    }
    logLine("⚠️ Branch '" + branchName + "' not found, creating new branch");
    appendNewBranch({.name = branchName, .siteNode = std::move(siteNode)});
    logLine("   Total branches now: " + std::to_string(branches_.size()));
}

// Using a topic also brings it back from hiding. The active flags do not move here: the new time
// counts when updateActiveBranches next ranks the topics.
void MindmapGraph::touchBranch(const Uuid& branchId) {
    const auto index = branchIndex(branchId);
    if (!index) return;
    editBranch(*index, [](Branch& branch) {
        branch.lastInteractedAt = Date::now();
        branch.isHidden = false;
    });
    sendChangeNotice();
    persistBranchImmediately(branches_[*index]);
}

// lastInteractedAt is left alone, so pinning does not change a topic's place in the recency
// ranking.
void MindmapGraph::togglePinned(const Uuid& branchId) {
    const auto index = branchIndex(branchId);
    if (!index) return;
    editBranch(*index, [](Branch& branch) { branch.isPinned = !branch.isPinned; });
    sendChangeNotice();
    save();
}

// Searches the topics of all maps and stops at the first that holds the node undeleted. A topic
// that only keeps a deleted record of it is passed over.
void MindmapGraph::touchBranchContainingSiteNode(const Uuid& siteNodeId) {
    for (std::size_t b = 0; b < branches_.size(); ++b) {
        const auto& nodes = branches_[b].siteNodes;
        const bool holds = std::any_of(nodes.begin(), nodes.end(),
                                       [&](const SiteNode& n) { return n.id == siteNodeId && !n.deletedAt; });
        if (!holds) continue;
        editBranch(b, [](Branch& branch) {
            branch.lastInteractedAt = Date::now();
            branch.isHidden = false;
        });
        sendChangeNotice();
        save();
        return;
    }
}

// Unlike touchBranchContainingSiteNode, this leaves lastInteractedAt as it was. Visible topics are
// skipped, so nothing is sent or written unless a flag really changes.
void MindmapGraph::unhideBranchIfHidden(const Uuid& siteNodeId) {
    for (std::size_t b = 0; b < branches_.size(); ++b) {
        if (!branches_[b].isHidden) continue;
        const auto& nodes = branches_[b].siteNodes;
        const bool holds = std::any_of(nodes.begin(), nodes.end(),
                                       [&](const SiteNode& n) { return n.id == siteNodeId && !n.deletedAt; });
        if (!holds) continue;
        editBranch(b, [](Branch& branch) { branch.isHidden = false; });
        logDetailLine("👁️ Unhid topic '" + branches_[b].name + "' — navigated to a SiteNode inside it");
        sendChangeNotice();
        persistBranchImmediately(branches_[b]);
        return;
    }
}

// Marks the more recently used half of the current map's topics as active and the rest as
// inactive. Topics of other maps are not ranked.
void MindmapGraph::updateActiveBranches() {
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < branches_.size(); ++i)
        if (branches_[i].mapId == currentMapId.get()) members.push_back(i);
    if (members.empty()) return;
    // The sort is stable so that topics with equal times keep their list order and their flags do
    // not flip between runs.
    std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
        return branches_[a].lastInteractedAt > branches_[b].lastInteractedAt;
    });
    // Rounds down but gives at least one: 5 topics make 5 / 2 = 2 active, while a single topic is
    // counted as 2 and makes 1.
    const std::size_t activeCount = std::max<std::size_t>(members.size(), 2) / 2;
    // The first topic with the same id takes the flag (ids are unique in practice).
    std::unordered_map<Uuid, std::size_t> firstWithId;
    firstWithId.reserve(branches_.size());
    for (std::size_t i = 0; i < branches_.size(); ++i) firstWithId.emplace(branches_[i].id, i);
    bool changedAny = false;
    for (std::size_t k = 0; k < members.size(); ++k) {
        const bool active = k < activeCount;
        // `at` finds an entry for each member, because the map was filled from the whole list just
        // above.
        Branch& target = branches_[firstWithId.at(branches_[members[k]].id)];
        if (target.isActive == active) continue;
        target.isActive = active;
        changedAny = true;
    }
    // The flags are set directly in branches_, not through editBranch, so the change is noted
    // here, and only if a flag flipped.
    if (changedAny) noteBranchesChanged();
}

// ---- Appearance edits -------------------------------------------------------------

void MindmapGraph::recolorBranch(const Uuid& branchId, std::int64_t colorIndex) {
    const auto index = editTopicLook(*this, branchId, [&](Branch& branch) { branch.colorIndex = colorIndex; });
    if (!index) return;
    logDetailLine("🎨 Recolored branch '" + branches_[*index].name + "' to palette index " + std::to_string(colorIndex));
}

// An empty character clears the one set before.
void MindmapGraph::setCharacter(std::optional<NodeCharacter> character, const Uuid& branchId) {
    editTopicLook(*this, branchId, [&](Branch& branch) { branch.character = character; });
}

void MindmapGraph::setBranchStyle(std::optional<BranchStyle> style, const Uuid& branchId) {
    editTopicLook(*this, branchId, [&](Branch& branch) { branch.branchStyle = style; });
}

void MindmapGraph::setSiteNodeCharacter(std::optional<NodeCharacter> character, const Uuid& siteNodeId) {
    const auto at = topic_lookups::findSiteNodeAt(branches_, siteNodeId);
    if (!at) return;
    editBranch(at->branch, [&](Branch& branch) {
        auto& node = branch.siteNodes[at->node];
        node.character = character;
        // 10 is also the ceiling in incrementMaturity, so later increments leave the node alone.
        // Clearing the character does not bring the earlier maturity back.
        if (character) node.maturity = 10;
    });
    sendChangeNotice();
    save();
}

void MindmapGraph::incrementMaturity(const Uuid& siteNodeId) {
    const auto at = topic_lookups::findSiteNodeAt(branches_, siteNodeId);
    if (!at) return;
    const std::int64_t current = branches_[at->branch].siteNodes[at->node].maturity;
    // Values below 1 count as 1 and the result stops at 10: 0 becomes 2, 9 becomes 10, and 10
    // stays 10, which returns below without a notice or a write.
    const std::int64_t next = std::min<std::int64_t>(std::max<std::int64_t>(current, 1) + 1, 10);
    if (next == current) return;
    editBranch(at->branch, [&](Branch& branch) { branch.siteNodes[at->node].maturity = next; });
    sendChangeNotice();
    // Read again from branches_ after the edit, so the node handed over carries the new maturity.
    persistSiteNodeImmediately(branches_[at->branch].siteNodes[at->node], branches_[at->branch].id);
}

}  // namespace ombrel
