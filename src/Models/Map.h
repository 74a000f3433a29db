#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Platform/ColorPalette.h"
#include "Models/JsonCoding.h"
#include "Platform/Date.h"
#include "Platform/Uuid.h"

namespace ombrel {

/// One of the user's maps: a named collection of topics with its own colour palette
/// and its own website data store. Id 1 is the default map, which cannot be deleted.
struct Map {
    /// The row id of the default map.
    static constexpr std::int64_t kDefaultMapId = 1;

    std::int64_t id = 0;
    std::string name;
    ColorPalette colorPalette = ColorPalette::defaultPalette;
    Date createdAt;
    Date lastAccessedAt;
    bool isActive = true;
    /// The map's own website data store. Absent until one is assigned: reading never
    /// invents one; the map repository back-fills missing ids once at start-up.
    std::optional<Uuid> dataStoreId;

    bool isDefault() const { return id == kDefaultMapId; }

    bool operator==(const Map&) const = default;

    /// Leaves "dataStoreId" out when the coding carries the export marker.
    nlohmann::json toJson(const JsonCoding& coding = {}) const;
    /// Names each field `toJson` writes, in turn, to `writer` (a `JsonRecordWriter` or a
    /// `JsonRecordTextWriter`).
    template <typename Writer>
    void visitFields(Writer& writer) const;
    /// Throws `RecordCodingError`. An unknown palette reads as the default palette.
    static Map fromJson(const nlohmann::json& json, const JsonCoding& coding = {});
};

}  // namespace ombrel
