/*
 * Pins down the text names of the web view states and the moves allowed between them. Names are
 * checked in both directions: text must match a state exactly, and each state must give back the
 * same text. Moves are checked for every pair of states against a full table, the diagonal
 * included, so a state moving to itself counts as refused.
 */
#include "Services/Webviews/WebViewState.h"

#include <gtest/gtest.h>

using namespace ombrel;

TEST(WebViewState, RawValuesMatchExactly) {
    struct Case {
        const char* raw;
        std::optional<WebViewState> expected;
    } cases[] = {
        {"probe", WebViewState::probe},   {"loading", WebViewState::loading},     {"ready", WebViewState::ready},
        {"active", WebViewState::active}, {"destroyed", WebViewState::destroyed}, {"Ready", std::nullopt},
        {" ready", std::nullopt},         {"ready ", std::nullopt},               {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(webViewStateFromRaw(c.raw), c.expected) << c.raw;
        if (c.expected) {
            EXPECT_EQ(webViewStateRaw(*c.expected), c.raw);
        }
    }
}

TEST(WebViewState, TransitionTableAllowsOnlyTheListedMoves) {
    using S = WebViewState;
    // This order fixes the meaning of the rows and columns below; a new state needs an entry here,
    // a row, a column and larger loop bounds.
    const S all[] = {S::probe, S::loading, S::ready, S::active, S::destroyed};
    // Rows: from; columns: to, in the order of `all`.
    const bool table[5][5] = {
        /* probe     */ {false, true, false, false, true},
        /* loading   */ {false, false, true, true, true},
        /* ready     */ {false, false, false, true, true},
        /* active    */ {false, false, true, false, true},
        /* destroyed */ {false, false, false, false, false},
    };
    for (int from = 0; from < 5; ++from)
        for (int to = 0; to < 5; ++to)
            EXPECT_EQ(isTransitionAllowed(all[from], all[to]), table[from][to])
                << webViewStateRaw(all[from]) << " -> " << webViewStateRaw(all[to]);
}
