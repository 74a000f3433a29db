/*
 * Defines how a share is put into JSON and read back: the manifest, the topic and map payloads,
 * and the wording of the errors. In each payload visitFields names the parts for writing, while
 * fromJson goes through readPayload, which reads the lists both kinds share after the parts of its
 * own. The two sides must agree on key names, since the parts are required when read. The manifest
 * is read strictly and reports a bad form as ShareError, whereas errors in a payload's records
 * travel as RecordCodingError. The manifest's digest covers the payload's exact bytes, so the
 * encoding must not vary between calls.
 */
#include "Sharing/ShareBundle.h"

#include "Models/JsonRecordCoding.h"
#include "Models/JsonRecordTextWriter.h"
#include "Platform/Crypto.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>

namespace ombrel::sharing {

namespace {

std::string shareErrorText(ShareError::Kind kind, std::int64_t version) {
    using K = ShareError::Kind;
    // With no default case, a compiler that warns about unhandled enumerators can point out a new
    // kind without a text. The return after the switch serves only values outside the enumeration.
    // The version enters the text of unsupportedVersion alone.
    switch (kind) {
        case K::noPayload: return "The share holds neither a topic nor a map.";
        case K::encodingFailed: return "The share could not be written: a record holds a number that is not finite.";
        case K::notAZip: return "The file is not a share file.";
        case K::missingManifest: return "The share file has no manifest.";
        case K::invalidFormat: return "The share file's manifest is not readable.";
        case K::unsupportedVersion:
            return "The share file has format version " + std::to_string(version) + ", which this version cannot open.";
        case K::missingPayload: return "The share file holds no content.";
        case K::payloadHashMismatch: return "The share file is damaged: its content does not match its manifest.";
        case K::imagePresenceMismatch: return "The share file is damaged: its images do not match its manifest.";
        case K::branchNotInGraph: return "The topic is no longer in the map.";
        case K::wrongKind: return "The share does not hold what was to be imported.";
        case K::currentMapMissing: return "The map to import into no longer exists.";
        case K::mapNotStored: return "A new map for the share could not be stored.";
        case K::unreadableRecords: return "The share file is damaged: its records could not be read.";
        case K::tooLarge: return "The share file is larger than a share can be.";
    }
    return "The share failed.";
}

/// The manifest's keys, all required, all of one JSON type.
const nlohmann::json& manifestKey(const nlohmann::json& object, const char* key, nlohmann::json::value_t type) {
    const auto found = object.find(key);
    if (found == object.end()) throw ShareError(ShareError::Kind::invalidFormat);
    // The parser stores a non-negative integer such as 1 as number_unsigned, so comparing the type
    // with number_integer would reject an ordinary version number. is_number_integer accepts both
    // forms but not 1.0. A null fails either way.
    const bool matches = type == nlohmann::json::value_t::number_integer
                             ? found->is_number_integer()
                             : found->type() == type;
    if (!matches) throw ShareError(ShareError::Kind::invalidFormat);
    return *found;
}

/// Whole-second UTC text, exactly "YYYY-MM-DDTHH:MM:SSZ".
std::optional<Date> strictShareDate(const std::string& text) {
    // Each 'd' stands for one digit and every other character for itself. "2025-01-02T03:04:05Z"
    // fits with its 20 characters; fractions of a second or an offset such as "+00:00" already
    // fail on length.
    static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != kShape.size()) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
    }
    // The loop checks only the shape: month 13 gets this far, and the parser has to judge the
    // values.
    return Date::parseIso8601(text);
}

// JSON has no form for NaN or infinity, and the library's dump would silently write null for them.
// The walk goes through arrays and objects at any depth and throws at the first such number.
void requireFinite(const nlohmann::json& json) {
    if (json.is_number_float()) {
        if (!std::isfinite(json.get<double>())) throw ShareError(ShareError::Kind::encodingFailed);
    } else if (json.is_structured()) {
        for (const auto& element : json) requireFinite(element);
    }
}

