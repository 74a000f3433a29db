/*
 * Converts the canvas layout to and from JSON as its raw text, and throws on input that is not a
 * known text.
 */
#include "Models/MindmapLayoutType.h"

#include <nlohmann/json.hpp>

namespace ombrel {

void to_json(nlohmann::json& json, MindmapLayoutType type) { json = std::string(rawValue(type)); }

void from_json(const nlohmann::json& json, MindmapLayoutType& type) {
    if (!json.is_string()) throw nlohmann::json::type_error::create(302, "layout type must be text", &json);
    const auto parsed = mindmapLayoutTypeFromRaw(json.get_ref<const std::string&>());
    if (!parsed)
        throw nlohmann::json::other_error::create(501, "unknown layout type '" + json.get<std::string>() + "'",
                                                  &json);
    // Reached only after both checks, so a throw leaves the caller's value unchanged.
    type = *parsed;
}

}  // namespace ombrel
