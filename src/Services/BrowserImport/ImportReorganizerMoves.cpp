// The move record's JSON form and the reading of AI replies.

#include "Services/BrowserImport/ImportReorganizer.h"

#include <nlohmann/json.hpp>

namespace ombrel::import_reorganizer {

namespace {

using json = nlohmann::json;

// Reads one optional text field; false when the value has the wrong type.
bool readText(const json& object, const char* key, std::optional<std::string>& out) {
    // A missing key and an explicit null both succeed and leave the field unset; only a value of
    // another type fails.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// The list is built aside and moved into the field at the end, so one element that is not a string
// fails the read without leaving half a list. An empty array gives a present but empty list, which
// differs from a missing key.
bool readTexts(const json& object, const char* key, std::optional<std::vector<std::string>>& out) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_array()) return false;
    std::vector<std::string> texts;
    texts.reserve(it->size());
    for (const auto& element : *it) {
        if (!element.is_string()) return false;
        texts.push_back(element.get<std::string>());
    }
    out = std::move(texts);
    return true;
}

// Every optional field with its key, in declaration order.
template <typename Visitor>
bool forEachField(Move& move, Visitor&& visit) {
    // The chain stops at the first visitor that returns false. Reading and writing both go through
    // it, so a key is spelled the same in both directions, and a field left out here would be
    // neither read nor written.
    return visit("topic", move.topic) && visit("subtopic", move.subtopic) && visit("name", move.name) &&
           visit("from", move.from) && visit("into", move.into) && visit("fromTopic", move.fromTopic) &&
           visit("intoTopic", move.intoTopic) && visit("newName", move.newName) &&
           visit("subtopics", move.subtopics) && visit("siteNodeDomains", move.siteNodeDomains) &&
           visit("domain", move.domain) && visit("fromSubtopic", move.fromSubtopic) &&
           visit("toTopic", move.toTopic) && visit("toSubtopic", move.toSubtopic) &&
           visit("underTopic", move.underTopic) && visit("topicId", move.topicId) &&
           visit("subtopicId", move.subtopicId) && visit("siteNodeId", move.siteNodeId) &&
           visit("pageId", move.pageId) && visit("toTopicId", move.toTopicId) &&
           visit("toSubtopicId", move.toSubtopicId);
}

// The field's type selects the overload, so a key that holds a list is checked as an array and the
// others as text.
struct Reader {
    const json& object;
    bool operator()(const char* key, std::optional<std::string>& field) const { return readText(object, key, field); }
    bool operator()(const char* key, std::optional<std::vector<std::string>>& field) const {
        return readTexts(object, key, field);
    }
};

// Returns true even for an unset field, since false would end the chain and drop the fields after
// it. Unset fields get no key at all instead of a null.
struct Writer {
    json& object;
    template <typename T>
    bool operator()(const char* key, const std::optional<T>& field) const {
        if (field) object[key] = *field;
        return true;
    }
};

}  // namespace

// Only op is required, and its value is not checked against known operations here. Unknown keys
// are ignored, but a known key with the wrong type rejects the whole move.
std::optional<Move> decodeMove(const json& object) {
    if (!object.is_object()) return std::nullopt;
    const auto op = object.find("op");
    if (op == object.end() || !op->is_string()) return std::nullopt;
    Move move;
    move.op = op->get<std::string>();
    if (!forEachField(move, Reader{object})) return std::nullopt;
    return move;
}

json encodeMove(const Move& move) {
    json object = json::object();
    object["op"] = move.op;
    // forEachField takes a mutable Move because the reader assigns through it, so the constant
    // input is copied before it is visited.
    Move copy = move;
    forEachField(copy, Writer{object});
    return object;
}

json encodeMoves(const std::vector<Move>& moves) {
    json list = json::array();
    for (const auto& move : moves) list.push_back(encodeMove(move));
    return json{{"moves", std::move(list)}};
}

// Finds the first opening brace and returns the text up to the brace that closes it, so prose
// around the object is dropped. From the reply Sure: {"a":"}"} done it returns {"a":"}"}, because
// the brace inside the string is not counted. Without an opening brace, or when the object is
// never closed, it returns nothing.
std::optional<std::string> extractJSONObject(std::string_view text) {
    const auto start = text.find('{');
    if (start == std::string_view::npos) return std::nullopt;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        // The character after a backslash is skipped unseen, so an escaped quote does not end the
        // string.
        if (escaped) {
            escaped = false;
            continue;
        }
        if (inString) {
            if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            // The scan starts on an opening brace, so depth is 1 after the first step and reaches
            // 0 only at its partner.
            if (--depth == 0) return std::string(text.substr(start, i - start + 1));
        }
    }
    return std::nullopt;
}

std::optional<std::vector<Move>> parseMoves(std::string_view reply) {
    const auto objectText = extractJSONObject(reply);
    if (!objectText) return std::nullopt;
    // With exceptions off, malformed text yields a discarded value, which the object check below
    // turns into an empty result.
    const json payload = json::parse(*objectText, nullptr, /*allow_exceptions=*/false);
    if (!payload.is_object()) return std::nullopt;
    const auto list = payload.find("moves");
    if (list == payload.end() || !list->is_array()) return std::nullopt;
    std::vector<Move> moves;
    moves.reserve(list->size());
    for (const auto& element : *list) {
        auto move = decodeMove(element);
        // One unreadable move rejects the whole reply, so a caller never gets a partial list. An
        // empty array is still a valid reply with no moves.
        if (!move) return std::nullopt;
        moves.push_back(std::move(*move));
    }
    return moves;
}

}  // namespace ombrel::import_reorganizer
