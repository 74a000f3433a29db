/*
 * Pins down how a chat reply is laid out while it streams: where the caret goes, which block
 * fades, how faint the newest characters are, and what markers and heading sizes are used. The
 * caret placement worked out from the parsed blocks is also an input to the fade decision, so the
 * first two tests cover two steps of one path.
 */
#include "ViewModels/Chat/ChatMarkdownLayout.h"

#include <gtest/gtest.h>

using namespace ombrel;
namespace layout = chat_markdown_layout;
using Placement = layout::CaretPlacement;

TEST(ChatMarkdownLayout, TheCaretFollowsTheLastParagraphOrListItemElseTakesALineOfItsOwn) {
    const struct {
        std::string reply;
        bool streaming;
        Placement caret;
    } cases[] = {
        {"", true, Placement::ownLine},
        {"", false, Placement::none},
        {"Hello", true, Placement::afterLastBlock},
        {"- item", true, Placement::afterLastBlock},
        {"Hello", false, Placement::none},
        {"Intro\n# Heading", true, Placement::ownLine},
        {"```\ncode", true, Placement::ownLine},
        {"> quote", true, Placement::ownLine},
        {"| a |\n|---|", true, Placement::ownLine},
        {"Text\n\n---", true, Placement::ownLine},
    };
    // Replies pass through the real parser, so a change in how it splits blocks can fail these
    // cases too.
    for (const auto& c : cases)
        EXPECT_EQ(layout::caretPlacement(chat_markdown::blocks(c.reply), c.streaming), c.caret) << c.reply;
}

TEST(ChatMarkdownLayout, OnlyTheLastBlockFadesAndOnlyWhileTheRevealRuns) {
    // The index counts from zero: 2 of 3 is the last block.
    EXPECT_TRUE(layout::fadesBlock(2, 3, Placement::afterLastBlock, true));
    EXPECT_FALSE(layout::fadesBlock(1, 3, Placement::afterLastBlock, true));
    EXPECT_FALSE(layout::fadesBlock(2, 3, Placement::afterLastBlock, false)) << "the reveal paused";
    EXPECT_FALSE(layout::fadesBlock(2, 3, Placement::none, true)) << "not streaming";
    EXPECT_FALSE(layout::fadesBlock(2, 3, Placement::ownLine, true)) << "a heading last";
}

TEST(ChatMarkdownLayout, TheNewestSixteenCharactersFadeLinearlyToPointOneEight) {
    const auto near = [](const std::vector<double>& got, const std::vector<double>& want) {
        // A size mismatch leaves only this lambda, before the loop could read past the end of
        // `got`.
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
    };
    // Four equal steps of (1.0 - 0.18) / 4 = 0.205 run from oldest to newest.
    near(layout::fadeOpacities(5), {1.0, 0.795, 0.59, 0.385, 0.18});
    // A lone character is the newest, so it takes the faint end.
    near(layout::fadeOpacities(1), {0.18});
    EXPECT_TRUE(layout::fadeOpacities(0).empty());
    const auto forty = layout::fadeOpacities(40);
    ASSERT_EQ(forty.size(), 16u) << "the first 24 of 40 are drawn as they are";
    EXPECT_DOUBLE_EQ(forty.front(), 1.0);
    EXPECT_NEAR(forty.back(), 0.18, 1e-9);
}

TEST(ChatMarkdownLayout, MarkersAndHeadingSizes) {
    // An ordered item without a number falls back to 1.
    EXPECT_EQ(layout::listMarker(ChatMarkdownBlock::listItem(true, std::nullopt, 0, "x")), "1.");
    EXPECT_EQ(layout::listMarker(ChatMarkdownBlock::listItem(true, 12, 0, "x")), "12.");
    EXPECT_EQ(layout::listMarker(ChatMarkdownBlock::listItem(false, std::nullopt, 2, "x")), "\u2022");
    const double sizes[] = {19.0, 17.0, 15.5, 15.5, 15.5, 15.5};
    for (int level = 1; level <= 6; ++level) EXPECT_DOUBLE_EQ(layout::headingSize(level), sizes[level - 1]);
}
