#include "Services/AI/AIBackend.h"
#include "Services/AI/AIText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ombrel;

TEST(AIText, PlainTextExtraction) {
    struct Case {
        const char* html;
        const char* plain;  // extractPlainText
        const char* text;   // extractText
    };
    const Case cases[] = {
        {"<p>Hello</p>\n\n<b>world</b>", "Hello world", "Hello world"},
        {"<script>var a = 1;</script>Kept", "Kept", "Kept"},
        {"<SCRIPT>code()</SCRIPT>x", "code() x", "code() x"},
        {"a &amp;lt; b", "a < b", "a &amp;lt; b"},
        {"&lt;b&gt;tag&lt;/b&gt;", "<b>tag</b>", "&lt;b&gt;tag&lt;/b&gt;"},
        {"<style>p{}</style><div></div>", "", ""},
        {"<script>never closed", "never closed", "never closed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AIText::extractPlainText(c.html), c.plain) << c.html;
        EXPECT_EQ(AIText::extractText(c.html), c.text) << c.html;
    }
    // A huge hostile page is cut before any work.
    const std::string huge = "<p>" + std::string(AIText::kMaxHtmlBytes * 2, 'a');
    EXPECT_LE(AIText::extractPlainText(huge).size(), AIText::kMaxHtmlBytes);
}

TEST(AIText, LenientJsonReading) {
    struct Case {
        const char* reply;
        bool parses;
        bool object;
    };
    const Case cases[] = {
        {"Sure!\n```json\n{\"a\": 1}\n```\nDone.", true, true},
        {"```\n{\"a\": 1}\n```", true, true},
        {"noise {\"a\": {\"b\": 2}} trailing", true, true},
        {"[1, 2]", true, false},
        {"} reversed {", false, false},
        {"no json at all", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        if (!c.parses) {
            EXPECT_THROW(AIText::lenientJson(c.reply), AIJsonParseError);
            continue;
        }
        EXPECT_EQ(AIText::lenientJson(c.reply).is_object(), c.object);
    }
}

TEST(AIText, SecretsAreRedacted) {
    struct Case {
        std::string text;
        std::string secret;
        std::string expected;
    };
    const Case cases[] = {
        {"Incorrect API key provided: sk-proj-****abcd.", "", "Incorrect API key provided: [redacted]."},
        {"key mykey123456 rejected", "mykey123456", "key [redacted] rejected"},
        {"risk-free task", "", "risk-free task"},
        {"sk-ant-api03-abc_DEF", "", "[redacted]"},
    };
    for (const auto& c : cases) EXPECT_EQ(AIText::redactSecrets(c.text, c.secret), c.expected) << c.text;
}

TEST(AIText, TheSharedPromptPartsCarryPageTextOnlyAsUntrustedText) {
    const std::string begin(AIText::kUntrustedBegin), end(AIText::kUntrustedEnd);
    struct Case {
        std::vector<std::string> siblings;
        std::string peersLines;
    };
    const Case cases[] = {
        {{}, "(none — this is the only topic in its map)"},
        {{"Cars"}, "- Cars"},
        {{"Cars", "Tennis <<<x>>>"}, "- Cars\n- Tennis ‹‹‹x›››"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AIText::topicUnderReview("Art", c.siblings, "pages"),
                  AIText::untrusted("Current topic name: \"Art\"\n\nThe OTHER top-level topics in the same map (this "
                                    "topic's peers):\n" +
                                    c.peersLines + "\n\nContent of pages in this topic:\npages"))
            << c.peersLines;
        const std::string subtopic = AIText::subtopicUnderReview("Netsuke", "summaries", c.siblings);
        EXPECT_EQ(subtopic, "Refine this subtopic name based on its page summaries.\n\n" +
                                AIText::untrusted("Current name: \"Netsuke\"\n\nSummaries:\nsummaries") + "\n" +
                                AIText::siblingSubtopicsClause(c.siblings));
        EXPECT_EQ(subtopic.find("Sibling subtopics") == std::string::npos, c.siblings.empty());
    }
    const std::string request = AIText::subtopicNameRequest({"One", "Two"});
    EXPECT_TRUE(request.starts_with("Suggest a subtopic name (1–3 words) for this group of pages:\n\n" + begin));
    EXPECT_TRUE(request.ends_with(end)) << request;
}

TEST(AIText, ATopicRefinementIsReadAlikeWithOrWithoutTheNamesNormalising) {
    // Stands in for the on-device backend's name formatting, which may empty a name.
    const auto shouted = [](std::string_view name) {
        return name.empty() || name == "-" ? std::string() : std::string(name) + "!";
    };
    struct Case {
        nlohmann::json reply;
        bool normalising;
        std::optional<std::string> name;
        std::string keywords;
    };
    const Case cases[] = {
        {{{"suggestedName", "  Art Auctions "}, {"semanticKeywords", " art, auction "}}, false, "Art Auctions",
         "art, auction"},
        {{{"suggestedName", "  Art Auctions "}, {"semanticKeywords", " art, auction "}}, true, "Art Auctions!",
         "art, auction"},
        {{{"suggestedName", "   "}, {"semanticKeywords", "x"}}, false, std::nullopt, "x"},
        {{{"suggestedName", "-"}}, true, std::nullopt, ""},
        {{{"suggestedName", "-"}}, false, "-", ""},
        {{{"suggestedName", 7}, {"semanticKeywords", false}}, false, std::nullopt, ""},
        {nlohmann::json::object(), true, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto result = AIText::topicRefinementOf(c.reply, c.normalising ? +shouted : nullptr);
        EXPECT_EQ(result.suggestedName, c.name) << c.reply.dump() << " " << c.normalising;
        EXPECT_EQ(result.semanticKeywords, c.keywords) << c.reply.dump();
    }
}

// The prompts' plain text and the chat pills' page titles join their words alike.
TEST(AIText, JoinsWordsByOneBlank) {
    struct Case {
        const char* text;
        const char* joined;
    };
    const Case cases[] = {{"", ""},
                          {" \t\n\r\f\v", ""},
                          {"one", "one"},
                          {"  two\t\twords \n", "two words"},
                          {"a\vb\fc\rd", "a b c d"},
                          {"kept\u00a0together", "kept\u00a0together"}};
    for (const auto& c : cases) EXPECT_EQ(AIText::joinedWords(c.text), c.joined) << c.text;
}
