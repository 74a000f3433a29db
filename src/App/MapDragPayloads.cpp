/*
 * Turns a drag's kind and ids into the content type and text that travel with it, and back again.
 * A drag offers contentType and encode; a drop goes the other way, from kindOf to decode with the
 * kind it found. The text format belongs to the payload types of Models/DragPayloads.h, and the
 * switches here pick one by kind.
 */
#include "App/MapDragPayloads.h"

#include "Models/DragPayloads.h"

namespace ombrel::drag {

const char* contentType(Kind kind) {
    switch (kind) {
        case Kind::branch: return drag_types::kBranchId;
        case Kind::siteNode: return drag_types::kSiteNodeId;
        case Kind::subtopic: return drag_types::kSubtopicId;
        case Kind::page: return drag_types::kPageId;
    }
    return drag_types::kPageId;
}

std::optional<Kind> kindOf(std::string_view type) {
    // Asks contentType for each kind, so the two directions cannot disagree; a new kind has to
    // join this list as well, or its drops go unrecognised.
    for (const Kind kind : {Kind::branch, Kind::siteNode, Kind::subtopic, Kind::page})
        if (type == contentType(kind)) return kind;
    return std::nullopt;
}

std::size_t maxPayloadBytes() { return kMaxDragPayloadBytes; }

std::string encode(Kind kind, const Ids& ids) {
    switch (kind) {
        case Kind::branch: return DraggedBranchID{ids.id}.encode();
        case Kind::siteNode: return DraggedSiteNodeID{ids.id, ids.holderId}.encode();
        case Kind::subtopic: return DraggedSubtopicID{ids.id, ids.holderId}.encode();
        case Kind::page: return DraggedPageID{ids.id, ids.holderId}.encode();
    }
    return {};
}

std::optional<Ids> decode(Kind kind, std::string_view text) {
    switch (kind) {
        case Kind::branch:
            // A topic has no holder: encode leaves holderId out, and it comes back here as a
            // default Uuid.
            if (const auto p = DraggedBranchID::decode(text)) return Ids{p->id, Uuid()};
            break;
        case Kind::siteNode:
            if (const auto p = DraggedSiteNodeID::decode(text)) return Ids{p->id, p->holderId};
            break;
        case Kind::subtopic:
            if (const auto p = DraggedSubtopicID::decode(text)) return Ids{p->id, p->holderId};
            break;
        case Kind::page:
            if (const auto p = DraggedPageID::decode(text)) return Ids{p->id, p->holderId};
            break;
    }
    return std::nullopt;
}

}  // namespace ombrel::drag