/// The share text of a payload: one pass over its records, each page and site node
/// written once and its copies taken from that text.
template <typename Payload>
std::string payloadText(const Payload& payload) {
    std::string text;
    // About 330 bytes a page in its site node, three times over, and a little for the rest.
    text.reserve(payload.pages.size() * 1000 + 4096);
    JsonRecordTextWriter writer(text, JsonCoding::share());
    writer.reuseEqualRecords();
    writer.write(payload);
    // The writer notes a non-finite number instead of throwing, so the check has to follow the
    // write; on failure the finished text is dropped.
    if (writer.wroteNonFiniteNumber()) throw ShareError(ShareError::Kind::encodingFailed);
    return text;
}

// Gives each record's fromJson the form of a plain function, which requiredArray is handed to read
// one element.
template <typename T>
T readRecord(const nlohmann::json& element, const JsonCoding& coding) {
    return T::fromJson(element, coding);
}

void requireObject(const nlohmann::json& json) {
    if (!json.is_object()) throw ShareError(ShareError::Kind::invalidFormat);
}

/// The record under `key`, which must be there; its errors carry the key in front of
/// their path.
template <typename T>
T requiredRecord(const JsonRecordReader& r, const char* key) {
    const auto* value = r.value(key);
    if (!value) r.throwMissing(key);
    try {
        return T::fromJson(*value, r.coding());
    } catch (const RecordCodingError& error) {
        throw error.nested(key);
    }
}

/// A payload object (dates in ISO 8601): what `readOwn` reads of it first, then its
/// lists of subtopics, site nodes and pages.
template <typename Payload, typename ReadOwn>
Payload readPayload(const nlohmann::json& json, ReadOwn readOwn) {
    // Checked before the reader is built, so that a payload that is an array or a number fails as
    // ShareError rather than as an error in some record.
    requireObject(json);
    const JsonCoding coding = JsonCoding{JsonDateForm::iso8601, std::nullopt};
    JsonRecordReader r(json, coding);
    Payload p;
    // The callback fills in the parts that differ: the branch for a topic, the map and its
    // branches for a map. As it runs first, an error there is reported ahead of one in the shared
    // lists.
    readOwn(r, p);
    p.subtopics = r.requiredArray<Subtopic>("subtopics", readRecord<Subtopic>);
    p.siteNodes = r.requiredArray<SiteNode>("siteNodes", readRecord<SiteNode>);
    p.pages = r.requiredArray<Page>("pages", readRecord<Page>);
    return p;
}

/// Writes the records every payload lists after its own, as `readPayload` reads them.
template <typename Writer, typename Payload>
void putListedRecords(Writer& w, const Payload& p) {
    // An empty list must still be written, because readPayload requires all three keys. A key
    // renamed here has to be renamed there as well.
    w.putArray("subtopics", p.subtopics);
    w.putArray("siteNodes", p.siteNodes);
    w.putArray("pages", p.pages);
}

}  // namespace

ShareError::ShareError(Kind kind, std::int64_t version)
    : std::runtime_error(shareErrorText(kind, version)), kind_(kind), version_(version) {}

std::string_view toString(ShareKind kind) { return kind == ShareKind::map ? "map" : "topic"; }

// Reads back the words toString puts into the manifest, so the two must change together. The match
// is exact: "Map" gives none.
std::optional<ShareKind> shareKindFrom(std::string_view text) {
    if (text == "topic") return ShareKind::topic;
    if (text == "map") return ShareKind::map;
    return std::nullopt;
}

nlohmann::json ShareManifest::toJson() const {
    // Every inner pair begins with a string, which makes the library build an object from these
    // braces and not an array; creator nests the same way.
    return {
        {"format", format},
        {"formatVersion", formatVersion},
        {"kind", std::string(toString(kind))},
        {"createdAt", createdAt.toIso8601()},
        {"creator", {{"app", creator.app}, {"appVersion", creator.appVersion}}},
        {"hasImages", hasImages},
        {"payloadSha256", payloadSha256},
    };
}

