/*
 * Checks the conversion between an agent transcript and the JSON of the Anthropic Messages API, in
 * both directions. For sending, a transcript passes through pairing, encoding and coalescing to
 * the message list and the whole request body; for receiving, literal replies go through
 * parseResponse and decodeStopReason. Most checks compare complete JSON values, so an extra key
 * fails a test just as a missing one does. The tests share nothing but the constant and the helper
 * below, so they can run in any order.
 */
#include "Services/Agent/ClaudeAgentWire.h"

#include "Services/Agent/AgentLoop.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace ombrel;
using nlohmann::json;

namespace {

// The one value expected wherever a request sets cache_control, so a change of the marker's shape
// shows up in each test that looks for it.
const json kMark = {{"type", "ephemeral"}};

// The stop reason defaults to toolUse even when calls is empty, so a test that depends on the
// reason passes its own. rawContent is left untouched, which lets encode build the blocks from
// text and calls.
AgentTurn wireTurn(std::string text, std::vector<AgentToolCall> calls, AgentStopReason stop = AgentStopReason::toolUse()) {
    AgentTurn turn;
    turn.text = std::move(text);
    turn.toolCalls = std::move(calls);
    turn.stopReason = stop;
    return turn;
}

}  // namespace

// Four transcript items become three messages, because the tool results and the text "B" are both
// the user's. The results come first in the merged message, as the API wants them directly after
// the calls. The mark goes on the block of "B" alone, so the first message can stay a plain
// string.
TEST(ClaudeAgentWire, AToolRoundTripAndTheNextUserTextMergeWithTheMarkOnTheLastUserBlock) {
    const AgentTranscript transcript = {
        AgentUserText{"A"}, wireTurn("Looking.", {{"t1", "list_topics", {{"mapId", 1}}}}),
        AgentToolResults{{{"t1", "[]", false}}}, AgentUserText{"B"}};
    // json::array is spelled out because nlohmann/json otherwise guesses from the braces, and
    // takes a list of pairs that each begin with a string for an object. The tool_result has no
    // is_error key, since its flag is false.
    const json expected = json::array(
        {{{"role", "user"}, {"content", "A"}},
         {{"role", "assistant"},
          {"content", json::array({{{"type", "text"}, {"text", "Looking."}},
                                   {{"type", "tool_use"}, {"id", "t1"}, {"name", "list_topics"}, {"input", {{"mapId", 1}}}}})}},
         {{"role", "user"},
          {"content", json::array({{{"type", "tool_result"}, {"tool_use_id", "t1"}, {"content", "[]"}},
                                   {{"type", "text"}, {"text", "B"}, {"cache_control", kMark}}})}}});
    EXPECT_EQ(ClaudeAgentWire::messages(transcript), expected);
}

