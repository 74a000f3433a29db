/*
 * Converts single fields between JSON values and the program's types, for reading and for writing.
 * Most optional readers go through `decodedMember`, which looks the key up with `value`, runs a
 * decoder and throws when a present value is refused; the required readers wrap the optional ones
 * in `present`. The writer's `put` overloads collect members in one JSON object. Dates pass
 * through `encodeJsonDate` and `decodeJsonDate`, so both directions follow the date form of the
 * coding.
 */
#include "Models/JsonRecordCoding.h"

#include <cmath>

namespace ombrel {

nlohmann::json encodeJsonDate(const Date& date, JsonDateForm form) {
    if (form == JsonDateForm::iso8601) return date.toIso8601();
    return date.referenceSeconds();
}

std::optional<Date> decodeJsonDate(const nlohmann::json& value, JsonDateForm form) {
    if (form == JsonDateForm::iso8601) {
        if (!value.is_string()) return std::nullopt;
        return Date::parseIso8601(value.get_ref<const std::string&>());
    }
    if (!value.is_number()) return std::nullopt;
    const double seconds = value.get<double>();
    // A JSON value built in memory can hold NaN or infinity, which is no point in time, so it
    // counts as unreadable.
    if (!std::isfinite(seconds)) return std::nullopt;
    return Date::fromReferenceSeconds(seconds);
}

JsonRecordReader::JsonRecordReader(const nlohmann::json& object, const JsonCoding& coding)
    : object_(object), coding_(coding) {
    // The key path stays empty because the reader does not know where its object sits. `readArray`
    // adds the place through `nested`, giving for example "pages[2]".
    if (!object_.is_object()) throw RecordCodingError(RecordCodingError::Kind::typeMismatch, "", "expected an object");
}

void JsonRecordReader::throwMissing(std::string_view key) const {
    throw RecordCodingError(RecordCodingError::Kind::keyNotFound, std::string(key), "");
}

void JsonRecordReader::throwMismatch(std::string_view key, std::string_view expected) const {
    throw RecordCodingError(RecordCodingError::Kind::typeMismatch, std::string(key), "expected " + std::string(expected));
}

// The pointer leads into the object being read, so it is good only while that object lives
// unchanged. Treating null as missing here is what makes the typed readers do the same.
const nlohmann::json* JsonRecordReader::value(std::string_view key) const {
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
}

namespace {

/// The member under `key` as `decode` reads its value; nothing for a missing or null
/// member, and a present value that `decode` refuses throws as not being `expected`.
template <typename Decode>
auto decodedMember(const JsonRecordReader& reader, std::string_view key, std::string_view expected, Decode decode) {
    const auto* v = reader.value(key);
    // `read` has the optional type that `decode` returns and starts empty. `decltype` does not
    // evaluate its operand, so a null `v` does no harm before the check below.
    decltype(decode(*v)) read;
    if (!v) return read;
    read = decode(*v);
    if (!read) reader.throwMismatch(key, expected);
    return read;
}

/// A decoder of a value that must be a string, which `parse` then reads.
template <typename Parse>
auto stringParsedBy(Parse parse) {
    // The return type is spelled out because the two returns differ: `nullopt` has to convert to
    // the optional that `parse` gives.
    return [parse](const nlohmann::json& v) -> decltype(parse(std::string())) {
        if (!v.is_string()) return std::nullopt;
        return parse(v.get_ref<const std::string&>());
    };
}

/// A decoder of a value that must be of the JSON type `is` tests, taken as it is.
template <typename T>
auto takenIf(bool (nlohmann::json::*is)() const noexcept) {
    return [is](const nlohmann::json& v) -> std::optional<T> {
        if (!(v.*is)()) return std::nullopt;
        return v.get<T>();
    };
}

}  // namespace

std::optional<Uuid> JsonRecordReader::optionalUuid(std::string_view key) const {
    return decodedMember(*this, key, "a UUID string",
                         stringParsedBy([](const std::string& text) { return Uuid::parse(text); }));
}

// A wrong type already throws inside the optional reader, so `present` only has to report a
// missing or null key. The other required readers split the work the same way.
Uuid JsonRecordReader::requiredUuid(std::string_view key) const { return present(key, optionalUuid(key)); }

std::optional<std::string> JsonRecordReader::optionalString(std::string_view key) const {
    return decodedMember(*this, key, "a string", takenIf<std::string>(&nlohmann::json::is_string));
}

std::string JsonRecordReader::requiredString(std::string_view key) const { return present(key, optionalString(key)); }

std::optional<Url> JsonRecordReader::optionalUrl(std::string_view key) const {
    return decodedMember(*this, key, "a URL string",
                         stringParsedBy([](const std::string& text) { return Url::parse(text); }));
}

Url JsonRecordReader::requiredUrl(std::string_view key) const { return present(key, optionalUrl(key)); }

std::optional<Date> JsonRecordReader::optionalDate(std::string_view key) const {
    // The form decides both how the value is decoded and what the error says was expected, so a
    // number under the ISO form is a mismatch, not a fallback.
    const JsonDateForm form = coding_.dateForm;
    return decodedMember(*this, key, form == JsonDateForm::iso8601 ? "an ISO 8601 date" : "a number of seconds",
                         [form](const nlohmann::json& v) { return decodeJsonDate(v, form); });
}

Date JsonRecordReader::requiredDate(std::string_view key) const { return present(key, optionalDate(key)); }

std::optional<bool> JsonRecordReader::optionalBool(std::string_view key) const {
    return decodedMember(*this, key, "a boolean", takenIf<bool>(&nlohmann::json::is_boolean));
}

bool JsonRecordReader::requiredBool(std::string_view key) const { return present(key, optionalBool(key)); }

std::optional<std::int64_t> JsonRecordReader::optionalInt(std::string_view key) const {
    const auto* v = value(key);
    if (!v) return std::nullopt;
    if (v->is_number_integer()) {
        // The parser stores non-negative integers as unsigned. 9223372036854775808, one above the
        // signed maximum, would turn negative in the conversion below, so it is refused first.
        if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            throwMismatch(key, "a 64-bit integer");
        return v->get<std::int64_t>();
    }
    if (v->is_number_float()) {
        // A whole number written with a fraction part ("3.0") still reads as an integer.
        const double d = v->get<double>();
        // The limits lie just inside the signed 64-bit range (about 9.223e18), because casting a
        // double outside it is undefined. 3.0 gives 3, while 3.5 and 1e19 fall through to the
        // mismatch.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18) return static_cast<std::int64_t>(d);
    }
    throwMismatch(key, "an integer");
}

std::int64_t JsonRecordReader::requiredInt(std::string_view key) const { return present(key, optionalInt(key)); }

std::optional<double> JsonRecordReader::optionalDouble(std::string_view key) const {
    // `is_number` holds for integers as well, so a member written as 3 reads as 3.0.
    return decodedMember(*this, key, "a number", takenIf<double>(&nlohmann::json::is_number));
}

double JsonRecordReader::requiredDouble(std::string_view key) const { return present(key, optionalDouble(key)); }

const nlohmann::json* JsonRecordReader::arrayValue(std::string_view key, bool required) const {
    const auto* v = value(key);
    if (!v) {
        // Only a missing or null array depends on `required`. An optional one gives nullptr, which
        // `optionalArray` turns into no value, whereas an empty array still reads as an empty
        // list.
        if (required) throwMissing(key);
        return nullptr;
    }
    if (!v->is_array()) throwMismatch(key, "an array");
    return v;
}

// Assigning through the key means that a second `put` under the same name replaces the first
// value.
void JsonRecordWriter::put(std::string_view key, const Uuid& value) { object_[std::string(key)] = value.toString(); }
void JsonRecordWriter::put(std::string_view key, const std::string& value) { object_[std::string(key)] = value; }
void JsonRecordWriter::put(std::string_view key, std::string_view value) { object_[std::string(key)] = value; }
void JsonRecordWriter::put(std::string_view key, const Url& value) { object_[std::string(key)] = value.absoluteString(); }
void JsonRecordWriter::put(std::string_view key, const Date& value) {
    // The only overload that depends on the coding: the same date becomes a string or a number.
    object_[std::string(key)] = encodeJsonDate(value, coding_.dateForm);
}
void JsonRecordWriter::put(std::string_view key, bool value) { object_[std::string(key)] = value; }
void JsonRecordWriter::put(std::string_view key, std::int64_t value) { object_[std::string(key)] = value; }
void JsonRecordWriter::put(std::string_view key, double value) { object_[std::string(key)] = value; }
void JsonRecordWriter::putJson(std::string_view key, nlohmann::json value) { object_[std::string(key)] = std::move(value); }

}  // namespace ombrel