ShareManifest ShareManifest::fromJson(const nlohmann::json& json) {
    using T = nlohmann::json::value_t;
    requireObject(json);
    ShareManifest m;
    // The format tag and version are checked for type only. A manifest with version 2 reads
    // without error and keeps the 2, so whoever needs kFormat and kFormatVersion must compare them
    // afterwards.
    m.format = manifestKey(json, "format", T::string).get<std::string>();
    m.formatVersion = manifestKey(json, "formatVersion", T::number_integer).get<std::int64_t>();
    const auto kind = shareKindFrom(manifestKey(json, "kind", T::string).get<std::string>());
    if (!kind) throw ShareError(ShareError::Kind::invalidFormat);
    m.kind = *kind;
    const auto created = strictShareDate(manifestKey(json, "createdAt", T::string).get<std::string>());
    if (!created) throw ShareError(ShareError::Kind::invalidFormat);
    m.createdAt = *created;
    // The nested object is read with the same helper, so a missing "app" is as much an invalid
    // format as a missing "creator". Unknown keys are ignored at both levels.
    const auto& creator = manifestKey(json, "creator", T::object);
    m.creator.app = manifestKey(creator, "app", T::string).get<std::string>();
    m.creator.appVersion = manifestKey(creator, "appVersion", T::string).get<std::string>();
    m.hasImages = manifestKey(json, "hasImages", T::boolean).get<bool>();
    m.payloadSha256 = manifestKey(json, "payloadSha256", T::string).get<std::string>();
    return m;
}

// The body of this template is visible only in this source, so the writers that use it have to be
// instantiated here.
template <typename Writer>
void TopicPayload::visitFields(Writer& w) const {
    w.putRecord("branch", branch);
    putListedRecords(w, *this);
}

nlohmann::json TopicPayload::toJson() const { return JsonRecordWriter::encode(*this, JsonCoding::share()); }

std::string TopicPayload::shareText() const { return payloadText(*this); }

TopicPayload TopicPayload::fromJson(const nlohmann::json& json) {
    return readPayload<TopicPayload>(json, [](const JsonRecordReader& r, TopicPayload& p) {
        p.branch = requiredRecord<Branch>(r, "branch");
    });
}

template <typename Writer>
void MapPayload::visitFields(Writer& w) const {
    w.putRecord("map", map);
    w.putArray("branches", branches);
    putListedRecords(w, *this);
}

nlohmann::json MapPayload::toJson() const { return JsonRecordWriter::encode(*this, JsonCoding::share()); }

std::string MapPayload::shareText() const { return payloadText(*this); }

// Reading the same text twice can give two different maps: when the data store id is absent, each
// call draws a new random one.
MapPayload MapPayload::fromJson(const nlohmann::json& json) {
    return readPayload<MapPayload>(json, [](const JsonRecordReader& r, MapPayload& p) {
        p.map = requiredRecord<Map>(r, "map");
        // A map read without its data store id gets a fresh one: the id belongs to one
        // installation.
        if (!p.map.dataStoreId) p.map.dataStoreId = Uuid::random();
        // Belongs to the callback because only a map has this list; a topic carries its single
        // branch under "branch".
        p.branches = r.requiredArray<Branch>("branches", readRecord<Branch>);
    });
}

std::string shareEncode(const nlohmann::json& json) {
    // Has to come before the dump, which would not fail on such a number. The dump's arguments
    // then give one line without indentation and keep non-ASCII text as UTF-8 instead of escapes.
    requireFinite(json);
    // Objects keep their keys sorted (code-point order); text that is not valid UTF-8
    // is written with replacement characters rather than failing the share.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Hashes the bytes as given: the same JSON with one more space has another digest. Checking a
// stored payload therefore needs its original bytes, not a new encoding of the parsed records.
std::string payloadDigest(std::string_view bytes) { return crypto::sha256Hex(bytes); }

}  // namespace ombrel::sharing
