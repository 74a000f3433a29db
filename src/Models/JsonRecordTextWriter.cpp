/*
 * Produces the JSON text of a record in two passes. While `visitFields` runs, each `put` calls
 * `add`, which notes the key and a pointer or plain value in the list `fields_` points to; then
 * `writeObject` sorts that list and `writeValue` appends each field to the output. Nested records
 * and arrays are noted the same way and written only in the second pass, each record with a list
 * of its own.
 */
#include "Models/JsonRecordTextWriter.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace ombrel {

JsonRecordTextWriter::Field& JsonRecordTextWriter::add(std::string_view key, Kind kind) {
    // `fields_` is set only while a record's `visitFields` runs. The count is checked before the
    // slot is taken, so a 41st field throws instead of running past the array.
    if (!fields_ || fields_->count == kMaxFields) throw std::logic_error("a record field outside a record, or too many");
    Field& field = fields_->list[fields_->count++];
    field.key = {key.data(), key.size()};
    field.kind = kind;
    return field;
}

void JsonRecordTextWriter::writeObject(Fields& fields) {
    // The document's objects keep their keys sorted, by bytes; a record has a few
    // dozen at most.
    const auto keyOf = [](const Field& f) { return std::string_view(f.key.data, f.key.size); };
    auto* list = fields.list.data();
    // Insertion sort: the part before `i` is in order, and larger keys shift right to make room
    // for `moving`. With url, id, title, the first round gives id, url, title and the second id,
    // title, url.
    for (std::size_t i = 1; i < fields.count; ++i) {
        const Field moving = list[i];
        std::size_t j = i;
        for (; j > 0 && keyOf(moving) < keyOf(list[j - 1]); --j) list[j] = list[j - 1];
        list[j] = moving;
    }
    out_.push_back('{');
    for (std::size_t i = 0; i < fields.count; ++i) {
        if (i > 0) out_.push_back(',');
        // Keys are the records' own names: plain ASCII, nothing to escape.
        out_.push_back('"');
        out_.append(list[i].key.data, list[i].key.size);
        out_.append("\":", 2);
        writeValue(list[i]);
    }
    out_.push_back('}');
}

void JsonRecordTextWriter::writeValue(const Field& field) {
    switch (field.kind) {
        case Kind::uuid: writeUuid(*field.uuid); return;
        case Kind::text: writeString({field.text.data, field.text.size}); return;
        case Kind::date:
            if (coding_.dateForm == JsonDateForm::iso8601) {
                // Digits, hyphens, colons and letters only.
                out_.push_back('"');
                out_.append(field.date->toIso8601());
                out_.push_back('"');
            } else {
                writeNumber(field.date->referenceSeconds());
            }
            return;
        case Kind::boolean: out_.append(field.boolean ? "true" : "false"); return;
        case Kind::integer: {
            // The longest value, -9223372036854775808, takes 20 characters, so the conversion
            // cannot run out of room.
            char buffer[24];
            const auto end = std::to_chars(buffer, buffer + sizeof buffer, field.integer).ptr;
            out_.append(buffer, static_cast<std::size_t>(end - buffer));
            return;
        }
        case Kind::number: writeNumber(field.number); return;
        // The stored function knows the type that the untyped pointer lost, and leads back into
        // `write` or `writeArray`.
        case Kind::nested: field.nested.write(*this, field.nested.value); return;
    }
}

void JsonRecordTextWriter::writeNumber(double value) {
    if (!std::isfinite(value)) {
        nonFinite_ = true;
        out_.append("null");
        return;
    }
    // The document's own shortest form ("3.0", "1e+20"), so the text is the same.
    char buffer[64];
    const char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, static_cast<std::size_t>(end - buffer));
}

void JsonRecordTextWriter::writeUuid(const Uuid& id) {
    const std::size_t at = out_.size();
    // Makes room for the text and its two quotes first, so the id is written in place. The data
    // pointer is taken afterwards, since resizing may move the buffer.
    out_.resize(at + Uuid::kTextLength + 2);
    out_[at] = '"';
    id.writeText(out_.data() + at + 1);
    out_[at + Uuid::kTextLength + 1] = '"';
}

void JsonRecordTextWriter::writeString(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::size_t start = out_.size();
    out_.push_back('"');
    // Start of the run of plain characters not yet copied. For a"b the quote at index 1 flushes a,
    // adds the escape and sets this to 2; b follows after the loop.
    std::size_t plainFrom = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\') continue;
        if (byte >= 0x80) {
            // Beyond ASCII the document's own writer decides what is valid UTF-8 and
            // what it replaces.
            out_.resize(start);
            // The dump covers the whole text and brings its own quotes, so the output was first
            // cut back to `start`; otherwise the part already written would appear twice.
            out_.append(nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            return;
        }
        out_.append(text.data() + plainFrom, i - plainFrom);
        plainFrom = i + 1;
        switch (byte) {
            case '"': out_.append("\\\"", 2); break;
            case '\\': out_.append("\\\\", 2); break;
            case '\b': out_.append("\\b", 2); break;
            case '\t': out_.append("\\t", 2); break;
            case '\n': out_.append("\\n", 2); break;
            case '\f': out_.append("\\f", 2); break;
            case '\r': out_.append("\\r", 2); break;
            default: {
                const char escaped[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0x0F]};
                out_.append(escaped, 6);
            }
        }
    }
    out_.append(text.data() + plainFrom, text.size() - plainFrom);
    out_.push_back('"');
}

}  // namespace ombrel
