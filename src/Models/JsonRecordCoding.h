#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Models/JsonCoding.h"
#include "Platform/Date.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

namespace ombrel {

/// Reads the keys of one JSON object. A missing key and a null value are alike; a
/// present value of the wrong type throws `RecordCodingError`.
class JsonRecordReader {
public:
    JsonRecordReader(const nlohmann::json& object, const JsonCoding& coding);
    /// The reader keeps the coding by reference: it must outlive the reader.
    JsonRecordReader(const nlohmann::json& object, JsonCoding&& coding) = delete;

    const JsonCoding& coding() const { return coding_; }

    /// The value under `key`, or nullptr when it is missing or null.
    const nlohmann::json* value(std::string_view key) const;
    bool has(std::string_view key) const { return value(key) != nullptr; }

    Uuid requiredUuid(std::string_view key) const;
    std::optional<Uuid> optionalUuid(std::string_view key) const;
    std::string requiredString(std::string_view key) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    Url requiredUrl(std::string_view key) const;
    std::optional<Url> optionalUrl(std::string_view key) const;
    Date requiredDate(std::string_view key) const;
    std::optional<Date> optionalDate(std::string_view key) const;
    bool requiredBool(std::string_view key) const;
    std::optional<bool> optionalBool(std::string_view key) const;
    std::int64_t requiredInt(std::string_view key) const;
    std::optional<std::int64_t> optionalInt(std::string_view key) const;
    double requiredDouble(std::string_view key) const;
    std::optional<double> optionalDouble(std::string_view key) const;

    /// Reads every element of the array under `key` with `read`; errors of an element
    /// carry "key[index]." in front of their key path.
    template <typename T, typename Read>
    std::vector<T> requiredArray(std::string_view key, Read read) const {
        return readArray<T>(key, arrayValue(key, true), read);
    }
    template <typename T, typename Read>
    std::optional<std::vector<T>> optionalArray(std::string_view key, Read read) const {
        const nlohmann::json* array = arrayValue(key, false);
        if (!array) return std::nullopt;
        return readArray<T>(key, array, read);
    }

    [[noreturn]] void throwMissing(std::string_view key) const;
    /// The value read under `key`, which a required field must have.
    template <typename T>
    T present(std::string_view key, std::optional<T> read) const {
        if (!read) throwMissing(key);
        return std::move(*read);
    }
    [[noreturn]] void throwMismatch(std::string_view key, std::string_view expected) const;

private:
    const nlohmann::json* arrayValue(std::string_view key, bool required) const;

    template <typename T, typename Read>
    std::vector<T> readArray(std::string_view key, const nlohmann::json* array, Read read) const {
        std::vector<T> out;
        out.reserve(array->size());
        std::size_t index = 0;
        for (const auto& element : *array) {
            try {
                out.push_back(read(element, coding_));
            } catch (const RecordCodingError& error) {
                throw error.nested(std::string(key) + "[" + std::to_string(index) + "]");
            }
            ++index;
        }
        return out;
    }

    const nlohmann::json& object_;
    const JsonCoding& coding_;
};

/// Writes the keys of one JSON object; absent optionals write no key at all. A record
/// names its fields once, in `visitFields`, to this writer and to `JsonRecordTextWriter`.
class JsonRecordWriter {
public:
    explicit JsonRecordWriter(const JsonCoding& coding) : coding_(coding) {}
    /// The writer keeps the coding by reference: it must outlive the writer.
    explicit JsonRecordWriter(JsonCoding&& coding) = delete;

    const JsonCoding& coding() const { return coding_; }

    void put(std::string_view key, const Uuid& value);
    void put(std::string_view key, const std::string& value);
    void put(std::string_view key, std::string_view value);
    void put(std::string_view key, const Url& value);
    void put(std::string_view key, const Date& value);
    void put(std::string_view key, bool value);
    void put(std::string_view key, std::int64_t value);
    void put(std::string_view key, double value);
    void putJson(std::string_view key, nlohmann::json value);
    void put(std::string_view key, const char* value) = delete;  // would pick the bool overload

    template <typename T>
    void putOptional(std::string_view key, const std::optional<T>& value) {
        if (value) put(key, *value);
    }

    /// An array of records (each in its own `toJson`), or of ids (as their text).
    template <typename T>
    void putArray(std::string_view key, const std::vector<T>& list) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& element : list) {
            if constexpr (std::is_same_v<T, Uuid>)
                array.push_back(element.toString());
            else
                array.push_back(element.toJson(coding_));
        }
        putJson(key, std::move(array));
    }
    /// One record as the value under `key`.
    template <typename Record>
    void putRecord(std::string_view key, const Record& record) {
        putJson(key, record.toJson(coding_));
    }

    nlohmann::json take() { return std::move(object_); }

    /// The JSON object of a record that names its fields in `visitFields`.
    template <typename Record>
    static nlohmann::json encode(const Record& record, const JsonCoding& coding) {
        JsonRecordWriter w(coding);
        record.visitFields(w);
        return w.take();
    }

private:
    const JsonCoding& coding_;
    nlohmann::json object_ = nlohmann::json::object();
};

/// A date in the given form.
nlohmann::json encodeJsonDate(const Date& date, JsonDateForm form);
/// A date read in the given form; no value when the JSON is of the wrong kind or does not parse.
std::optional<Date> decodeJsonDate(const nlohmann::json& value, JsonDateForm form);

}  // namespace ombrel
