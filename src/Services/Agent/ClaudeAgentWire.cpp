/*
 * Translates between the agent's transcript and the JSON of the Messages API. Going out,
 * `requestBody` calls `messages`, which pairs tool calls with results, encodes each item, merges
 * neighbours of one role and then sets the cache mark; that order matters, since each step relies
 * on the shape left by the one before. Coming back, `parseResponse` reads a complete reply into a
 * turn, or throws for an error reply or a malformed one. A turn holding blocks of the provider's
 * own tools keeps its raw content, which `encode` later sends back unchanged.
 */
#include "Services/Agent/ClaudeAgentWire.h"

#include <unordered_map>

namespace ombrel::ClaudeAgentWire {

namespace {

json ephemeralMark() { return {{"type", "ephemeral"}}; }

// A string becomes one text block and an array is copied. Null, another JSON type, or an array
// with even one non-object element gives an empty list, so a partly valid array is dropped as a
// whole.
std::vector<json> blockListOf(const json* content) {
    std::vector<json> out;
    if (!content) return out;
    if (content->is_string()) {
        out.push_back({{"type", "text"}, {"text", *content}});
    } else if (content->is_array()) {
        for (const auto& block : *content)
            if (!block.is_object()) return {};
        for (const auto& block : *content) out.push_back(block);
    }
    return out;
}

// Two strings stay a string: "a" and "b" give "a", a blank line, "b". Otherwise the blocks of `a`
// come before those of `b`, which keeps tool results ahead of user text that follows them, as the
// API requires.
json mergeContent(const json* a, const json* b) {
    if (a && b && a->is_string() && b->is_string())
        return a->get<std::string>() + "\n\n" + b->get<std::string>();
    auto blocks = blockListOf(a);
    auto more = blockListOf(b);
    blocks.insert(blocks.end(), more.begin(), more.end());
    return json(blocks);
}

// The pointer leads into `message` and is valid until that content is replaced.
const json* contentOf(const json& message) {
    auto it = message.find("content");
    return it == message.end() ? nullptr : &*it;
}

// Two messages that both lack a string role count as the same role; one with and one without do
// not.
bool sameRole(const json& a, const json& b) {
    auto ra = a.find("role");
    auto rb = b.find("role");
    const bool aString = ra != a.end() && ra->is_string();
    const bool bString = rb != b.end() && rb->is_string();
    if (aString && bString) return *ra == *rb;
    return !aString && !bString;
}

std::string stringMember(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Built on first use and kept for the life of the program, so the returned reference stays valid.
const std::set<std::string>& serverToolResultTypes() {
    static const std::set<std::string> types = {
        "web_search_tool_result", "web_fetch_tool_result", "code_execution_tool_result",
        "bash_code_execution_tool_result", "text_editor_code_execution_tool_result"};
    return types;
}

// A run notice gives a null value, which is not a message; `pairedForSending` removes notices
// before `messages` gets here.
json encode(const AgentTranscriptItem& item) {
    if (const auto* user = std::get_if<AgentUserText>(&item)) return {{"role", "user"}, {"content", user->text}};
    // What the user was told of an exchange that ended early is the user's, not the model's.
    if (std::holds_alternative<AgentRunNotice>(item)) return json();
    if (const auto* results = std::get_if<AgentToolResults>(&item)) {
        json blocks = json::array();
        for (const auto& result : results->results) {
            json block = {{"type", "tool_result"}, {"tool_use_id", result.toolCallId}, {"content", result.content}};
            if (result.isError) block["is_error"] = true;
            blocks.push_back(std::move(block));
        }
        return {{"role", "user"}, {"content", std::move(blocks)}};
    }
    // The last alternative left. A new kind of transcript item needs its own branch above, or
    // `std::get` throws here.
    const auto& turn = std::get<AgentTurn>(item);
    // Raw content replaces `text` and `toolCalls` entirely, because the provider's tool blocks
    // cannot be rebuilt from those two fields.
    if (turn.rawContent) return {{"role", "assistant"}, {"content", json(*turn.rawContent)}};
    json blocks = json::array();
    // The API refuses empty text blocks, so a turn made of tool calls alone gets none.
    if (!turn.text.empty()) blocks.push_back({{"type", "text"}, {"text", turn.text}});
    for (const auto& call : turn.toolCalls)
        blocks.push_back({{"type", "tool_use"}, {"id", call.id}, {"name", call.name}, {"input", call.input}});
    return {{"role", "assistant"}, {"content", std::move(blocks)}};
}

// Folds each message into the last one kept, so a run of any length ends as one message. Tool
// results followed by the user text "go" become one user message: the result blocks, then a text
// block "go".
std::vector<json> coalesce(const std::vector<json>& messages) {
    std::vector<json> out;
    for (const auto& message : messages) {
        if (out.empty() || !sameRole(out.back(), message)) {
            out.push_back(message);
            continue;
        }
        // Built in full before the assignment, since it reads the very content that the next line
        // replaces.
        json merged = mergeContent(contentOf(out.back()), contentOf(message));
        out.back()["content"] = std::move(merged);
    }
    return out;
}

// Searches from the end and stops at the first user message found. If that one has no content or
// no block to mark, the list is returned unmarked; earlier user messages are not tried.
std::vector<json> cacheMarked(std::vector<json> messages) {
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        auto role = it->find("role");
        if (role == it->end() || !role->is_string() || *role != "user") continue;
        auto content = it->find("content");
        if (content == it->end()) return messages;
        if (content->is_array()) {
            if (content->empty() || !content->back().is_object()) return messages;
            content->back()["cache_control"] = ephemeralMark();
        } else if (content->is_string()) {
            // A plain string has no place for a mark, so it becomes a list of one block. The block
            // copies the text before the content is overwritten.
            json block = {{"type", "text"}, {"text", *content}, {"cache_control", ephemeralMark()}};
            *content = json::array({std::move(block)});
        }
        return messages;
    }
    return messages;
}

// For a turn calling a and b, followed by results for b and x, the output is the turn and then
// results for a (the lost-result error) and b; x is dropped. The API rejects a request in which a
// tool call has no result, so this must run before encoding.
AgentTranscript pairedForSending(const AgentTranscript& transcript) {
    AgentTranscript out;
    out.reserve(transcript.size() + 1);
    for (std::size_t i = 0; i < transcript.size(); ++i) {
        const auto& item = transcript[i];
        if (std::holds_alternative<AgentToolResults>(item) || std::holds_alternative<AgentRunNotice>(item)) {
            // Results reach the output only as the answer of the turn before them; how an
            // exchange ended early is never sent.
            continue;
        }
        // A request the user saw fail, or stopped before any reply, is not sent again
        // with the next one: asking again is the user's to do.
        if (std::holds_alternative<AgentUserText>(item) && i + 1 < transcript.size() &&
            std::holds_alternative<AgentRunNotice>(transcript[i + 1]))
            continue;
        out.push_back(item);
        const auto* turn = std::get_if<AgentTurn>(&item);
        if (!turn || turn->toolCalls.empty()) continue;
        // Points into `transcript`, which is not changed here. `emplace` keeps the first result
        // when an id occurs twice.
        std::unordered_map<std::string, const AgentToolResult*> given;
        // Results are looked for in the very next item; any placed further on count as lost.
        if (i + 1 < transcript.size())
            if (const auto* next = std::get_if<AgentToolResults>(&transcript[i + 1]))
                for (const auto& result : next->results) given.emplace(result.toolCallId, &result);
        AgentToolResults answers;
        for (const auto& call : turn->toolCalls) {
            auto found = given.find(call.id);
            if (found != given.end())
                answers.results.push_back(*found->second);
            else
                answers.results.push_back({call.id, kLostToolResult, true});
        }
        out.push_back(std::move(answers));
    }
    return out;
}

// Merging comes before marking, so the mark lands on the final block of the merged user message.
// An empty transcript gives an empty array.
json messages(const AgentTranscript& transcript) {
    std::vector<json> encoded;
    const auto paired = pairedForSending(transcript);
    encoded.reserve(paired.size());
    for (const auto& item : paired) encoded.push_back(encode(item));
    return json(cacheMarked(coalesce(encoded)));
}

json tools(const std::vector<AgentToolSpec>& offered) {
    json list = json::array();
    list.push_back({{"type", "web_search_20260209"}, {"name", "web_search"}, {"max_uses", 8}});
    list.push_back(
        {{"type", "web_fetch_20260209"}, {"name", "web_fetch"}, {"max_uses", 8}, {"max_content_tokens", 15000}});
    for (const auto& tool : offered)
        list.push_back({{"name", tool.name}, {"description", tool.description}, {"input_schema", tool.inputSchema}});
    // The list holds at least the two provider tools, so `back()` exists even when nothing is
    // offered; the mark then falls on web_fetch. The cache covers what precedes a mark, so
    // changing the order of the tools loses the cached prefix.
    list.back()["cache_control"] = ephemeralMark();
    return list;
}

// Sets up to three cache marks: on the system text, the last tool and the last user message. The
// API allows four in one request, which leaves room for one more.
json requestBody(const std::string& model, const AgentTranscript& transcript, const std::vector<AgentToolSpec>& offered,
                 const std::string& system) {
    return {{"model", model},
            {"max_tokens", kMaxTokens},
            {"system", json::array({{{"type", "text"}, {"text", system}, {"cache_control", ephemeralMark()}}})},
            {"messages", messages(transcript)},
            {"stream", true},
            {"tools", tools(offered)}};
}

// Also used by `ClaudeAgentBackend::httpFailure` to draw the provider's message out of an error
// body, so the kind of error thrown here decides what that method reports.
AgentTurn parseResponse(const json& reply) {
    if (reply.is_object() && reply.value("type", json()) == "error") {
        std::string message = "unknown error";
        auto error = reply.find("error");
        if (error != reply.end() && error->is_object()) {
            auto text = error->find("message");
            if (text != error->end() && text->is_string()) message = text->get<std::string>();
        }
        throw AgentBackendError::modelError("Anthropic: " + message);
    }
    const json* content = nullptr;
    if (reply.is_object())
        if (auto it = reply.find("content"); it != reply.end() && it->is_array()) content = &*it;
    // One non-object block rejects the whole reply. The loop bound its range to the array
    // beforehand, so clearing the pointer inside it does not disturb the iteration.
    if (content)
        for (const auto& block : *content)
            if (!block.is_object()) content = nullptr;
    if (!content) throw AgentBackendError::invalidResponse("Anthropic response missing content array");
    AgentTurn turn;
    bool providerBlocks = false;
    for (const auto& block : *content) {
        auto type = block.find("type");
        if (type == block.end() || !type->is_string()) continue;
        const std::string kind = type->get<std::string>();
        if (kind == "text") {
            // Text blocks are joined with nothing between them: "Hel" and "lo" give "Hello".
            turn.text += stringMember(block, "text");
        } else if (kind == "tool_use") {
            auto id = block.find("id");
            auto name = block.find("name");
            // A call without an id could not be matched to a result, nor one without a name to a
            // tool, so the reply fails as a whole.
            if (id == block.end() || !id->is_string() || name == block.end() || !name->is_string())
                throw AgentBackendError::invalidResponse("tool_use block missing id/name");
            auto input = block.find("input");
            // Missing or non-object input becomes {}, so a call's input is an object whatever the
            // reply held.
            turn.toolCalls.push_back({id->get<std::string>(), name->get<std::string>(),
                                      input != block.end() && input->is_object() ? *input : json::object()});
        } else if (kind == "server_tool_use" || serverToolResultTypes().count(kind)) {
            providerBlocks = true;
        }
    }
    std::optional<std::string> stop;
    if (auto it = reply.find("stop_reason"); it != reply.end() && it->is_string()) stop = it->get<std::string>();
    turn.stopReason = decodeStopReason(stop);
    // Copies all the blocks in their order, including text, tool calls and kinds skipped above,
    // since `encode` will send this list in place of the separate fields.
    if (providerBlocks) turn.rawContent = content->get<std::vector<json>>();
    return turn;
}

// An unknown string is kept inside `other`, so `stopReasonWire` can give it back unchanged.
AgentStopReason decodeStopReason(const std::optional<std::string>& wire) {
    if (!wire) return AgentStopReason::otherReason("missing stop_reason");
    if (*wire == "end_turn") return AgentStopReason::endTurn();
    if (*wire == "tool_use") return AgentStopReason::toolUse();
    if (*wire == "max_tokens") return AgentStopReason::maxTokens();
    if (*wire == "pause_turn") return AgentStopReason::pauseTurn();
    return AgentStopReason::otherReason(*wire);
}

// Undoes `decodeStopReason` except where the reason was absent: that comes back as the text
// "missing stop_reason".
std::string stopReasonWire(const AgentStopReason& reason) {
    switch (reason.kind) {
        case AgentStopReason::Kind::endTurn: return "end_turn";
        case AgentStopReason::Kind::toolUse: return "tool_use";
        case AgentStopReason::Kind::maxTokens: return "max_tokens";
        case AgentStopReason::Kind::pauseTurn: return "pause_turn";
        case AgentStopReason::Kind::other: return reason.other;
    }
    // Reached just for a kind outside the enum's named values, as each case above returns.
    return reason.other;
}

// Not meant to be decoded again: an unknown reason "x" reads "other(x)" here, while
// `stopReasonWire` gives "x".
std::string describe(const AgentStopReason& reason) {
    switch (reason.kind) {
        case AgentStopReason::Kind::endTurn: return "endTurn";
        case AgentStopReason::Kind::toolUse: return "toolUse";
        case AgentStopReason::Kind::maxTokens: return "maxTokens";
        case AgentStopReason::Kind::pauseTurn: return "pauseTurn";
        case AgentStopReason::Kind::other: return "other(" + reason.other + ")";
    }
    return "other";
}

}  // namespace ombrel::ClaudeAgentWire
