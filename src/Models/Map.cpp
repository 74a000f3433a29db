#include "Models/Map.h"

#include "Models/JsonRecordCoding.h"

namespace ombrel {

nlohmann::json Map::toJson(const JsonCoding& coding) const {
    JsonRecordWriter w(coding);
    w.put("id", id);
    w.put("name", name);
    w.put("colorPalette", std::string(rawValue(colorPalette)));
    w.put("createdAt", createdAt);
    w.put("lastAccessedAt", lastAccessedAt);
    w.put("isActive", isActive);
    if (!coding.isExporting()) w.putOptional("dataStoreId", dataStoreId);
    return w.take();
}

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
