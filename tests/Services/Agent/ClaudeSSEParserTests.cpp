/*
 * Checks the two steps that turn a streamed Anthropic reply into an agent turn. SSELineSplitter
 * cuts the received pieces into lines; ClaudeSSEParser takes one line at a time, returns the
 * events to show at once and gathers the content blocks by index. finalTurn then assembles the
 * turn, and it needs message_stop to have been consumed first. The parser keeps state between
 * lines, so each stream gets a parser of its own, and the helpers write its lines directly,
 * without the splitter.
 */
#include "Services/Agent/ClaudeSSEParser.h"
#include "Services/Agent/SSELineSplitter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace ombrel;
using nlohmann::json;
using Parser = ClaudeSSEParser;

namespace {

// dump without an indent writes no line breaks and escapes those inside strings, so an event
// always fits on the single line that consume takes.
std::string sseData(const json& event) { return "data: " + event.dump(); }

// The index ties a block's start, deltas and stop together; the later events carry nothing else
// that says which block they belong to.
std::string sseStart(int index, const json& block) {
    return sseData({{"type", "content_block_start"}, {"index", index}, {"content_block", block}});
}
std::string sseDelta(int index, const json& delta) {
    return sseData({{"type", "content_block_delta"}, {"index", index}, {"delta", delta}});
}
std::string sseText(int index, const std::string& text) { return sseDelta(index, {{"type", "text_delta"}, {"text", text}}); }
// The part is a piece of JSON text that need not be valid alone. It travels as a string inside the
// event and makes sense once all the parts are joined.
std::string sseInput(int index, const std::string& part) {
    return sseDelta(index, {{"type", "input_json_delta"}, {"partial_json", part}});
}
std::string sseStop(int index) { return sseData({{"type", "content_block_stop"}, {"index", index}}); }
// The stop reason comes in message_delta, apart from message_stop. Without the first the turn
// reports a missing stop_reason; without the second finalTurn throws.
std::string sseStopReason(const std::string& reason) {
    return sseData({{"type", "message_delta"}, {"delta", {{"stop_reason", reason}}}});
}
const std::string kMessageStop = R"(data: {"type":"message_stop"})";

/// Every line's events, one list per line.
std::vector<std::vector<Parser::StreamEvent>> feedAll(Parser& parser, const std::vector<std::string>& lines) {
    std::vector<std::vector<Parser::StreamEvent>> out;
    for (const auto& line : lines) out.push_back(parser.consume(line));
    return out;
}

}  // namespace

TEST(ClaudeSSEParser, TextAndAToolCallYieldTheirEventsLineByLineAndAssembleTheTurn) {
    Parser parser;
    const auto events = feedAll(
        parser, {sseData({{"type", "message_start"}, {"message", json::object()}}), sseStart(0, {{"type", "text"}, {"text", ""}}),
                 sseText(0, "Hello "), sseText(0, "there"), sseStop(0),
                 sseStart(1, {{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "list_topics"}, {"input", json::object()}}),
                 sseInput(1, "{\"map"), sseInput(1, "Id\": "), sseInput(1, "3}"), sseStop(1), sseStopReason("tool_use"),
                 kMessageStop});
    // One list for each of the twelve lines. Input fragments are passed on as they came, with the
    // tool's name looked up from the block, since a delta carries just the index. A client tool's
    // stop raises no event.
    const std::vector<std::vector<Parser::StreamEvent>> expected = {
        {}, {}, {Parser::TextDelta{"Hello "}}, {Parser::TextDelta{"there"}}, {}, {Parser::ToolCallStarted{"list_topics"}},
        {Parser::ToolInputDelta{"list_topics", "{\"map"}}, {Parser::ToolInputDelta{"list_topics", "Id\": "}},
        {Parser::ToolInputDelta{"list_topics", "3}"}}, {}, {}, {Parser::Completed{}}};
    EXPECT_EQ(events, expected);
    const auto turn = parser.finalTurn();
    EXPECT_EQ(turn.text, "Hello there");
    ASSERT_EQ(turn.toolCalls.size(), 1u);
    EXPECT_EQ(turn.toolCalls[0].id, "toolu_1");
    // The three fragments join to {"mapId": 3}, which is parsed as a whole.
    EXPECT_EQ(turn.toolCalls[0].input, json({{"mapId", 3}}));
    EXPECT_EQ(turn.stopReason, AgentStopReason::toolUse());
    EXPECT_FALSE(turn.rawContent.has_value());
}

