/*
 * Checks in one table how a live address is matched against an optional anchor and a list of
 * candidates, to choose between reusing one of them and making a new pin.
 */
#include "Services/Webviews/FreezeDecision.h"

#include <gtest/gtest.h>

using namespace ombrel;

TEST(FreezeDecision, TheAnchorWinsThenTheFirstMatchingCandidateElseANewPin) {
    const auto url = [](const char* text) { return *Url::parse(text); };
    using Kind = FreezeDecision::Kind;
    struct Case {
        const char* name;
        const char* live;
        std::optional<Url> anchor;
        std::vector<Url> candidates;
        FreezeDecision expected;
    };
    // The number in expected is the index of the chosen candidate, and 0 for the other kinds. With
    // candidates z, y, y and a live address of y, index 0 differs and 1 matches first, so the
    // duplicate at 2 is not chosen.
    const std::vector<Case> cases = {
        {"the anchor and a candidate alike", "https://a.test/x", url("https://a.test/x"), {url("https://a.test/x")},
         {Kind::anchor, 0}},
        {"the anchor with a fragment", "https://a.test/x#part", url("https://a.test/x"), {}, {Kind::anchor, 0}},
        {"no anchor, two matches: the first", "https://a.test/y", std::nullopt,
         {url("https://a.test/z"), url("https://a.test/y"), url("https://a.test/y")}, {Kind::candidate, 1}},
        {"another anchor, no candidates", "https://a.test/y", url("https://a.test/x"), {}, {Kind::newPin, 0}},
        {"nothing at all", "https://a.test/y", std::nullopt, {}, {Kind::newPin, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FreezeDecision::decide(url(c.live), c.anchor, c.candidates), c.expected) << c.name;
}
