/*
 * Checks the small layout decisions behind a chat reply: where the streaming caret goes, which
 * block and characters fade in, what markers and heading sizes are used and which links may open.
 * The caret placement worked out from the parsed blocks is itself an input to the fade decision,
 * so the two must agree on what counts as a last block that can take the caret.
 */
#include "App/Chat/ChatMarkdownLayout.h"

#include <gtest/gtest.h>

using namespace ombrel;
namespace chat_layout = chat_markdown_layout;
using ChatCaret = chat_markdown_layout::CaretPlacement;

TEST(ChatMarkdownLayout, TheCaretFollowsTheLastParagraphOrListItemElseTakesALineOfItsOwn) {
    const struct {
        std::string reply;
        bool streaming;
        ChatCaret caret;
    } cases[] = {
        {"", true, ChatCaret::ownLine},
        {"", false, ChatCaret::none},
        {"Hello", true, ChatCaret::afterLastBlock},
        {"- item", true, ChatCaret::afterLastBlock},
        {"Hello", false, ChatCaret::none},
        {"Intro\n# Heading", true, ChatCaret::ownLine},
        {"```\ncode", true, ChatCaret::ownLine},
        {"> quote", true, ChatCaret::ownLine},
        {"| a |\n|---|", true, ChatCaret::ownLine},
        {"Text\n\n---", true, ChatCaret::ownLine},
    };
    // The replies go through the real block parser, so unfinished input such as an open code fence
    // is judged as it appears while streaming.
    for (const auto& c : cases)
        EXPECT_EQ(chat_layout::caretPlacement(chat_markdown::blocks(c.reply), c.streaming), c.caret) << c.reply;
}

TEST(ChatMarkdownLayout, OnlyTheLastBlockFadesAndOnlyWhileTheRevealRuns) {
    // Blocks count from 0, so 2 is the last of 3. All the conditions must hold together, and each
    // line below breaks one of them.
    EXPECT_TRUE(chat_layout::fadesBlock(2, 3, ChatCaret::afterLastBlock, true));
    EXPECT_FALSE(chat_layout::fadesBlock(1, 3, ChatCaret::afterLastBlock, true));
    EXPECT_FALSE(chat_layout::fadesBlock(2, 3, ChatCaret::afterLastBlock, false)) << "the reveal paused";
    EXPECT_FALSE(chat_layout::fadesBlock(2, 3, ChatCaret::none, true)) << "not streaming";
    EXPECT_FALSE(chat_layout::fadesBlock(2, 3, ChatCaret::ownLine, true)) << "a heading last";
}

TEST(ChatMarkdownLayout, TheNewestSixteenCharactersFadeLinearlyToPointOneEight) {
    const auto near = [](const std::vector<double>& got, const std::vector<double>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
    };
    // Five characters fall from 1.0 to 0.18 in four equal steps of 0.82 / 4 = 0.205.
    near(chat_layout::fadeOpacities(5), {1.0, 0.795, 0.59, 0.385, 0.18});
    // A single character takes the faint end of the ramp; there is no step to divide by here.
    near(chat_layout::fadeOpacities(1), {0.18});
    EXPECT_TRUE(chat_layout::fadeOpacities(0).empty());
    const auto forty = chat_layout::fadeOpacities(40);
    ASSERT_EQ(forty.size(), 16u) << "the first 24 of 40 are drawn as they are";
    EXPECT_DOUBLE_EQ(forty.front(), 1.0);
    EXPECT_NEAR(forty.back(), 0.18, 1e-9);
}

TEST(ChatMarkdownLayout, MarkersAndHeadingSizes) {
    // An ordered item without a number is shown as 1, and an unordered one gets the same bullet at
    // a nested level.
    EXPECT_EQ(chat_layout::listMarker(ChatMarkdownBlock::listItem(true, std::nullopt, 0, "x")), "1.");
    EXPECT_EQ(chat_layout::listMarker(ChatMarkdownBlock::listItem(true, 12, 0, "x")), "12.");
    EXPECT_EQ(chat_layout::listMarker(ChatMarkdownBlock::listItem(false, std::nullopt, 2, "x")), "\u2022");
    // Indexed by level - 1; from level 3 on the size no longer shrinks.
    const double sizes[] = {19.0, 17.0, 15.5, 15.5, 15.5, 15.5};
    for (int level = 1; level <= 6; ++level) EXPECT_DOUBLE_EQ(chat_layout::headingSize(level), sizes[level - 1]);
}

TEST(ChatMarkdownLayout, OnlyWebAddressesOpenAsLinks) {
    const struct {
        const char* destination;
        bool opens;
    } cases[] = {
        {"https://example.org/gear", true}, {"http://example.org/", true},  {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},      {"data:text/html,<b>x</b>", false}, {"mailto:someone@example.org", false},
        {"ombrel-doc://page/1", false},     {"/relative/path", false},       {"https://", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chat_markdown_layout::openableLink(c.destination).has_value(), c.opens) << c.destination;
}