TEST(ClaudeSSEParser, AWebSearchKeepsEveryBlockInRawContentInIndexOrder) {
    Parser parser;
    // A search result arrives complete in its start event, with no deltas, and must be kept
    // unchanged.
    const json result = {{"type", "web_search_tool_result"}, {"tool_use_id", "srv_1"}, {"content", json::array({{{"url", "https://a.example"}}})}};
    const json citation = {{"type", "web_search_result_location"}, {"url", "https://a.example"}};
    const auto events = feedAll(parser, {sseStart(0, {{"type", "server_tool_use"}, {"id", "srv_1"}, {"name", "web_search"}}),
                                         sseInput(0, "{\"query\": \"rust "), sseInput(0, "async\"}"), sseStop(0),
                                         sseStart(1, result), sseStop(1), sseStart(2, {{"type", "text"}}),
                                         sseText(2, "Found it."), sseDelta(2, {{"type", "citations_delta"}, {"citation", citation}}),
                                         sseStop(2), sseStopReason("end_turn"), kMessageStop});
    // Fragments of a server tool call raise no event; its stop does.
    EXPECT_TRUE(events[1].empty());
    // The detail is the query from the joined fragments, "rust " and "async", so it cannot be
    // known before the block stops.
    const std::vector<Parser::StreamEvent> used = {Parser::ServerToolUse{{"web_search", "rust async"}}};
    EXPECT_EQ(events[3], used);
    const auto turn = parser.finalTurn();
    EXPECT_TRUE(turn.toolCalls.empty());
    ASSERT_TRUE(turn.rawContent.has_value());
    // The deltas are folded back into their blocks: the fragments become the input object, the
    // text is filled in although the start had none, and the citation goes into a citations array.
    const std::vector<json> expected = {
        {{"type", "server_tool_use"}, {"id", "srv_1"}, {"name", "web_search"}, {"input", {{"query", "rust async"}}}},
        result,
        {{"type", "text"}, {"text", "Found it."}, {"citations", json::array({citation})}}};
    EXPECT_EQ(*turn.rawContent, expected);
}

TEST(ClaudeSSEParser, LinesThatAreNotEventsYieldNothingAndFramingIsForgiving) {
    struct Case {
        std::string line;
        bool yieldsText;
    };
    // The "data:" prefix is matched by case, the space after it is optional, and spaces and tabs
    // around the payload are trimmed. Broken JSON and JSON that is not an object are passed over
    // without an exception, and an empty text delta raises no event.
    const std::vector<Case> cases = {
        {"event: content_block_delta", false},
        {": keep-alive comment", false},
        {"", false},
        {"data: not json", false},
        {"data: [1, 2]", false},
        {"Data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"x\"}}", false},
        {"data:{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"x\"}}", true},
        {"data: \t  {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"x\"}} \t", true},
        {sseText(0, ""), false},
    };
    for (const auto& c : cases) {
        // A new parser for each case, with a text block open at index 0, so that the delta has a
        // block to go to and no earlier case can affect the result.
        Parser parser;
        (void)parser.consume(sseStart(0, {{"type", "text"}}));
        const auto events = parser.consume(c.line);
        EXPECT_EQ(!events.empty(), c.yieldsText) << c.line;
    }
}

// All the oddities go through one parser, so the checks at the end also show that none of them,
// not even the start that throws, spoils the blocks around it.
TEST(ClaudeSSEParser, OddBlocksAndDeltas) {
    Parser parser;
    // A thinking block leaves no trace; text at an index without a block is shown, not kept.
    (void)parser.consume(sseStart(0, {{"type", "thinking"}, {"thinking", ""}}));
    EXPECT_TRUE(parser.consume(sseDelta(0, {{"type", "thinking_delta"}, {"thinking", "hmm"}})).empty());
    const std::vector<Parser::StreamEvent> stray = {Parser::TextDelta{"stray"}};
    EXPECT_EQ(parser.consume(sseText(7, "stray")), stray);
    // Blocks started in the order 1, 0 come out 0, 1; a call without input gets {}.
    (void)parser.consume(sseStart(2, {{"type", "tool_use"}, {"id", "b"}, {"name", "second"}}));
    (void)parser.consume(sseStart(1, {{"type", "tool_use"}, {"id", "a"}, {"name", "first"}}));
    (void)parser.consume(sseInput(1, "{\"k\":"));
    (void)parser.consume(sseInput(1, "1}"));
    // A server tool start without an id is ignored; a client one throws.
    EXPECT_TRUE(parser.consume(sseStart(3, {{"type", "server_tool_use"}, {"name", "web_fetch"}})).empty());
    EXPECT_THROW((void)parser.consume(sseStart(4, {{"type", "tool_use"}, {"name", "x"}})), AgentBackendError);
    (void)parser.consume(sseData({{"type", "message_delta"}, {"delta", json::object()}}));
    (void)parser.consume(kMessageStop);
    const auto turn = parser.finalTurn();
    // The stray text was returned as an event, but no block holds it, so the turn's text is empty.
    EXPECT_EQ(turn.text, "");
    // Neither call received a content_block_stop, and both are still assembled. The refused starts
    // at 3 and 4 add nothing.
    ASSERT_EQ(turn.toolCalls.size(), 2u);
    EXPECT_EQ(turn.toolCalls[0].name, "first");
    EXPECT_EQ(turn.toolCalls[0].input, json({{"k", 1}}));
    EXPECT_EQ(turn.toolCalls[1].input, json::object());
    EXPECT_EQ(turn.stopReason, AgentStopReason::otherReason("missing stop_reason"));
}

