#pragma once

#include "Platform/Uuid.h"

#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

/// The four things of the map that can be dragged inside the window, each carried as a
/// small JSON object of ids under a content type of its own. The ids name records; the
/// receiver looks them up in the map itself.
///
/// A payload arriving on a drop may come from any application: `decode` reads at most
/// `kMaxDragPayloadBytes`, wants a JSON object whose every member of the record is a
/// UUID string (members it does not know are ignored) and refuses anything else.

/// The drag content types (MIME strings), shared by the sidebar, the trough and the
/// startup dock. Each offers its payload's JSON and nothing else.
namespace drag_types {
inline constexpr const char* kBranchId = "app.ombrel.Ombrel.branch-id";
inline constexpr const char* kSiteNodeId = "app.ombrel.Ombrel.sitenode-id";
inline constexpr const char* kSubtopicId = "app.ombrel.Ombrel.subtopic-id";
inline constexpr const char* kPageId = "app.ombrel.Ombrel.page-id";
}  // namespace drag_types

/// No payload of ours comes near this; a larger offer is refused unread.
inline constexpr std::size_t kMaxDragPayloadBytes = 1024;

/// A dragged topic (from its sidebar header).
struct DraggedBranchID {
    Uuid id;
    static constexpr const char* contentType = drag_types::kBranchId;
    std::string encode() const;
    static std::optional<DraggedBranchID> decode(std::string_view bytes);
};

/// A dragged record with the record that holds it: a site node from its sidebar row or
/// a subtopic from its header, each with its topic; a page from a trough or dock tile,
/// with its site node. `Kind` gives the content type and the two members' keys.
template <typename Kind>
struct DraggedHeldID {
    Uuid id;
    Uuid holderId;
    static constexpr const char* contentType = Kind::contentType;
    std::string encode() const;
    static std::optional<DraggedHeldID> decode(std::string_view bytes);
};

struct SiteNodeDragKind {
    static constexpr const char* contentType = drag_types::kSiteNodeId;
    static constexpr const char* idKey = "id";
    static constexpr const char* holderKey = "branchId";
};
struct SubtopicDragKind {
    static constexpr const char* contentType = drag_types::kSubtopicId;
    static constexpr const char* idKey = "id";
    static constexpr const char* holderKey = "branchId";
};
struct PageDragKind {
    static constexpr const char* contentType = drag_types::kPageId;
    static constexpr const char* idKey = "pageId";
    static constexpr const char* holderKey = "siteNodeId";
};

using DraggedSiteNodeID = DraggedHeldID<SiteNodeDragKind>;
using DraggedSubtopicID = DraggedHeldID<SubtopicDragKind>;
using DraggedPageID = DraggedHeldID<PageDragKind>;
extern template struct DraggedHeldID<SiteNodeDragKind>;
extern template struct DraggedHeldID<SubtopicDragKind>;
extern template struct DraggedHeldID<PageDragKind>;

}  // namespace ombrel
