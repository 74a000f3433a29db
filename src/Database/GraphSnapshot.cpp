/*
 * Converts the graph to and from its legacy JSON and reads the two legacy values of the defaults
 * store. For an import, `legacyBytes` fetches the text and `decodeLegacy` parses it through
 * `fromLegacyJson`, turning any exception into no value. The counts and ids of unreadable rows are
 * not written, so they do not survive a round trip.
 */
#include "Database/GraphSnapshot.h"

#include "Models/JsonRecordCoding.h"
#include "Platform/DefaultsStore.h"

namespace ombrel::db {

GraphSnapshot GraphSnapshot::fromLegacyJson(const nlohmann::json& json) {
    const JsonCoding coding = JsonCoding::legacy();
    if (!json.is_object()) {
        throw RecordCodingError(RecordCodingError::Kind::typeMismatch, "", "expected an object");
    }
    JsonRecordReader reader(json, coding);
    GraphSnapshot snapshot;
    snapshot.branches = reader.requiredArray<Branch>(
        "branches", [](const nlohmann::json& element, const JsonCoding& c) { return Branch::fromJson(element, c); });
    // A missing centre fails the whole read; the member's default of 400, 300 does not stand in
    // for it.
    snapshot.centerPosition.x = reader.requiredDouble("centerX");
    snapshot.centerPosition.y = reader.requiredDouble("centerY");
    return snapshot;
}

std::optional<GraphSnapshot> GraphSnapshot::decodeLegacy(std::string_view bytes) {
    try {
        return fromLegacyJson(nlohmann::json::parse(bytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

nlohmann::json GraphSnapshot::toLegacyJson() const {
    const JsonCoding coding = JsonCoding::legacy();
    nlohmann::json topics = nlohmann::json::array();
    for (const auto& branch : branches) topics.push_back(branch.toJson(coding));
    nlohmann::json json = nlohmann::json::object();
    json["branches"] = std::move(topics);
    json["centerX"] = centerPosition.x;
    json["centerY"] = centerPosition.y;
    return json;
}

std::optional<std::string> GraphSnapshot::legacyBytes(const platform::DefaultsStore& defaults) {
    auto value = defaults.value(kLegacyGraphKey);
    if (!value || value->is_null()) return std::nullopt;
    // Dumping a string would quote and escape it, and parsing that gives a string again, which
    // `fromLegacyJson` refuses as no object.
    if (value->is_string()) return value->get<std::string>();
    return value->dump();
}

std::optional<Point> GraphSnapshot::storedCenter(const platform::DefaultsStore& defaults) {
    auto value = defaults.value(kCenterPositionKey);
    if (!value) return std::nullopt;
    nlohmann::json point;
    try {
        point = value->is_string() ? nlohmann::json::parse(value->get<std::string>()) : *value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The size is checked before indexing: "[400,300]" passes, while "[400]" and "[400,null]" give
    // no value.
    if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number()) return std::nullopt;
    return Point{point[0].get<double>(), point[1].get<double>()};
}

}  // namespace ombrel::db