// The query wins when both keys are present. Input that does not parse gives an empty detail
// instead of an error, because the detail is just for display.
TEST(ClaudeSSEParser, ServerToolDetailIsTheQueryElseTheUrlElseEmpty) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"query":"q","url":"https://u.example"})", "q"},
        {R"({"url":"https://u.example"})", "https://u.example"},
        {R"({"other":1})", ""},
        {R"({"broken)", ""},
    };
    for (const auto& [input, detail] : cases) {
        Parser parser;
        (void)parser.consume(sseStart(0, {{"type", "server_tool_use"}, {"id", "s"}, {"name", "web_fetch"}}));
        (void)parser.consume(sseInput(0, input));
        const std::vector<Parser::StreamEvent> expected = {Parser::ServerToolUse{{"web_fetch", detail}}};
        EXPECT_EQ(parser.consume(sseStop(0)), expected) << input;
    }
}

TEST(ClaudeSSEParser, FailuresAndTheirTexts) {
    struct Case {
        std::vector<std::string> lines;
        std::string text;
    };
    // The first stream breaks off after its text, and the missing message_stop keeps half a reply
    // from passing as a whole one. In the second, the stop reason says the call is complete, so
    // input that ends inside a string is an error.
    const std::vector<Case> cases = {
        {{sseStart(0, {{"type", "text"}}), sseText(0, "half a reply")},
         "Invalid agent response: SSE stream ended without message_stop"},
        {{sseStart(0, {{"type", "tool_use"}, {"id", "t"}, {"name", "create_topic"}}), sseInput(0, "{\"name\": \"Ru"),
          sseStopReason("tool_use"), kMessageStop},
         "Invalid agent response: tool_use input for create_topic did not assemble into JSON"},
        {{sseData({{"type", "error"}, {"error", {{"type", "overloaded_error"}, {"message", "Overloaded"}}}})},
         "Anthropic stream: Overloaded"},
        {{sseData({{"type", "error"}})}, "Anthropic stream: unknown error"},
    };
    for (const auto& c : cases) {
        Parser parser;
        std::string text;
        // Covers both consume and finalTurn, so it does not matter which of them throws. If
        // neither does, text stays empty and the comparison fails.
        try {
            for (const auto& line : c.lines) (void)parser.consume(line);
            (void)parser.finalTurn();
        } catch (const AgentBackendError& error) {
            text = error.what();
        }
        EXPECT_EQ(text, c.text);
    }
}

// The counterpart of the failure above: here max_tokens explains why the input is cut off, so the
// call is dropped without an error and the text before it is kept.
TEST(ClaudeSSEParser, TheOutputLimitCuttingAToolInputEndsTheTurnWithoutThatCall) {
    Parser parser;
    for (const auto& line : {sseStart(0, {{"type", "text"}}), sseText(0, "Writing the page"),
                             sseStart(1, {{"type", "tool_use"}, {"id", "t"}, {"name", "publish_page"}}),
                             sseInput(1, "{\"html\": \"<p>very long"), sseStopReason("max_tokens"), kMessageStop})
        (void)parser.consume(line);
    const auto turn = parser.finalTurn();
    EXPECT_EQ(turn.stopReason, AgentStopReason::maxTokens());
    EXPECT_EQ(turn.text, "Writing the page");
    EXPECT_TRUE(turn.toolCalls.empty());
}

TEST(SSELineSplitter, LinesEndAtAnyBreakWhereverThePiecesWereCut) {
    // Holds all three kinds of break. The two \n after b give an empty line, while each \r\n
    // counts as one break and gives none.
    const std::string body = "data: a\r\ndata: b\n\ndata: c\rdata: d\r\n";
    const std::vector<std::string> expected = {"data: a", "data: b", "", "data: c", "data: d"};
    // Tries each cut, including an empty first or second piece. A cut between \r and \n is the
    // hard one: the splitter has to remember the \r, or the \n would add an empty line.
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
        SSELineSplitter splitter;
        std::vector<std::string> lines;
        auto keep = [&](std::string_view line) { lines.emplace_back(line); };
        ASSERT_TRUE(splitter.feed(std::string_view(body).substr(0, cut), keep));
        ASSERT_TRUE(splitter.feed(std::string_view(body).substr(cut), keep));
        // The body ends with a break, so finish must not add a sixth line.
        splitter.finish(keep);
        EXPECT_EQ(lines, expected) << "cut at " << cut;
    }
}

// The bound counts a line across pieces: "data: 0123456" is 13 characters, and 9 more make 22,
// over 16. The break after "data: short" starts the count again, or the 11 characters before it
// would already push the second piece over.
TEST(SSELineSplitter, ALineLongerThanTheBoundIsRefused) {
    SSELineSplitter splitter(16);
    auto ignore = [](std::string_view) {};
    EXPECT_TRUE(splitter.feed("data: short\n", ignore));
    EXPECT_TRUE(splitter.feed("data: 0123456", ignore));
    EXPECT_FALSE(splitter.feed("789abcdef", ignore));
}
