#pragma once

#include "Platform/Uuid.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

/// What the front end's drags of the map carry, without the records: the content type
/// of each kind and its payload's text, written and read here. A payload arriving on a
/// drop may come from any application; `decode` refuses anything that is not one of ours.
namespace ombrel::drag {

/// The four things of the map dragged inside the window.
enum class Kind { branch, siteNode, subtopic, page };

/// The content type (MIME string) a drag of `kind` offers.
const char* contentType(Kind kind);
/// The kind a content type names; none for a type not ours.
std::optional<Kind> kindOf(std::string_view contentType);
/// No payload of ours comes near this; a larger offer is refused unread.
std::size_t maxPayloadBytes();

/// The ids a drag carries: the record dragged, and what holds it (a site node's or a
/// subtopic's topic, a page's site node; unused for a topic).
struct Ids {
    Uuid id;
    Uuid holderId;
    bool operator==(const Ids&) const = default;
};

/// The payload's text for a drag of `kind`.
std::string encode(Kind kind, const Ids& ids);
/// The ids of a dropped payload of `kind`; none for text that is not one.
std::optional<Ids> decode(Kind kind, std::string_view text);

}  // namespace ombrel::drag
