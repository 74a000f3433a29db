#include "Models/DragPayloads.h"

#include <nlohmann/json.hpp>

namespace ombrel {

namespace {

/// The JSON object of a payload, or nothing for oversized, malformed or non-object text.
std::optional<nlohmann::json> payloadObject(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kMaxDragPayloadBytes) return std::nullopt;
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

/// A payload of two required UUID members, in the record's field order.
template <typename Payload>
std::optional<Payload> decodeTwoIds(std::string_view bytes, const char* firstKey, const char* secondKey) {
    const auto json = payloadObject(bytes);
    if (!json) return std::nullopt;
    const auto first = uuidMember(*json, firstKey);
    const auto second = uuidMember(*json, secondKey);
    if (!first || !second) return std::nullopt;
    return Payload{*first, *second};
}

/// Members written in the record's order, no whitespace.
std::string encodePairs(std::initializer_list<std::pair<const char*, const Uuid*>> members) {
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

std::string DraggedSiteNodeID::encode() const { return encodePairs({{"id", &id}, {"branchId", &branchId}}); }

std::optional<DraggedSiteNodeID> DraggedSiteNodeID::decode(std::string_view bytes) {
    return decodeTwoIds<DraggedSiteNodeID>(bytes, "id", "branchId");
}

std::string DraggedSubtopicID::encode() const { return encodePairs({{"id", &id}, {"branchId", &branchId}}); }

std::optional<DraggedSubtopicID> DraggedSubtopicID::decode(std::string_view bytes) {
    return decodeTwoIds<DraggedSubtopicID>(bytes, "id", "branchId");
}

std::string DraggedPageID::encode() const { return encodePairs({{"pageId", &pageId}, {"siteNodeId", &siteNodeId}}); }

std::optional<DraggedPageID> DraggedPageID::decode(std::string_view bytes) {
    return decodeTwoIds<DraggedPageID>(bytes, "pageId", "siteNodeId");
}

}  // namespace ombrel
