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
    if (!std::isfinite(seconds)) return std::nullopt;
    return Date::fromReferenceSeconds(seconds);
}

JsonRecordReader::JsonRecordReader(const nlohmann::json& object, const JsonCoding& coding)
    : object_(object), coding_(coding) {
    if (!object_.is_object()) throw RecordCodingError(RecordCodingError::Kind::typeMismatch, "", "expected an object");
}

void JsonRecordReader::throwMissing(std::string_view key) const {
    throw RecordCodingError(RecordCodingError::Kind::keyNotFound, std::string(key), "");
}

void JsonRecordReader::throwMismatch(std::string_view key, std::string_view expected) const {
    throw RecordCodingError(RecordCodingError::Kind::typeMismatch, std::string(key), "expected " + std::string(expected));
}

const nlohmann::json* JsonRecordReader::value(std::string_view key) const {
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<Uuid> JsonRecordReader::optionalUuid(std::string_view key) const {
    const auto* v = value(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throwMismatch(key, "a UUID string");
    auto id = Uuid::parse(v->get_ref<const std::string&>());
    if (!id) throwMismatch(key, "a UUID string");
    return id;
}

Uuid JsonRecordReader::requiredUuid(std::string_view key) const { return present(key, optionalUuid(key)); }

std::optional<std::string> JsonRecordReader::optionalString(std::string_view key) const {
    const auto* v = value(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throwMismatch(key, "a string");
    return v->get<std::string>();
}

std::string JsonRecordReader::requiredString(std::string_view key) const { return present(key, optionalString(key)); }

std::optional<Url> JsonRecordReader::optionalUrl(std::string_view key) const {
    const auto* v = value(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throwMismatch(key, "a URL string");
    auto url = Url::parse(v->get_ref<const std::string&>());
    if (!url) throwMismatch(key, "a URL string");
    return url;
}

Url JsonRecordReader::requiredUrl(std::string_view key) const { return present(key, optionalUrl(key)); }

std::optional<Date> JsonRecordReader::optionalDate(std::string_view key) const {
    const auto* v = value(key);
    if (!v) return std::nullopt;
    auto date = decodeJsonDate(*v, coding_.dateForm);
    if (!date) throwMismatch(key, coding_.dateForm == JsonDateForm::iso8601 ? "an ISO 8601 date" : "a number of seconds");
    return date;
}

Date JsonRecordReader::requiredDate(std::string_view key) const { return present(key, optionalDate(key)); }

std::optional<bool> JsonRecordReader::optionalBool(std::string_view key) const {
    const auto* v = value(key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) throwMismatch(key, "a boolean");
    return v->get<bool>();
}

bool JsonRecordReader::requiredBool(std::string_view key) const { return present(key, optionalBool(key)); }

std::optional<std::int64_t> JsonRecordReader::optionalInt(std::string_view key) const {
    const auto* v = value(key);
    if (!v) return std::nullopt;
    if (v->is_number_integer()) {
        if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            throwMismatch(key, "a 64-bit integer");
        return v->get<std::int64_t>();
    }
    if (v->is_number_float()) {
        // A whole number written with a fraction part ("3.0") still reads as an integer.
        const double d = v->get<double>();
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18) return static_cast<std::int64_t>(d);
    }
    throwMismatch(key, "an integer");
}

std::int64_t JsonRecordReader::requiredInt(std::string_view key) const { return present(key, optionalInt(key)); }

std::optional<double> JsonRecordReader::optionalDouble(std::string_view key) const {
    const auto* v = value(key);
    if (!v) return std::nullopt;
    if (!v->is_number()) throwMismatch(key, "a number");
    return v->get<double>();
}

double JsonRecordReader::requiredDouble(std::string_view key) const { return present(key, optionalDouble(key)); }

const nlohmann::json* JsonRecordReader::arrayValue(std::string_view key, bool required) const {
    const auto* v = value(key);
    if (!v) {
        if (required) throwMissing(key);
        return nullptr;
    }
    if (!v->is_array()) throwMismatch(key, "an array");
    return v;
}

void JsonRecordWriter::put(std::string_view key, const Uuid& value) { object_[std::string(key)] = value.toString(); }
void JsonRecordWriter::put(std::string_view key, const std::string& value) { object_[std::string(key)] = value; }
void JsonRecordWriter::put(std::string_view key, std::string_view value) { object_[std::string(key)] = value; }
void JsonRecordWriter::put(std::string_view key, const Url& value) { object_[std::string(key)] = value.absoluteString(); }
void JsonRecordWriter::put(std::string_view key, const Date& value) {
    object_[std::string(key)] = encodeJsonDate(value, coding_.dateForm);
}
void JsonRecordWriter::put(std::string_view key, bool value) { object_[std::string(key)] = value; }
void JsonRecordWriter::put(std::string_view key, std::int64_t value) { object_[std::string(key)] = value; }
void JsonRecordWriter::put(std::string_view key, double value) { object_[std::string(key)] = value; }
void JsonRecordWriter::putJson(std::string_view key, nlohmann::json value) { object_[std::string(key)] = std::move(value); }

}  // namespace ombrel
