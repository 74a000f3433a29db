/*
 * Pins down what the agent is told about its page tools and how their arguments are read back. The
 * tests go from the offered list, with its names, order and schemas, through the readers that turn
 * loose JSON arguments into typed values, to the phrases that stand for tool names in the chat.
 * The calls are static and share no state, so the tests can run in any order.
 */
#include "Services/Agent/PageToolSpecs.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ombrel;

TEST(PageToolSpecs, OffersTheEightToolsInOrderWithTheirRequiredArguments) {
    const auto offered = PageToolSpecs::all();
    std::vector<std::string> names;
    for (const auto& tool : offered) names.push_back(tool.name);
    EXPECT_EQ(names, (std::vector<std::string>{"page_snapshot", "page_click", "page_type", "page_select", "page_scroll",
                                               "page_navigate", "page_back", "page_await_settle"}));
    // Runs in step with the names above, so a new tool needs an entry at the same position in
    // both. Null means the schema must have no "required" key at all; an empty array would fail.
    const std::vector<json> required = {
        nullptr, json{"ref"}, json{"ref", "text"}, json{"ref", "value"}, json{"to"}, json{"url"}, nullptr, nullptr};
    for (std::size_t i = 0; i < offered.size(); ++i) {
        const auto& schema = offered[i].inputSchema;
        EXPECT_EQ(schema["type"], "object") << names[i];
        EXPECT_TRUE(schema["properties"].is_object()) << names[i];
        if (required[i].is_null())
            EXPECT_FALSE(schema.contains("required")) << names[i];
        else
            EXPECT_EQ(schema["required"], required[i]) << names[i];
    }
    // Position 4 is page_scroll, whose "to" argument must leave its JSON type open.
    EXPECT_FALSE(offered[4].inputSchema["properties"]["to"].contains("type"));
    EXPECT_NE(offered[0].description.find("⚠submit"), std::string::npos);
}

TEST(PageToolSpecs, ReadsIntegerArgumentsFromNumbersAndDigitStrings) {
    struct IntCase {
        json value;
        std::optional<std::int64_t> read;
    };
    // Fractions are cut toward zero, so -3.9 reads as -3 and not -4. The double
    // 9223372036854775808.0 is 2^63, one more than the largest int64, and must be refused before a
    // cast. A string has to be a sign and digits from end to end, so "3.0" fails although the
    // number 3.0 would pass.
    const std::vector<IntCase> cases = {
        {3, 3},
        {-7, -7},
        {3.9, 3},
        {-3.9, -3},
        {1e300, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {9223372036854775808.0, std::nullopt},
        {std::numeric_limits<std::uint64_t>::max(), std::nullopt},
        {"3", 3},
        {"+3", 3},
        {"-12", -12},
        {"3.0", std::nullopt},
        {" 3", std::nullopt},
        {"3a", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {true, std::nullopt},
        {nullptr, std::nullopt},
        {json::array({3}), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PageToolSpecs::intArg(c.value), c.read) << c.value.dump();
    EXPECT_EQ(PageToolSpecs::intArg(json{{"ref", 2}}, "other"), std::nullopt);
    EXPECT_EQ(PageToolSpecs::stringArg(json{{"url", 5}}, "url"), std::nullopt);
    EXPECT_FALSE(PageToolSpecs::boolArg(json{{"submit", "true"}}, "submit"));
    EXPECT_TRUE(PageToolSpecs::boolArg(json{{"submit", true}}, "submit"));
}

TEST(PageToolSpecs, EveryPageToolIsNamedInWordsInTheChatsRows) {
    for (const auto& tool : PageToolSpecs::all()) {
        const auto words = PageToolSpecs::phrase(tool.name);
        // Stops here on a missing phrase, because the next line dereferences it.
        ASSERT_TRUE(words) << tool.name;
        EXPECT_EQ(words->find("page_"), std::string::npos) << *words;
    }
    EXPECT_EQ(PageToolSpecs::phrase("page_click"), "Click on the page");
    EXPECT_EQ(PageToolSpecs::phrase("create_topic"), std::nullopt);
}
