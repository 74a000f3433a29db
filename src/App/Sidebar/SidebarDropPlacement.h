#pragma once

#include "App/Sidebar/MoveRequests.h"
#include "App/MapDragPayloads.h"

#include <optional>
#include <variant>
#include <vector>

namespace ombrel {
struct Branch;
struct SiteNode;
struct Subtopic;
}  // namespace ombrel

namespace ombrel::sidebar {

struct RootItem;

/// Where a drag over a topic's top-level list would land.
struct TopLevelDropState {
    enum class Kind { insert, nest };
    Kind kind = Kind::insert;
    /// insert: the gap before the item at this index (the item count: after the last).
    int index = 0;
    /// nest: the subtopic to land in.
    Uuid subtopicId;

    static TopLevelDropState insert(int index) { return {Kind::insert, index, Uuid{}}; }
    static TopLevelDropState nest(const Uuid& subtopicId) { return {Kind::nest, 0, subtopicId}; }
    bool operator==(const TopLevelDropState&) const = default;
};

/// A vertical span in the coordinates of a topic's top-level list.
struct DropSpan {
    double top = 0.0;
    double height = 0.0;
    double bottom() const { return top + height; }
    bool operator==(const DropSpan&) const = default;
};

/// The resting frame of one top-level item (taken with no gap shown).
struct TopLevelDropEntry {
    /// Absent when the item reported no bounds: such an item never attracts a drop.
    std::optional<DropSpan> frame;
    /// The subtopic of a subtopic item.
    std::optional<Uuid> subtopicId;
    /// The subtopic's header, when it reported one.
    std::optional<DropSpan> headerFrame;
};

/// The landing place for a point at height `y`. A subtopic header containing y (edges
/// included; the earliest wins) splits in three: its top third inserts before it, its
/// bottom third (half for the last item) inserts after it, the middle nests. Otherwise
/// the nearest item top (the earlier on a tie) or, when nearer, the last item's bottom
/// decides the gap. No value when no item has bounds.
std::optional<TopLevelDropState> topLevelLandingPlace(const std::vector<TopLevelDropEntry>& entries, double y);

/// A dropped site node's or subtopic's payload names the record (`id`) and the topic it
/// comes from (`holderId`).

/// What a dropped site node turns into.
using SiteNodeLanding = std::variant<std::monostate, SiteNodeMoveRequest, AppendSiteNodeRequest>;

/// A site node landed on a topic's top level at `state` (no state: nothing).
SiteNodeLanding landSiteNode(const drag::Ids& payload, const std::optional<TopLevelDropState>& state,
                             const Branch& branch, const std::vector<RootItem>& items);
/// A subtopic landed on a topic's top level; nothing for a drop into itself or below
/// itself in its own topic, or into the gap right in front of itself.
std::optional<SubtopicMoveRequest> landSubtopic(const drag::Ids& payload,
                                                const std::optional<TopLevelDropState>& state, const Branch& branch,
                                                const std::vector<RootItem>& items);
/// The same two, against the topic's top-level items as the topic now has them.
SiteNodeLanding landSiteNodeOnTopLevel(const drag::Ids& payload, const std::optional<TopLevelDropState>& state,
                                       const Branch& branch);
std::optional<SubtopicMoveRequest> landSubtopicOnTopLevel(const drag::Ids& payload,
                                                          const std::optional<TopLevelDropState>& state,
                                                          const Branch& branch);

/// The site node that stands for an item when another is to be placed in front of it:
/// a block's root, or a subtopic's earliest live member (stored order) in its subtree.
std::optional<Uuid> representativeSiteNodeId(const RootItem& item, const Branch& branch);

/// Whether `candidate` is `ancestor` or lies below it (following parent links through
/// every subtopic of the topic, deleted ones included; a cycle or a missing link: false).
bool isDescendantSubtopic(const Uuid& candidate, const Uuid& ancestor, const Branch& branch);

/// A site node dropped on a topic's header: the topic's top level, no place named.
SiteNodeMoveRequest headerSiteNodeMove(const drag::Ids& payload, const Uuid& branchId);
/// A subtopic dropped on a topic's header: a top-level subtopic, no place named.
SubtopicMoveRequest headerSubtopicMove(const drag::Ids& payload, const Uuid& branchId);

/// Below this height (points from the header's top) a site node dropped on a nested
/// subtopic's header goes in front of it; lower down it goes inside.
inline constexpr double kSubtopicSiteNodeNestBelow = 17.16;
/// The same split for a dropped subtopic.
inline constexpr double kSubtopicNestBelow = 16.9;
/// Below this height a site node dropped on a row hangs under it; above, in front of it.
inline constexpr double kRowNestBelow = 18.0;

/// A site node dropped at height `y` on the header of a nested subtopic.
SiteNodeMoveRequest subtopicHeaderSiteNodeDrop(const drag::Ids& payload, double y, const Branch& branch,
                                               const Subtopic& subtopic);
/// A subtopic dropped at height `y` on the header of a nested subtopic; nothing for a
/// drop on itself or on one of its own descendants in its topic.
std::optional<SubtopicMoveRequest> subtopicHeaderSubtopicDrop(const drag::Ids& payload, double y,
                                                              const Branch& branch, const Subtopic& subtopic);
/// A site node dropped at height `y` on a row that takes drops (inside a subtopic);
/// nothing for a row dropped on itself.
std::optional<SiteNodeMoveRequest> siteNodeRowDrop(const drag::Ids& payload, double y, const Uuid& branchId,
                                                   const std::optional<Uuid>& rowSubtopicId, const SiteNode& rowNode);

}  // namespace ombrel::sidebar
