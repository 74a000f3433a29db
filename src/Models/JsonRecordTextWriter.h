#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "Models/JsonCoding.h"
#include "Platform/Date.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

namespace ombrel {

struct Page;
struct SiteNode;

/// Writes records straight to compact JSON text, the bytes `nlohmann::json::dump` gives
/// for the document `toJson` builds of them (keys sorted at every depth, text that is not
/// valid UTF-8 written with replacement characters), without building that document.
/// A record describes its fields once, in `visitFields`, to this writer and to
/// `JsonRecordWriter` alike. The values a record hands over are written when its last
/// field is in, so each must live until `write` returns (its members do).
class JsonRecordTextWriter {
public:
    JsonRecordTextWriter(std::string& out, JsonCoding coding) : out_(out), coding_(coding) {}

    const JsonCoding& coding() const { return coding_; }

    /// Writes `record` as one JSON object.
    template <typename Record>
    void write(const Record& record);

    /// A page or site node equal to one written before (same id, same fields) is written
    /// as a copy of that one's text: a share lists each page three times.
    void reuseEqualRecords() { reusing_ = true; }

    /// Whether a number that is not finite was written (as null, as the document's dump
    /// writes it).
    bool wroteNonFiniteNumber() const { return nonFinite_; }

    // The fields of the record being written, as `visitFields` names them.
    void put(std::string_view key, const Uuid& value) { add(key, Kind::uuid).uuid = &value; }
    void put(std::string_view key, const std::string& value) { put(key, std::string_view(value)); }
    void put(std::string_view key, std::string_view value) {
        auto& field = add(key, Kind::text);
        field.text = {value.data(), value.size()};
    }
    void put(std::string_view key, const Url& value) { put(key, value.absoluteString()); }
    void put(std::string_view key, const Date& value) { add(key, Kind::date).date = &value; }
    void put(std::string_view key, bool value) { add(key, Kind::boolean).boolean = value; }
    void put(std::string_view key, std::int64_t value) { add(key, Kind::integer).integer = value; }
    void put(std::string_view key, double value) { add(key, Kind::number).number = value; }
    void put(std::string_view key, const char* value) = delete;
    // A temporary would be gone by the time the field is written.
    void put(std::string_view key, std::string&& value) = delete;
    void put(std::string_view key, Url&& value) = delete;
    void put(std::string_view key, Uuid&& value) = delete;
    void put(std::string_view key, Date&& value) = delete;

    template <typename T>
    void putOptional(std::string_view key, const std::optional<T>& value) {
        if (value) put(key, *value);
    }

    /// An array of records, or of ids (as their text).
    template <typename T>
    void putArray(std::string_view key, const std::vector<T>& list) {
        auto& field = add(key, Kind::nested);
        field.nested = {&list, [](JsonRecordTextWriter& w, const void* p) {
                            w.writeArray(*static_cast<const std::vector<T>*>(p));
                        }};
    }

    /// One record as the value under `key`.
    template <typename Record>
    void putRecord(std::string_view key, const Record& record) {
        auto& field = add(key, Kind::nested);
        field.nested = {&record, [](JsonRecordTextWriter& w, const void* p) { w.write(*static_cast<const Record*>(p)); }};
    }

    /// `text` as a JSON string.
    void writeString(std::string_view text);

private:
    enum class Kind { uuid, text, date, boolean, integer, number, nested };
    struct Chars {
        const char* data;
        std::size_t size;
    };
    struct Nested {
        const void* value;
        void (*write)(JsonRecordTextWriter&, const void*);
    };
    /// Plain data, so that a record's list of them costs nothing to set up.
    struct Field {
        Chars key;
        Kind kind;
        union {
            const Uuid* uuid;
            Chars text;
            const Date* date;
            bool boolean;
            std::int64_t integer;
            double number;
            Nested nested;
        };
    };
    static constexpr std::size_t kMaxFields = 40;
    struct Fields {
        std::array<Field, kMaxFields> list;
        std::size_t count = 0;
    };
    /// Where the text of a record written before is, and the record it was written from.
    struct Written {
        const void* record = nullptr;
        std::size_t offset = 0;
        std::size_t length = 0;
    };

    Field& add(std::string_view key, Kind kind);
    template <typename Record>
    void writeFields(const Record& record);
    void writeObject(Fields& fields);
    void writeValue(const Field& field);
    void writeNumber(double value);
    void writeUuid(const Uuid& id);

    template <typename T>
    void writeArray(const std::vector<T>& list) {
        out_.push_back('[');
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i > 0) out_.push_back(',');
            if constexpr (std::is_same_v<T, Uuid>)
                writeUuid(list[i]);
            else
                write(list[i]);
        }
        out_.push_back(']');
    }

    std::string& out_;
    const JsonCoding coding_;
    Fields* fields_ = nullptr;
    bool reusing_ = false;
    bool nonFinite_ = false;
    std::unordered_map<Uuid, Written> writtenPages_;
    std::unordered_map<Uuid, Written> writtenNodes_;
};

template <typename Record>
void JsonRecordTextWriter::write(const Record& record) {
    if constexpr (std::is_same_v<Record, Page> || std::is_same_v<Record, SiteNode>) {
        if (reusing_) {
            auto& written = std::is_same_v<Record, Page> ? writtenPages_ : writtenNodes_;
            const auto found = written.find(record.id);
            if (found != written.end() && *static_cast<const Record*>(found->second.record) == record) {
                out_.append(out_, found->second.offset, found->second.length);
                return;
            }
            const std::size_t offset = out_.size();
            writeFields(record);
            written[record.id] = {&record, offset, out_.size() - offset};
            return;
        }
    }
    writeFields(record);
}

template <typename Record>
void JsonRecordTextWriter::writeFields(const Record& record) {
    Fields fields;
    Fields* outer = fields_;
    fields_ = &fields;
    record.visitFields(*this);
    fields_ = outer;
    writeObject(fields);
}

}  // namespace ombrel