// Neighbours with the same role merge: two strings are joined by a blank line, two arrays are
// concatenated, and a string next to an array first becomes a text block so that the order is
// kept. Two messages without a role count as having the same one.
TEST(ClaudeAgentWire, CoalescingTable) {
    struct Case {
        const char* name;
        std::vector<json> in;
        std::vector<json> out;
    };
    // An array of one block. The merged result names raw[0], the block itself, because the content
    // must end up as one flat list of two blocks and not as an array within an array.
    const json raw = json::array({{{"type", "server_tool_use"}, {"id", "s"}, {"name", "web_search"}, {"input", json::object()}}});
    const std::vector<Case> cases = {
        {"two texts", {{{"role", "user"}, {"content", "A"}}, {{"role", "user"}, {"content", "B"}}},
         {{{"role", "user"}, {"content", "A\n\nB"}}}},
        {"paused turn and its continuation",
         {{{"role", "assistant"}, {"content", raw}}, {{"role", "assistant"}, {"content", json::array({{{"type", "text"}, {"text", "x"}}})}}},
         {{{"role", "assistant"}, {"content", json::array({raw[0], {{"type", "text"}, {"text", "x"}}})}}}},
        {"text then blocks",
         {{{"role", "user"}, {"content", "A"}}, {{"role", "user"}, {"content", json::array({{{"type", "tool_result"}}})}}},
         {{{"role", "user"}, {"content", json::array({{{"type", "text"}, {"text", "A"}}, {{"type", "tool_result"}}})}}}},
        {"no roles merge", {{{"content", "A"}}, {{"content", "B"}}}, {{{"content", "A\n\nB"}}}},
        {"other roles stay", {{{"role", "user"}, {"content", "A"}}, {{"role", "assistant"}, {"content", "B"}}},
         {{{"role", "user"}, {"content", "A"}}, {{"role", "assistant"}, {"content", "B"}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(ClaudeAgentWire::coalesce(c.in), c.out) << c.name;
}

// The marks belong on the last tool, the system block and the last block of the last message. The
// API caches the prefix up to each mark and accepts a limited number of them, so a stray mark is
// not harmless.
TEST(ClaudeAgentWire, ARequestCarriesExactlyThreeCacheMarks) {
    // Both cases are needed because the tool mark has to move: without client tools the last tool
    // is web_fetch, with them it is z_tool at index 3.
    for (const bool withClientTools : {false, true}) {
        std::vector<AgentToolSpec> offered;
        if (withClientTools) offered = {{"a_tool", "A", json::object()}, {"z_tool", "Z", json::object()}};
        const json body = ClaudeAgentWire::requestBody("claude-sonnet-5", {AgentUserText{"hi"}}, offered, "Be brief.");
        EXPECT_EQ(body["model"], "claude-sonnet-5");
        EXPECT_EQ(body["max_tokens"], 32000);
        EXPECT_EQ(body["stream"], true);
        EXPECT_EQ(body["system"][0]["cache_control"], kMark);
        EXPECT_EQ(body["system"][0]["text"], "Be brief.");
        // Content is indexed as an array even for the single text "hi", because a plain string has
        // no place to carry cache_control.
        EXPECT_EQ(body["messages"][0]["content"][0]["cache_control"], kMark);
        const auto& tools = body["tools"];
        EXPECT_EQ(tools[0]["name"], "web_search");
        EXPECT_EQ(tools[1]["name"], "web_fetch");
        EXPECT_EQ(tools.back()["name"], withClientTools ? "z_tool" : "web_fetch");
        int marks = 0;
        for (const auto& tool : tools) marks += tool.contains("cache_control") ? 1 : 0;
        // One mark among the tools, together with the next check that the last tool has it, proves
        // that the tools before it have none.
        EXPECT_EQ(marks, 1);
        EXPECT_EQ(tools.back()["cache_control"], kMark);
        if (withClientTools) {
            // Index 2 is the first client tool, after the two server tools; its empty schema must
            // arrive as {} and not be dropped or turned into null.
            EXPECT_EQ(tools[2]["input_schema"], json::object());
        }
        // Three in all: count every "cache_control" key in the body.
        int all = 0;
        // A std::function because the lambda calls itself, which it could not do through an auto
        // variable. It visits objects and arrays at any depth, so a mark hidden inside a schema or
        // a content block is counted too.
        std::function<void(const json&)> walk = [&](const json& value) {
            if (value.is_object())
                for (auto it = value.begin(); it != value.end(); ++it) {
                    if (it.key() == "cache_control") ++all;
                    walk(it.value());
                }
            if (value.is_array())
                for (const auto& element : value) walk(element);
        };
        walk(body);
        EXPECT_EQ(all, 3);
    }
}

TEST(ClaudeAgentWire, EncodingOfEachItem) {
    // Both results share one user message, in their given order. The is_error key is written for
    // the failed result and left out for the good one.
    EXPECT_EQ(ClaudeAgentWire::encode(AgentToolResults{{{"a", "ok", false}, {"b", "bad", true}}}),
              json({{"role", "user"},
                    {"content", json::array({{{"type", "tool_result"}, {"tool_use_id", "a"}, {"content", "ok"}},
                                             {{"type", "tool_result"}, {"tool_use_id", "b"}, {"content", "bad"}, {"is_error", true}}})}}));
    // A turn with neither text nor calls gives an empty content array, not a text block holding an
    // empty string.
    EXPECT_EQ(ClaudeAgentWire::encode(wireTurn("", {}, AgentStopReason::endTurn())),
              json({{"role", "assistant"}, {"content", json::array()}}));
    // When rawContent is set it is sent as it stands and the turn's text is left out. That keeps
    // server tool blocks, which text and toolCalls have no way to express.
    AgentTurn raw = wireTurn("ignored", {});
    raw.rawContent = std::vector<json>{{{"type", "web_fetch_tool_result"}}};
    EXPECT_EQ(ClaudeAgentWire::encode(raw), json({{"role", "assistant"}, {"content", json::array({{{"type", "web_fetch_tool_result"}}})}}));
}

// Every call is answered right after its turn, so no request is refused for an
// unpaired call or result: a lost result gets an error result in its place.
TEST(ClaudeAgentWire, EveryToolCallIsPairedWithOneResultBeforeSending) {
    // The calls are c1, then c2. The expected rows follow this order even where the results came
    // in as c2, c1.
    const AgentTurn twoCalls = wireTurn("", {{"c1", "create_topic", json::object()}, {"c2", "add_page_to_topic", json::object()}});
    struct Case {
        const char* name;
        AgentTranscript in;
        std::vector<std::vector<std::pair<std::string, bool>>> resultsAfterTurns;  // (id, isError) per results item
    };
    // With one result lost, c2 alone came back, so c1 gets an error result put before it: (c1,
    // true), (c2, false). The result zz answers no call, so its whole item goes and no row is
    // left.
    const std::vector<Case> cases = {
        {"results row lost", {AgentUserText{"a"}, twoCalls, AgentUserText{"b"}}, {{{"c1", true}, {"c2", true}}}},
        {"one result lost", {AgentUserText{"a"}, twoCalls, AgentToolResults{{{"c2", "done", false}}}},
         {{{"c1", true}, {"c2", false}}}},
        {"results in the wrong order", {AgentUserText{"a"}, twoCalls, AgentToolResults{{{"c2", "2", false}, {"c1", "1", false}}}},
         {{{"c1", false}, {"c2", false}}}},
        {"orphan results dropped", {AgentUserText{"a"}, AgentToolResults{{{"zz", "x", false}}}, AgentUserText{"b"}}, {}},
        {"turn at the end", {AgentUserText{"a"}, twoCalls}, {{{"c1", true}, {"c2", true}}}},
    };
    for (const auto& c : cases) {
        const auto paired = ClaudeAgentWire::pairedForSending(c.in);
        std::vector<std::vector<std::pair<std::string, bool>>> seen;
        for (std::size_t i = 0; i < paired.size(); ++i) {
            const auto* results = std::get_if<AgentToolResults>(&paired[i]);
            if (!results) continue;
            // Must come before the next check: with i at 0, i - 1 would wrap around to a huge
            // index.
            ASSERT_GT(i, 0u) << c.name;
            ASSERT_TRUE(std::holds_alternative<AgentTurn>(paired[i - 1])) << c.name;
            std::vector<std::pair<std::string, bool>> row;
            for (const auto& r : results->results) row.emplace_back(r.toolCallId, r.isError);
            seen.push_back(row);
        }
        EXPECT_EQ(seen, c.resultsAfterTurns) << c.name;
    }
    // The transcript is the turn alone, so index 0 is the turn and index 1 the results item that
    // pairing added.
    const auto lost = ClaudeAgentWire::pairedForSending({twoCalls});
    EXPECT_EQ(std::get<AgentToolResults>(lost[1]).results[0].content, ClaudeAgentWire::kLostToolResult);
}

// Text blocks are joined without a separator, so "a" and "b" around a call give "ab". An ordinary
// reply leaves rawContent unset; a server tool block in it makes the parser keep the whole content
// array.
TEST(ClaudeAgentWire, CompleteRepliesAndTheirFailures) {
    const auto turn = ClaudeAgentWire::parseResponse(
        {{"content", json::array({{{"type", "text"}, {"text", "a"}}, {{"type", "tool_use"}, {"id", "t"}, {"name", "n"}},
                                  {{"type", "text"}, {"text", "b"}}})},
         {"stop_reason", "tool_use"}});
    EXPECT_EQ(turn.text, "ab");
    ASSERT_EQ(turn.toolCalls.size(), 1u);
    // The block had no input key, and the call still gets an empty object rather than null.
    EXPECT_EQ(turn.toolCalls[0].input, json::object());
    EXPECT_FALSE(turn.rawContent);
    const json withSearch = {{"content", json::array({{{"type", "server_tool_use"}, {"id", "s"}, {"name", "web_search"}},
                                                      {{"type", "web_search_tool_result"}}})}};
    const auto searched = ClaudeAgentWire::parseResponse(withSearch);
    // The provider runs server tools itself, so a server_tool_use block must not show up as a call
    // for the client to run.
    EXPECT_TRUE(searched.toolCalls.empty());
    ASSERT_TRUE(searched.rawContent);
    EXPECT_EQ(json(*searched.rawContent), withSearch["content"]);
    EXPECT_EQ(searched.stopReason, AgentStopReason::otherReason("missing stop_reason"));

    // An error reply is recognised before its content is looked at: the second case has both and
    // reports "bad key". Content that is a string counts as missing, and one tool_use without a
    // name fails the whole reply.
    const std::vector<std::pair<json, std::string>> failures = {
        {{{"type", "error"}}, "Anthropic: unknown error"},
        {{{"type", "error"}, {"error", {{"message", "bad key"}}}, {"content", "x"}}, "Anthropic: bad key"},
        {{{"content", "x"}}, "Invalid agent response: Anthropic response missing content array"},
        {{{"content", json::array({{{"type", "tool_use"}, {"id", "t"}}})}}, "Invalid agent response: tool_use block missing id/name"},
    };
    for (const auto& [reply, text] : failures) {
        try {
            (void)ClaudeAgentWire::parseResponse(reply);
            // Reached when nothing was thrown. Unlike FAIL, it does not return, so the remaining
            // cases still run.
            ADD_FAILURE() << text;
        } catch (const AgentBackendError& error) {
            EXPECT_EQ(std::string(error.what()), text);
        }
    }
}

// Matching is case-sensitive: "END_TURN" is not endTurn but an other reason that keeps the text as
// received. A missing value gets a fixed text instead.
TEST(ClaudeAgentWire, StopReasonsDecode) {
    const std::vector<std::pair<std::optional<std::string>, AgentStopReason>> cases = {
        {"end_turn", AgentStopReason::endTurn()},       {"tool_use", AgentStopReason::toolUse()},
        {"max_tokens", AgentStopReason::maxTokens()},   {"pause_turn", AgentStopReason::pauseTurn()},
        {"END_TURN", AgentStopReason::otherReason("END_TURN")}, {"refusal", AgentStopReason::otherReason("refusal")},
        {std::nullopt, AgentStopReason::otherReason("missing stop_reason")},
    };
    for (const auto& [wire, reason] : cases) EXPECT_EQ(ClaudeAgentWire::decodeStopReason(wire), reason) << wire.value_or("none");
    // maxTurns is an other reason with a set text, so equality has to compare the text as well as
    // the kind.
    EXPECT_EQ(AgentStopReason::maxTurns(), AgentStopReason::otherReason("max_turns"));
    EXPECT_FALSE(AgentStopReason::maxTurns() == AgentStopReason::interrupted());
    EXPECT_FALSE(AgentStopReason::maxTurns() == AgentStopReason::endTurn());
}

// What the user saw end early is the user's: a request that failed, or was stopped,
// before any reply is not sent again with the next one, nor the notice itself; a reply
// cut short goes as far as it came, and a steered request (no notice) goes on.
TEST(ClaudeAgentWire, ARequestThatEndedBeforeAnyReplyIsNotSentAgain) {
    const AgentRunNotice failed{AgentRunNotice::Kind::failed, "The AI provider had an error."};
    const AgentRunNotice stopped{AgentRunNotice::Kind::stopped, ""};
    // Part of a reply stands between the request and the notice, so "first" counts as answered and
    // both are sent.
    AgentTurn cut = wireTurn("Half an", {}, AgentLoop::failedTurn());
    // In "failed" and "stopped" the notice directly follows "first", which is dropped with it. In
    // "steered" no notice stands between the two texts, so they merge into one message.
    const struct {
        const char* name;
        AgentTranscript in;
        std::vector<std::string> messages;  // role: text of each message sent
    } cases[] = {
        {"failed", {AgentUserText{"first"}, failed, AgentUserText{"second"}}, {"user: second"}},
        {"stopped", {AgentUserText{"first"}, stopped, AgentUserText{"second"}}, {"user: second"}},
        {"cut reply", {AgentUserText{"first"}, cut, failed, AgentUserText{"second"}},
         {"user: first", "assistant: Half an", "user: second"}},
        {"steered", {AgentUserText{"first"}, AgentUserText{"second"}}, {"user: first\n\nsecond"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> sent;
        for (const auto& message : ClaudeAgentWire::messages(c.in)) {
            std::string text;
            // The message that carries the cache mark has its content as blocks, others may have a
            // plain string; both are flattened to text so that the table need not care.
            if (message["content"].is_string())
                text = message["content"].get<std::string>();
            else
                for (const auto& block : message["content"]) text += block.value("text", "");
            sent.push_back(message["role"].get<std::string>() + ": " + text);
        }
        EXPECT_EQ(sent, c.messages) << c.name;
    }
}
