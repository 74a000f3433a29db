/*
 * Converts a visit to a JSON object and back, with ids as strings and the timestamp as a plain
 * number. Both directions spell out the same keys, so a key changed in one must change in the
 * other. Empty optionals are left out on writing, and a null counts as absent on reading.
 */
#include "Models/NavigationHistoryEntry.h"

#include <nlohmann/json.hpp>

namespace ombrel {

nlohmann::json OldNavigationHistoryEntry::toJson() const {
    nlohmann::json json = {
        {"pageId", pageId.toString()},
        {"siteNodeId", siteNodeId.toString()},
        {"url", url.absoluteString()},
        {"timestamp", timestamp.referenceSeconds()},
    };
    if (title) json["title"] = *title;
    if (branchId) json["branchId"] = branchId->toString();
    if (branchName) json["branchName"] = *branchName;
    return json;
}

OldNavigationHistoryEntry OldNavigationHistoryEntry::fromJson(const nlohmann::json& json) {
    // A missing key or a value that is not a string already throws inside nlohmann; the explicit
    // throw covers text that is no UUID, under the same exception base.
    const auto uuidAt = [&](const char* key) {
        const auto parsed = Uuid::parse(json.at(key).get<std::string>());
        if (!parsed) throw nlohmann::json::other_error::create(501, std::string("invalid UUID for ") + key, &json);
        return *parsed;
    };
    OldNavigationHistoryEntry entry;
    entry.pageId = uuidAt("pageId");
    entry.siteNodeId = uuidAt("siteNodeId");
    const auto url = Url::parse(json.at("url").get<std::string>());
    if (!url) throw nlohmann::json::other_error::create(501, "invalid URL", &json);
    entry.url = *url;
    entry.timestamp = Date::fromReferenceSeconds(json.at("timestamp").get<double>());
    if (json.contains("title") && !json["title"].is_null()) entry.title = json["title"].get<std::string>();
    // A branch id that is present but malformed rejects the whole entry instead of being dropped.
    if (json.contains("branchId") && !json["branchId"].is_null()) entry.branchId = uuidAt("branchId");
    if (json.contains("branchName") && !json["branchName"].is_null())
        entry.branchName = json["branchName"].get<std::string>();
    return entry;
}

}  // namespace ombrel
