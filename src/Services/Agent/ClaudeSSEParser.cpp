/*
 * Turns a streamed model reply into live events and, once it has ended, into a whole turn. Each
 * line goes through consume, which tries the quick scanner first and sends text and input pieces
 * straight to appendPiece; what the scanner leaves is parsed as JSON and handled by its type. Both
 * routes fill one map of partial blocks keyed by index, so a block has to start before its pieces
 * can be kept. The stop reason and the completed mark come from events of their own, and finalTurn
 * reads them together with the map, changing nothing.
 */
#include "Services/Agent/ClaudeSSEParser.h"

#include "Services/Agent/ClaudeAgentWire.h"
#include "Services/Agent/StreamDeltaScanner.h"

#include <cstring>

namespace ombrel {

namespace {

bool sseIsBlank(char c) { return c == ' ' || c == '\t'; }

// An index written as 2 or 2.0 gives 2. One written as 2.5 or "2" gives none, and the callers then
// ignore the event.
std::optional<long long> sseIndexOf(const json& event) {
    auto it = event.find("index");
    if (it == event.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<long long>();
    if (it->is_number_float()) {
        const double value = it->get<double>();
        const auto whole = static_cast<long long>(value);
        if (static_cast<double>(whole) == value) return whole;
    }
    return std::nullopt;
}

// The pointer looks into `object`, so it, and any SseBlockPart built from it, is good only while
// that document lives.
const json* sseObjectMember(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

std::optional<std::string> sseStringMember(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

/// What a content block event is about: the block's index, the event's `key` object (the
/// block, or the delta) and that object's type; none when any of them is missing.
struct SseBlockPart {
    long long index = 0;
    const json* object = nullptr;
    std::string type;
};

std::optional<SseBlockPart> sseBlockPart(const json& event, const char* key) {
    const auto index = sseIndexOf(event);
    const json* object = sseObjectMember(event, key);
    if (!index || !object) return std::nullopt;
    auto type = sseStringMember(*object, "type");
    if (!type) return std::nullopt;
    return SseBlockPart{*index, object, std::move(*type)};
}

}  // namespace

// The parse runs with exceptions off, so broken JSON comes back as a discarded value instead of a
// throw. `[1]` is valid JSON but no object, and fails the same way. Lenient callers may
// dereference the result unchecked, because without `strict` there is a value on each path.
std::optional<json> ClaudeSSEParser::parseFragments(const std::string& fragments, bool strict) {
    if (fragments.empty()) return json::object();
    json parsed = json::parse(fragments, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) return parsed;
    if (strict) return std::nullopt;
    return json::object();
}

namespace {

/// Gathers a line's events as values.
class CollectingSink final : public ClaudeSSEParser::Sink {
public:
    std::vector<ClaudeSSEParser::StreamEvent> events;
    // Copied into a string, because the view is good only during the call while the event outlives
    // it.
    void textDelta(std::string_view text) override { events.emplace_back(ClaudeSSEParser::TextDelta{std::string(text)}); }
    void toolInputDelta(const std::string& name, std::string_view fragment) override {
        events.emplace_back(ClaudeSSEParser::ToolInputDelta{name, std::string(fragment)});
    }
    void event(ClaudeSSEParser::StreamEvent event) override { events.push_back(std::move(event)); }
};

}  // namespace

std::vector<ClaudeSSEParser::StreamEvent> ClaudeSSEParser::consume(std::string_view line) {
    CollectingSink sink;
    consume(line, sink);
    // A plain return would copy here, since `events` is a member of the local and not the local
    // itself.
    return std::move(sink.events);
}

void ClaudeSSEParser::consume(std::string_view line, Sink& sink) {
    // Other lines of the stream, such as event names and the blank separators, are not needed: the
    // JSON carries its own type.
    if (line.size() < 5 || std::memcmp(line.data(), "data:", 5) != 0) return;
    std::string_view payload = line.substr(5);
    while (!payload.empty() && sseIsBlank(payload.front())) payload.remove_prefix(1);
    while (!payload.empty() && sseIsBlank(payload.back())) payload.remove_suffix(1);
    // Most lines are text or input pieces: read without building the document.
    const auto scan = scanner_.scan(payload);
    if (scan.outcome == StreamDeltaScan::Outcome::invalid) return;
    // An outcome that is neither of these two falls through to the full parse, which can still
    // take a delta by way of blockDelta.
    if (scan.outcome == StreamDeltaScan::Outcome::delta) {
        appendPiece(scan.delta.index, scan.delta.kind == StreamDelta::Kind::text, scan.delta.piece, sink);
        return;
    }
    json event = json::parse(payload, nullptr, false);
    if (event.is_discarded() || !event.is_object()) return;
    const auto type = sseStringMember(event, "type");
    if (!type) return;
    // A type that none of these tests knows, such as "ping", runs through to the end and changes
    // nothing.
    if (*type == "content_block_start") return blockStart(event, sink);
    if (*type == "content_block_delta") return blockDelta(event, sink);
    if (*type == "content_block_stop") return blockStop(event, sink);
    // The stop reason comes in its own event, apart from message_stop. When it is null or missing,
    // the value held so far stays.
    if (*type == "message_delta") {
        if (const json* delta = sseObjectMember(event, "delta"))
            if (auto reason = sseStringMember(*delta, "stop_reason"))
                stopReason_ = ClaudeAgentWire::decodeStopReason(reason);
        return;
    }
    if (*type == "message_stop") {
        // Set before the event goes out, so the parser already counts as completed while the sink
        // handles it.
        completed_ = true;
        sink.event(Completed{});
        return;
    }
    if (*type == "error") {
        // Kept when the event has no error object or that object has no message string.
        std::string message = "unknown error";
        if (const json* error = sseObjectMember(event, "error"))
            if (auto text = sseStringMember(*error, "message")) message = *text;
        throw AgentBackendError::modelError("Anthropic stream: " + message);
    }
}

// Stores a fresh block under the event's index, in place of one already there. A block type not
// handled here leaves no entry, so later pieces for its index find no block to join.
void ClaudeSSEParser::blockStart(const json& event, Sink& sink) {
    const auto part = sseBlockPart(event, "content_block");
    if (!part) return;
    const json& block = *part->object;
    const std::string& type = part->type;
    PartialBlock partial;
    if (type == "text") {
        partial.kind = PartialBlock::Kind::text;
    } else if (type == "tool_use") {
        auto id = sseStringMember(block, "id");
        auto name = sseStringMember(block, "name");
        if (!id || !name) throw AgentBackendError::invalidResponse("tool_use block missing id/name");
        partial.kind = PartialBlock::Kind::toolUse;
        partial.id = *id;
        partial.name = *name;
        // Copied first, because the next statement moves `partial` away.
        std::string started = partial.name;
        // Assigning to an entry that exists keeps its address, so a lastPieceBlock_ pointing at it
        // stays valid.
        blocks_[part->index] = std::move(partial);
        sink.event(ToolCallStarted{std::move(started)});
        return;
    } else if (type == "server_tool_use") {
        auto id = sseStringMember(block, "id");
        auto name = sseStringMember(block, "name");
        // The provider runs these tools itself, so one without id or name is skipped rather than
        // failing the stream as a tool_use does.
        if (!id || !name) return;
        partial.kind = PartialBlock::Kind::serverToolUse;
        partial.id = *id;
        partial.name = *name;
    } else if (ClaudeAgentWire::serverToolResultTypes().count(type)) {
        partial.kind = PartialBlock::Kind::opaque;
        // Kept whole, so that finalTurn can put it into the raw content as it came.
        partial.opaque = block;
    } else {
        return;
    }
    blocks_[part->index] = std::move(partial);
}

void ClaudeSSEParser::blockDelta(const json& event, Sink& sink) {
    const auto part = sseBlockPart(event, "delta");
    if (!part) return;
    const json& delta = *part->object;
    const std::string& type = part->type;
    // The temporary string lives until appendPiece returns, which is long enough for the view made
    // of it.
    if (type == "text_delta") return appendPiece(part->index, true, sseStringMember(delta, "text").value_or(""), sink);
    if (type == "input_json_delta")
        return appendPiece(part->index, false, sseStringMember(delta, "partial_json").value_or(""), sink);
    if (type == "citations_delta") {
        auto found = blocks_.find(part->index);
        const json* citation = sseObjectMember(delta, "citation");
        if (citation && found != blocks_.end()) found->second.citations.push_back(*citation);
    }
}

// Adds a piece to its block and passes it on. Text without a known block still reaches the sink
// but will be missing from finalTurn; an input piece without one is dropped. Empty pieces give no
// event.
void ClaudeSSEParser::appendPiece(long long index, bool text, std::string_view piece, Sink& sink) {
    // Pieces come in runs for one block; blocks are never removed, so the last one found stays valid.
    PartialBlock* block = nullptr;
    // The pointer is tested too, because lastPieceIndex_ starts at 0, which is also a real index.
    if (lastPieceBlock_ && lastPieceIndex_ == index) {
        block = lastPieceBlock_;
    } else {
        auto found = blocks_.find(index);
        block = found == blocks_.end() ? nullptr : &found->second;
        // A miss is not remembered, so a block that starts later under this index will still be
        // found.
        if (block) {
            lastPieceIndex_ = index;
            lastPieceBlock_ = block;
        }
    }
    if (text) {
        if (block) block->text += piece;
        if (!piece.empty()) sink.textDelta(piece);
        return;
    }
    if (block) block->jsonFragments += piece;
    // A server tool's input is gathered without events; blockStop reports that tool once, when its
    // input is complete.
    if (!piece.empty() && block && block->kind == PartialBlock::Kind::toolUse) sink.toolInputDelta(block->name, piece);
}

// Acts only on server tools, whose query or address can be read once the last fragment is in. The
// block stays in the map for finalTurn.
void ClaudeSSEParser::blockStop(const json& event, Sink& sink) {
    const auto index = sseIndexOf(event);
    if (!index) return;
    auto found = blocks_.find(*index);
    if (found == blocks_.end() || found->second.kind != PartialBlock::Kind::serverToolUse) return;
    const json input = *parseFragments(found->second.jsonFragments, false);
    // A query wins over a url: {"query":"tea","url":"x"} gives "tea". With neither, or with broken
    // input read as {}, the detail is empty.
    std::string detail = sseStringMember(input, "query").value_or(sseStringMember(input, "url").value_or(""));
    sink.event(ServerToolUse{AgentServerToolUse{found->second.name, std::move(detail)}});
}

AgentTurn ClaudeSSEParser::finalTurn() const {
    if (!completed_) throw AgentBackendError::invalidResponse("SSE stream ended without message_stop");
    AgentTurn turn;
    turn.stopReason = stopReason_;
    const bool cutByLimit = stopReason_ == AgentStopReason::maxTokens();
    // The blocks as sent are kept only when the provider's own tools took part.
    bool providerBlocks = false;
    // Settled ahead of the main loop, because a text block that comes before the first server tool
    // must go into `raw` as well.
    for (const auto& entry : blocks_)
        if (entry.second.kind == PartialBlock::Kind::serverToolUse || entry.second.kind == PartialBlock::Kind::opaque)
            providerBlocks = true;
    std::vector<json> raw;
    // The map is sorted by index, so text and calls come out in that order whatever order the
    // blocks started in.
    for (const auto& [index, block] : blocks_) {
        switch (block.kind) {
            case PartialBlock::Kind::text: {
                // Text blocks are joined with nothing between them: "Hel" and "lo" give "Hello".
                turn.text += block.text;
                if (!providerBlocks) break;
                json entry = {{"type", "text"}, {"text", block.text}};
                if (!block.citations.empty()) entry["citations"] = block.citations;
                raw.push_back(std::move(entry));
                break;
            }
            case PartialBlock::Kind::toolUse: {
                auto input = parseFragments(block.jsonFragments, true);
                if (!input) {
                    // The output limit cut this call's input short: the turn ends there
                    // and the call, never complete, is not one the model asked for.
                    if (cutByLimit) break;
                    throw AgentBackendError::invalidResponse("tool_use input for " + block.name +
                                                             " did not assemble into JSON");
                }
                // The raw entry copies the input, so it has to come before the line that moves the
                // input into the call.
                if (providerBlocks)
                    raw.push_back({{"type", "tool_use"}, {"id", block.id}, {"name", block.name}, {"input", *input}});
                turn.toolCalls.push_back({block.id, block.name, std::move(*input)});
                break;
            }
            // Needs no test of providerBlocks: a block of this kind, or an opaque one, has already
            // made it true.
            case PartialBlock::Kind::serverToolUse:
                raw.push_back({{"type", "server_tool_use"},
                               {"id", block.id},
                               {"name", block.name},
                               {"input", *parseFragments(block.jsonFragments, false)}});
                break;
            case PartialBlock::Kind::opaque:
                raw.push_back(block.opaque);
                break;
        }
    }
    if (providerBlocks) turn.rawContent = std::move(raw);
    return turn;
}

}  // namespace ombrel
