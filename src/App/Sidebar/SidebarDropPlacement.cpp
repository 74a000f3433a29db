/*
 * Turns a pointer position during a sidebar drag into a move request. For a topic's top level this
 * takes two steps: `topLevelLandingPlace` reduces the measured frames and a height to a gap or a
 * nesting target, and the `land...` functions combine that state with the payload and the topic's
 * items. Drops on headers and rows skip the first step and compare the height with a fixed
 * threshold. The functions keep no state and change no records; they only build requests, whose
 * ids `checkedMove` can then test.
 */
#include "App/Sidebar/SidebarDropPlacement.h"

#include "App/Sidebar/SidebarRowModel.h"
#include "Models/Branch.h"

#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace ombrel::sidebar {

std::optional<TopLevelDropState> topLevelLandingPlace(const std::vector<TopLevelDropEntry>& entries, double y) {
    if (entries.empty()) return std::nullopt;
    const int last = static_cast<int>(entries.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        const auto& entry = entries[static_cast<std::size_t>(i)];
        // Plain blocks and unmeasured or flat headers are left to the nearest-edge search below.
        if (!entry.subtopicId || !entry.headerFrame || entry.headerFrame->height <= 0.0) continue;
        const auto& header = *entry.headerFrame;
        if (y < header.top || y > header.bottom()) continue;
        const double topBand = header.height / 3.0;
        // For a header from 30 to 60, y = 39 inserts before, 45 nests and 55 inserts after. On the
        // last item the lower band starts at 45 instead of 50, so 46 already inserts after it.
        const double bottomBand = i == last ? header.height / 2.0 : header.height / 3.0;
        if (y < header.top + topBand) return TopLevelDropState::insert(i);
        if (y > header.bottom() - bottomBand) return TopLevelDropState::insert(i + 1);
        return TopLevelDropState::nest(*entry.subtopicId);
    }
    double best = std::numeric_limits<double>::max();
    int bestIndex = -1;
    int lastWithFrame = -1;
    for (int i = 0; i <= last; ++i) {
        const auto& frame = entries[static_cast<std::size_t>(i)].frame;
        if (!frame || frame->height <= 0.0) continue;  // an item without bounds attracts nothing
        lastWithFrame = i;
        const double distance = std::abs(y - frame->top);
        // The strict comparison lets the earlier item win a tie.
        if (distance < best) {
            best = distance;
            bestIndex = i;
        }
    }
    if (bestIndex < 0) return std::nullopt;
    // The first condition guarantees that the last item has a frame before it is dereferenced.
    // With tops at 0 and 30 and a last bottom at 60, y = 20 gives gap 1, while y = 50 is 10 from
    // the bottom but 20 from the nearest top and gives gap 2.
    if (lastWithFrame == last && std::abs(y - entries.back().frame->bottom()) < best) bestIndex = last + 1;
    return TopLevelDropState::insert(bestIndex);
}

std::optional<Uuid> representativeSiteNodeId(const RootItem& item, const Branch& branch) {
    if (!item.isSubtopic()) {
        const auto& rows = item.rows();
        if (rows.empty()) return std::nullopt;
        return rows.front().siteNode.id;
    }
    // Members of nested subtopics count too, so a subtopic with no direct site nodes can still be
    // represented. With no live member in the whole subtree there is no value, and the caller's
    // request then names no sibling.
    const auto ids = subtopicAndDescendantIds(branch, item.subtopic().id);
    // The stored order of the full array (deleted records included) decides.
    for (const auto& node : branch.siteNodes)
        if (node.isLive() && node.subtopicId && ids.contains(*node.subtopicId)) return node.id;
    return std::nullopt;
}

// Climbs from `candidate` one parent at a time until it meets `ancestor` or runs out of links.
bool isDescendantSubtopic(const Uuid& candidate, const Uuid& ancestor, const Branch& branch) {
    std::optional<Uuid> current = candidate;
    std::unordered_set<Uuid> visited;
    while (current) {
        if (*current == ancestor) return true;
        // Stops a loop in the parent links: with A under B and B under A, a search for C visits A,
        // then B, then ends at A again.
        if (!visited.insert(*current).second) return false;
        std::optional<Uuid> next;
        for (const auto& subtopic : branch.subtopics)
            if (subtopic.id == *current) {
                next = subtopic.parentId;
                break;
            }
        current = next;
    }
    return false;
}

SiteNodeLanding landSiteNode(const drag::Ids& payload, const std::optional<TopLevelDropState>& state,
                             const Branch& branch, const std::vector<RootItem>& items) {
    if (!state) return std::monostate{};
    if (state->kind == TopLevelDropState::Kind::nest)
        return SiteNodeMoveRequest{payload.id, payload.holderId, branch.id, state->subtopicId, std::nullopt,
                                   std::nullopt};
    // With three items, indexes 0 to 2 place the node before an item and 3 appends it; a negative
    // index lands nowhere.
    if (state->index < 0) return std::monostate{};
    // The sibling named for a subtopic item may lie inside that subtopic, although the request
    // itself targets the top level.
    if (static_cast<std::size_t>(state->index) < items.size())
        return SiteNodeMoveRequest{payload.id,   payload.holderId, branch.id, std::nullopt, std::nullopt,
                                   representativeSiteNodeId(items[static_cast<std::size_t>(state->index)], branch)};
    return AppendSiteNodeRequest{payload.id, payload.holderId, branch.id};
}

