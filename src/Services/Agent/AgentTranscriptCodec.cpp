/*
 * Translates transcript items to stored rows and back. `encode` picks the role from the item's
 * type and writes the content as plain text or JSON; `decode` picks its reader by the role,
 * refuses content of the wrong overall shape and fills in or leaves out smaller parts that are
 * missing or mistyped. The tool name is written beside the content but not needed for reading, as
 * the content holds the calls in full. `sameItem` rests on `encode`, while `title` stands apart.
 */
#include "Services/Agent/AgentTranscriptCodec.h"

#include "Platform/UnicodeText.h"
#include "Services/Agent/ClaudeAgentWire.h"

namespace ombrel::AgentTranscriptCodec {

namespace {

/// Compact JSON with sorted keys (the library keeps object keys sorted); none when the
/// value holds text that is not UTF-8.
std::optional<std::string> codecCompact(const json& value) {
    try {
        return value.dump();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// The "other:" prefix keeps a free reason apart from the known words: an other reason "end_turn"
// is stored as "other:end_turn" and comes back as an other reason.
std::string codecStopReason(const AgentStopReason& reason) {
    if (reason.kind == AgentStopReason::Kind::other) return "other:" + reason.other;
    return ClaudeAgentWire::stopReasonWire(reason);
}

// A missing or unknown reason becomes the other reason "unknown", so it does not cost the whole
// turn.
AgentStopReason codecDecodeStop(const json& object) {
    auto it = object.find("stopReason");
    if (it == object.end() || !it->is_string()) return AgentStopReason::otherReason("unknown");
    const std::string text = it->get<std::string>();
    if (text == "end_turn") return AgentStopReason::endTurn();
    if (text == "tool_use") return AgentStopReason::toolUse();
    if (text == "max_tokens") return AgentStopReason::maxTokens();
    if (text == "pause_turn") return AgentStopReason::pauseTurn();
    // Drops the six characters of "other:", so "other:interrupted" gives "interrupted".
    if (text.rfind("other:", 0) == 0) return AgentStopReason::otherReason(text.substr(6));
    return AgentStopReason::otherReason("unknown");
}

// An empty array passes.
bool codecAllObjects(const json& array) {
    if (!array.is_array()) return false;
    for (const auto& element : array)
        if (!element.is_object()) return false;
    return true;
}

}  // namespace

Row encode(const AgentTranscriptItem& item) {
    if (const auto* user = std::get_if<AgentUserText>(&item)) return {"user", user->text, std::nullopt};
    if (const auto* notice = std::get_if<AgentRunNotice>(&item)) {
        const json object = {{"kind", notice->kind == AgentRunNotice::Kind::stopped ? "stopped" : "failed"},
                             {"message", notice->message}};
        return {"notice", codecCompact(object).value_or("{}"), std::nullopt};
    }
    if (const auto* results = std::get_if<AgentToolResults>(&item)) {
        json array = json::array();
        for (const auto& result : results->results)
            array.push_back(
                {{"toolCallId", result.toolCallId}, {"content", result.content}, {"isError", result.isError}});
        // A fallback of "{}" is an object where `decode` wants an array for this role, so such a
        // row is skipped on loading.
        return {"tool_results", codecCompact(array).value_or("{}"), std::nullopt};
    }
    // Only a turn is left here; `std::get` would throw for a new kind of item that has no branch
    // above.
    const auto& turn = std::get<AgentTurn>(item);
    json calls = json::array();
    for (const auto& call : turn.toolCalls)
        calls.push_back({{"id", call.id}, {"name", call.name}, {"input", call.input}});
    json object = {{"text", turn.text}, {"stopReason", codecStopReason(turn.stopReason)}, {"toolCalls", calls}};
    // The key is left out when there is no raw content, so that `decode` can tell none from an
    // empty list.
    if (turn.rawContent) object["rawContent"] = *turn.rawContent;
    // The column takes the first call's name only; with several calls the others are found in the
    // content.
    std::optional<std::string> toolName;
    if (!turn.toolCalls.empty()) toolName = turn.toolCalls.front().name;
    return {"assistant", codecCompact(object).value_or("{}"), toolName};
}

std::optional<AgentTranscriptItem> decode(const std::string& role, const std::string& content) {
    if (role == "user") return AgentTranscriptItem(AgentUserText{content});
    if (role == "assistant") {
        // Parsing without exceptions: malformed text gives a discarded value, tested on the next
        // line.
        const json object = json::parse(content, nullptr, false);
        if (object.is_discarded() || !object.is_object()) return std::nullopt;
        AgentTurn turn;
        if (auto text = object.find("text"); text != object.end() && text->is_string()) turn.text = *text;
        turn.stopReason = codecDecodeStop(object);
        // One element that is not an object drops the whole list, while an object without a string
        // id or name drops only that call.
        if (auto calls = object.find("toolCalls"); calls != object.end() && codecAllObjects(*calls)) {
            for (const auto& call : *calls) {
                auto id = call.find("id");
                auto name = call.find("name");
                if (id == call.end() || !id->is_string() || name == call.end() || !name->is_string()) continue;
                auto input = call.find("input");
                // An input that is missing or not an object becomes an empty object, so a call's
                // input is an object after loading.
                turn.toolCalls.push_back(
                    {*id, *name, input != call.end() && input->is_object() ? *input : json::object()});
            }
        }
        if (auto raw = object.find("rawContent"); raw != object.end() && codecAllObjects(*raw))
            turn.rawContent = raw->get<std::vector<json>>();
        return AgentTranscriptItem(std::move(turn));
    }
    if (role == "notice") {
        const json object = json::parse(content, nullptr, false);
        if (object.is_discarded() || !object.is_object()) return std::nullopt;
        auto kind = object.find("kind");
        // An unknown kind has to be refused here, because the choice below would read anything but
        // "stopped" as failed.
        if (kind == object.end() || !kind->is_string() || (*kind != "failed" && *kind != "stopped"))
            return std::nullopt;
        AgentRunNotice notice;
        notice.kind = *kind == "stopped" ? AgentRunNotice::Kind::stopped : AgentRunNotice::Kind::failed;
        if (auto message = object.find("message"); message != object.end() && message->is_string())
            notice.message = *message;
        return AgentTranscriptItem(std::move(notice));
    }
    if (role == "tool_results") {
        const json array = json::parse(content, nullptr, false);
        if (array.is_discarded() || !codecAllObjects(array)) return std::nullopt;
        AgentToolResults results;
        for (const auto& element : array) {
            auto id = element.find("toolCallId");
            // Without an id the result could not be matched to its call, so it alone is left out.
            if (id == element.end() || !id->is_string()) continue;
            AgentToolResult result;
            result.toolCallId = *id;
            if (auto text = element.find("content"); text != element.end() && text->is_string())
                result.content = *text;
            if (auto error = element.find("isError"); error != element.end() && error->is_boolean())
                result.isError = *error;
            results.results.push_back(std::move(result));
        }
        return AgentTranscriptItem(std::move(results));
    }
    return std::nullopt;
}

std::string title(const std::string& firstUserMessage, std::size_t maxLength) {
    const std::string trimmedText = unicode::trimWhitespaceAndNewlines(firstUserMessage);
    // Lengths and cuts count these characters and not bytes, so text beyond ASCII is not cut
    // inside a character.
    const auto characters = unicode::characters(trimmedText);
    if (characters.size() <= maxLength) return trimmedText;
    std::size_t keep = maxLength;
    // Looks backwards for the last blank within the limit. With 36, a blank at index 30 keeps 30
    // characters; one at index 10 lies below 18, so all 36 are kept and the word is cut. A limit
    // of 0 skips the loop.
    for (std::size_t i = maxLength; i-- > 0;) {
        if (characters[i] == " ") {
            if (i >= maxLength / 2) keep = i;
            break;
        }
    }
    std::string prefix;
    for (std::size_t i = 0; i < keep; ++i) prefix += characters[i];
    // Trimmed again because a run of blanks at the cut would otherwise leave one before the "…".
    return unicode::trimSpaceSeparators(prefix) + "…";
}

bool sameItem(const AgentTranscriptItem& a, const AgentTranscriptItem& b) {
    if (a.index() != b.index()) return false;
    // Compares the rows as stored, since not every kind of item has an `==` of its own; what
    // `encode` does not write plays no part.
    return encode(a) == encode(b);
}

}  // namespace ombrel::AgentTranscriptCodec
