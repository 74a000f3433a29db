#include "Services/Agent/AgentTranscriptCodec.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace ombrel;
using nlohmann::json;
namespace Codec = AgentTranscriptCodec;

namespace {

AgentTurn codecTurn(AgentStopReason stop, std::vector<AgentToolCall> calls = {}) {
    AgentTurn turn;
    turn.text = "Text with \"quotes\" and ünïcode";
    turn.stopReason = std::move(stop);
    turn.toolCalls = std::move(calls);
    return turn;
}

}  // namespace

TEST(AgentTranscriptCodec, EveryItemRoundTrips) {
    AgentTurn withRaw = codecTurn(AgentStopReason::endTurn());
    withRaw.rawContent = std::vector<json>{{{"type", "web_search_tool_result"}, {"content", json::array({1, 2})}}};
    const std::vector<AgentTranscriptItem> items = {
        AgentUserText{"  a message\nwith lines  "},
        AgentUserText{""},
        codecTurn(AgentStopReason::toolUse(),
                  {{"t1", "create_topic", {{"name", "Rust"}, {"nested", {{"b", 1}, {"a", nullptr}}}}}, {"t2", "ping", json::object()}}),
        codecTurn(AgentStopReason::maxTokens()),
        codecTurn(AgentStopReason::pauseTurn()),
        codecTurn(AgentStopReason::otherReason("")),
        codecTurn(AgentStopReason::otherReason("interrupted")),
        withRaw,
        AgentToolResults{{{"t1", "{\"ok\":true}", false}, {"t2", "denied", true}}},
        AgentToolResults{},
        AgentRunNotice{AgentRunNotice::Kind::failed, "The AI provider had an error."},
        AgentRunNotice{AgentRunNotice::Kind::stopped, ""},
    };
    for (const auto& item : items) {
        const auto row = Codec::encode(item);
        const auto back = Codec::decode(row.role, row.content);
        ASSERT_TRUE(back) << row.content;
        EXPECT_TRUE(Codec::sameItem(item, *back)) << row.content;
    }
}

TEST(AgentTranscriptCodec, StoredForms) {
    const auto assistant = Codec::encode(codecTurn(AgentStopReason::otherReason(""),
                                                   {{"a", "first", json::object()}, {"b", "second", json::object()}, {"c", "third", json::object()}}));
    EXPECT_EQ(assistant.role, "assistant");
    EXPECT_EQ(assistant.toolName, "first");
    EXPECT_EQ(json::parse(assistant.content)["stopReason"], "other:");
    // Compact, keys sorted.
    EXPECT_EQ(assistant.content.find("\": "), std::string::npos);
    EXPECT_LT(assistant.content.find("\"stopReason\""), assistant.content.find("\"text\""));
    EXPECT_LT(assistant.content.find("\"text\""), assistant.content.find("\"toolCalls\""));
    EXPECT_FALSE(Codec::encode(codecTurn(AgentStopReason::endTurn())).toolName);
    EXPECT_EQ(Codec::encode(AgentUserText{"verbatim {"}), (Codec::Row{"user", "verbatim {", std::nullopt}));
    EXPECT_EQ(Codec::encode(AgentToolResults{{{"x", "y", true}}}).content, R"([{"content":"y","isError":true,"toolCallId":"x"}])");
    // Text JSON cannot carry is stored as "{}".
    AgentTurn bad = codecTurn(AgentStopReason::endTurn());
    bad.text = std::string("\xff\xfe", 2);
    EXPECT_EQ(Codec::encode(bad).content, "{}");
}

TEST(AgentTranscriptCodec, DecodingTable) {
    struct Case {
        std::string role;
        std::string content;
        bool decodes;
    };
    const std::vector<Case> cases = {
        {"tool_results", R"({"toolCallId":"x"})", false},
        {"tool_results", "[]", true},
        {"tool_results", "[1]", false},
        {"assistant", "[]", false},
        {"assistant", "not json", false},
        {"assistant", "{}", true},
        {"system", "hi", false},
        {"user", "", true},
    };
    for (const auto& c : cases) EXPECT_EQ(Codec::decode(c.role, c.content).has_value(), c.decodes) << c.role << " " << c.content;

    const auto lenient = Codec::decode("assistant", R"({"toolCalls":[{"name":"no id"},{"id":"k","name":"kept","input":5}]})");
    ASSERT_TRUE(lenient);
    const auto& turn = std::get<AgentTurn>(*lenient);
    EXPECT_EQ(turn.stopReason, AgentStopReason::otherReason("unknown"));
    ASSERT_EQ(turn.toolCalls.size(), 1u);
    EXPECT_EQ(turn.toolCalls[0].name, "kept");
    EXPECT_EQ(turn.toolCalls[0].input, json::object());
}

TEST(AgentTranscriptCodec, Titles) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"exactly thirty-six characters long!!", "exactly thirty-six characters long!!"},
        {"exactly thirty-seven characters long!", "exactly thirty-seven characters…"},
        {"Find me the best pages about sourdough baking at home please", "Find me the best pages about…"},
        {"Short wordsaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "Short wordsaaaaaaaaaaaaaaaaaaaaaaaaa…"},
        {"\n\n   padded   \n", "padded"},
        {"line one\nline two", "line one\nline two"},
    };
    for (const auto& [message, title] : cases) EXPECT_EQ(Codec::title(message, 36), title) << message;
}

TEST(AgentTranscriptCodec, HowAnExchangeEndedEarlyIsStoredAsANotice) {
    EXPECT_EQ(Codec::encode(AgentRunNotice{AgentRunNotice::Kind::failed, "Busy."}),
              (Codec::Row{"notice", R"({"kind":"failed","message":"Busy."})", std::nullopt}));
    for (const char* content : {"[]", "{}", R"({"kind":"later"})", "not json"})
        EXPECT_FALSE(Codec::decode("notice", content)) << content;
}