std::optional<SubtopicMoveRequest> landSubtopic(const drag::Ids& payload,
                                                const std::optional<TopLevelDropState>& state, const Branch& branch,
                                                const std::vector<RootItem>& items) {
    if (!state) return std::nullopt;
    if (state->kind == TopLevelDropState::Kind::nest) {
        const auto& target = state->subtopicId;
        if (target == payload.id) return std::nullopt;
        // Parent links are followed in `branch` alone, so the test applies only when the subtopic
        // comes from this same topic.
        if (payload.holderId == branch.id && isDescendantSubtopic(target, payload.id, branch)) return std::nullopt;
        return SubtopicMoveRequest{payload.id, payload.holderId, branch.id, target, std::nullopt};
    }
    std::optional<Uuid> before;
    // A subtopic can only be placed before another subtopic, so site node blocks after the gap are
    // skipped. For node, S1, node, S2, gap 2 gives S2 and gap 4 gives no sibling, which still
    // produces a request.
    for (std::size_t i = static_cast<std::size_t>(std::max(state->index, 0)); i < items.size(); ++i)
        if (items[i].isSubtopic()) {
            before = items[i].subtopic().id;
            break;
        }
    if (before == payload.id) return std::nullopt;
    return SubtopicMoveRequest{payload.id, payload.holderId, branch.id, std::nullopt, before};
}

SiteNodeLanding landSiteNodeOnTopLevel(const drag::Ids& payload, const std::optional<TopLevelDropState>& state,
                                       const Branch& branch) {
    // The items are rebuilt from `branch`, so the index in `state` must count the same top-level
    // list.
    return landSiteNode(payload, state, branch, mergedRootItems(branch, std::nullopt));
}

std::optional<SubtopicMoveRequest> landSubtopicOnTopLevel(const drag::Ids& payload,
                                                          const std::optional<TopLevelDropState>& state,
                                                          const Branch& branch) {
    return landSubtopic(payload, state, branch, mergedRootItems(branch, std::nullopt));
}

// Unlike a drop past the last item, this gives a plain move with all targets absent, not an
// `AppendSiteNodeRequest`.
SiteNodeMoveRequest headerSiteNodeMove(const drag::Ids& payload, const Uuid& branchId) {
    return {payload.id, payload.holderId, branchId, std::nullopt, std::nullopt, std::nullopt};
}

SubtopicMoveRequest headerSubtopicMove(const drag::Ids& payload, const Uuid& branchId) {
    return {payload.id, payload.holderId, branchId, std::nullopt, std::nullopt};
}

SiteNodeMoveRequest subtopicHeaderSiteNodeDrop(const drag::Ids& payload, double y, const Branch& branch,
                                               const Subtopic& subtopic) {
    if (y > kSubtopicSiteNodeNestBelow)
        return {payload.id, payload.holderId, branch.id, subtopic.id, std::nullopt, std::nullopt};
    // Landing in front means joining the subtopic's own parent, or the top level if it has none. A
    // height of exactly 17.16 still counts as in front.
    return {payload.id,   payload.holderId, branch.id, subtopic.parentId, std::nullopt,
            representativeSiteNodeId(RootItem{subtopic}, branch)};
}

std::optional<SubtopicMoveRequest> subtopicHeaderSubtopicDrop(const drag::Ids& payload, double y,
                                                              const Branch& branch, const Subtopic& subtopic) {
    if (payload.id == subtopic.id) return std::nullopt;
    // Refused for both halves of the header: even landing in front of a descendant would put the
    // subtopic under itself or something below it.
    if (payload.holderId == branch.id && isDescendantSubtopic(subtopic.id, payload.id, branch)) return std::nullopt;
    if (y > kSubtopicNestBelow) return SubtopicMoveRequest{payload.id, payload.holderId, branch.id, subtopic.id, std::nullopt};
    return SubtopicMoveRequest{payload.id, payload.holderId, branch.id, subtopic.parentId, subtopic.id};
}

std::optional<SiteNodeMoveRequest> siteNodeRowDrop(const drag::Ids& payload, double y, const Uuid& branchId,
                                                   const std::optional<Uuid>& rowSubtopicId, const SiteNode& rowNode) {
    if (payload.id == rowNode.id) return std::nullopt;
    // Both outcomes keep the row's subtopic and differ in parent: at y = 20 the row becomes the
    // parent, at y = 10 the node joins the row's siblings just before it.
    if (y > kRowNestBelow)
        return SiteNodeMoveRequest{payload.id, payload.holderId, branchId, rowSubtopicId, rowNode.id, std::nullopt};
    return SiteNodeMoveRequest{payload.id, payload.holderId, branchId, rowSubtopicId, rowNode.parentId, rowNode.id};
}

}  // namespace ombrel::sidebar
