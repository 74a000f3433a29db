/*
 * Runs the summary card's look through tables of cases. look() takes the summary, the loading flag
 * and the text size, and gives back what the card shows and which of its buttons work. decreased()
 * and increased() move the size by one step, and the size table checks them beside the button
 * states look() gives for the same size.
 */
#include "App/Chrome/TLDRCardState.h"
#include "ViewModels/Upkeep/TLDRSetupMarker.h"

#include <gtest/gtest.h>

using namespace ombrel::chrome;
namespace card = ombrel::chrome::tldr_card;

TEST(TLDRCard, ContentFollowsLoadingSummaryAndTheSetupLine) {
    const std::string marker = card::kSetupMarker;
    struct Case {
        const char* what;
        std::optional<std::string> summary;
        bool loading;
        TLDRContent content;
        std::string text;
        bool copy, refresh;
    };
    // Loading wins over a summary that is present and turns Copy and Refresh off together. The
    // marker counts only as a whole prefix, line feed included, and is cut from the text; anywhere
    // else it stays in as plain summary text.
    const Case cases[] = {
        {"loading hides a present summary", "old text", true, TLDRContent::progress, "", false, false},
        {"nothing yet", std::nullopt, false, TLDRContent::none, "", false, true},
        {"empty summary is still a summary", "", false, TLDRContent::summary, "", true, true},
        {"setup line", marker + "Set up an account.", false, TLDRContent::setup, "Set up an account.", true, true},
        {"exactly the setup line", marker, false, TLDRContent::setup, "", true, true},
        {"marker without its line feed", "__OMBREL_NEEDS_AI_SETUP__ x", false, TLDRContent::summary,
         "__OMBREL_NEEDS_AI_SETUP__ x", true, true},
        {"marker not at the start", "a" + marker, false, TLDRContent::summary, "a" + marker, true, true},
        {"failure text", "Failed to generate summary: offline", false, TLDRContent::summary,
         "Failed to generate summary: offline", true, true},
    };
    for (const auto& c : cases) {
        const auto look = card::look(c.summary, c.loading, 18);
        EXPECT_EQ(look.content, c.content) << c.what;
        EXPECT_EQ(look.text, c.text) << c.what;
        EXPECT_EQ(look.copyEnabled, c.copy) << c.what;
        EXPECT_EQ(look.refreshEnabled, c.refresh) << c.what;
    }
}

TEST(TLDRCard, TextSizeStepsStopAtTheLimitsAndAStoredOutlierIsUsedAsStored) {
    struct Case {
        double size, smaller, larger;
        bool decrease, increase;
    };
    // The steps stop at 13 and 28, but an outlier is not pulled back into that range: 40 steps
    // down to 39, not 28, and 10 steps up to 11, not 13.
    const Case cases[] = {
        {18, 17, 19, true, true}, {13, 13, 14, false, true}, {28, 27, 28, true, false},
        {40, 39, 40, true, false}, {10, 10, 11, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(card::decreased(c.size), c.smaller) << c.size;
        EXPECT_EQ(card::increased(c.size), c.larger) << c.size;
        const auto look = card::look("text", false, c.size);
        EXPECT_EQ(look.decreaseEnabled, c.decrease) << c.size;
        EXPECT_EQ(look.increaseEnabled, c.increase) << c.size;
    }
}
