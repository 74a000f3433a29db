/*
 * Writes a map record to JSON and reads it back under the same keys, with one field list serving
 * both writer types.
 */
#include "Models/Map.h"

#include "Models/JsonRecordCoding.h"
#include "Models/JsonRecordTextWriter.h"

namespace ombrel {

template <typename Writer>
void Map::visitFields(Writer& w) const {
    w.put("id", id);
    w.put("name", name);
    w.put("colorPalette", rawValue(colorPalette));
    w.put("createdAt", createdAt);
    w.put("lastAccessedAt", lastAccessedAt);
    w.put("isActive", isActive);
    // An exported map carries no data store id; fromJson treats the key as optional, so such a
    // record still loads.
    if (!w.coding().isExporting()) w.putOptional("dataStoreId", dataStoreId);
}

// The template's body is visible only here, so each writer type needs its own instantiation or its
// callers fail to link.
template void Map::visitFields(JsonRecordWriter&) const;
template void Map::visitFields(JsonRecordTextWriter&) const;

nlohmann::json Map::toJson(const JsonCoding& coding) const { return JsonRecordWriter::encode(*this, coding); }

Map Map::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonRecordReader r(json, coding);
    Map map;
    map.id = r.requiredInt("id");
    map.name = r.requiredString("name");
    map.colorPalette = colorPaletteFromRawOrDefault(r.requiredString("colorPalette"));
    map.createdAt = r.requiredDate("createdAt");
    map.lastAccessedAt = r.requiredDate("lastAccessedAt");
    map.isActive = r.requiredBool("isActive");
    map.dataStoreId = r.optionalUuid("dataStoreId");
    return map;
}

}  // namespace ombrel
