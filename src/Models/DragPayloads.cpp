/*
 * Turns dragged record ids into small JSON texts and back. Encoding writes the text by hand from
 * fixed keys and UUID strings. Decoding first bounds the size and demands a JSON object, then
 * reads each id by its key, and gives nothing as soon as one step fails.
 */
#include "Models/DragPayloads.h"

#include <nlohmann/json.hpp>

namespace ombrel {

namespace {

/// The JSON object of a payload, or nothing for oversized, malformed or non-object text.
std::optional<nlohmann::json> payloadObject(std::string_view bytes) {
    // The size is tested before parsing, so a huge drop costs no parse; exactly 1024 bytes still
    // passes.
    if (bytes.empty() || bytes.size() > kMaxDragPayloadBytes) return std::nullopt;
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // tested next.
    auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return json;
}

/// A required member that must be a UUID string.
std::optional<Uuid> uuidMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return Uuid::parse(it->get_ref<const std::string&>());
}

/// Members written in the record's order, no whitespace.
std::string encodePairs(std::initializer_list<std::pair<const char*, const Uuid*>> members) {
    // Keys are written without escaping, so a key must hold no quote or backslash.
    std::string out = "{";
    bool first = true;
    for (const auto& [key, id] : members) {
        if (!first) out += ',';
        first = false;
        out += '"';
        out += key;
        out += "\":\"";
        out += id->toString();
        out += '"';
    }
    out += '}';
    return out;
}

}  // namespace

std::string DraggedBranchID::encode() const { return encodePairs({{"id", &id}}); }

std::optional<DraggedBranchID> DraggedBranchID::decode(std::string_view bytes) {
    const auto json = payloadObject(bytes);
    if (!json) return std::nullopt;
    const auto id = uuidMember(*json, "id");
    if (!id) return std::nullopt;
    return DraggedBranchID{*id};
}

template <typename Kind>
std::string DraggedHeldID<Kind>::encode() const {
    return encodePairs({{Kind::idKey, &id}, {Kind::holderKey, &holderId}});
}

template <typename Kind>
std::optional<DraggedHeldID<Kind>> DraggedHeldID<Kind>::decode(std::string_view bytes) {
    const auto json = payloadObject(bytes);
    if (!json) return std::nullopt;
    const auto recordId = uuidMember(*json, Kind::idKey);
    const auto holder = uuidMember(*json, Kind::holderKey);
    if (!recordId || !holder) return std::nullopt;
    return DraggedHeldID{*recordId, *holder};
}

// The member bodies live in this file, so a new kind needs its instantiation here besides the
// extern line in the header.
template struct DraggedHeldID<SiteNodeDragKind>;
template struct DraggedHeldID<SubtopicDragKind>;
template struct DraggedHeldID<PageDragKind>;

}  // namespace ombrel
