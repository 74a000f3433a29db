// The chat's lists: the conversation menu, the console's search, the unread total, the
// indicator's precedence and where a permission prompt is drawn.

#include "App/Chat/ChatListDerivation.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

using namespace ombrel::chat::list_derivation;

// Ids are random, so tests compare them with the ids in the returned list and never with fixed
// values; titles may repeat without two summaries becoming the same.
std::vector<Summary> summariesNamed(const std::vector<std::string>& titles) {
    std::vector<Summary> out;
    for (const auto& title : titles) out.push_back({Uuid::random(), title});
    return out;
}

TEST(ChatListDerivation, TheMenuListsTheFirstTenAndOffersViewAllWheneverThereIsOne) {
    struct Case {
        std::size_t conversations, rows;
        bool viewAll;
    };
    // The rows sit on both sides of the limit: 10 conversations fill the menu, 12 still give 10
    // rows. "View all" depends on there being a conversation at all, not on some being cut off, so
    // 3 already show it.
    for (const auto& c : std::vector<Case>{{0, 0, false}, {3, 3, true}, {10, 10, true}, {12, 10, true}}) {
        std::vector<std::string> titles;
        for (std::size_t i = 0; i < c.conversations; ++i) titles.push_back("chat " + std::to_string(i));
        const auto summaries = summariesNamed(titles);
        const auto menu = menuRows(summaries, {});
        EXPECT_EQ(menu.rows.size(), c.rows) << c.conversations;
        EXPECT_EQ(menu.showViewAll, c.viewAll) << c.conversations;
        // Checking the ids in turn shows that the rows are the first ones in the given order, not
        // just the right number.
        for (std::size_t i = 0; i < menu.rows.size(); ++i) EXPECT_EQ(menu.rows[i].id, summaries[i].id);
    }
}

TEST(ChatListDerivation, AttentionComesBeforeRunningWhichComesBeforeUnread) {
    struct Case {
        std::optional<SessionState> state;
        std::optional<Indicator> shown;
    };
    // A state holds running, needs attention and the unread count, in that order. The first full
    // row has all three set and must show attention; dropping them one at a time uncovers the next
    // in rank.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {SessionState{true, true, 4}, Indicator::needsAttention},
        {SessionState{false, true, 0}, Indicator::needsAttention},
        {SessionState{true, false, 4}, Indicator::running},
        {SessionState{false, false, 4}, Indicator::unread},
        {SessionState{false, false, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        const Uuid id = Uuid::random();
        States states;
        // An empty state means the session is missing from the map altogether, which must read as
        // no indicator.
        if (c.state) states[id] = *c.state;
        EXPECT_EQ(indicator(id, states), c.shown);
        // The menu and the console must both agree with the plain function, so the precedence
        // cannot drift apart between the two lists.
        EXPECT_EQ(menuRows({{id, "t"}}, states).rows.at(0).indicator, c.shown);
        EXPECT_EQ(consoleRows({{id, "t"}}, states, "", {}).at(0).indicator, c.shown);
    }
}

TEST(ChatListDerivation, TheConsoleKeepsTitleAndTranscriptMatchesInOrder) {
    const auto s = summariesNamed({"Trip to Myanmar", "Groceries", "TRIP budget", "Kites", "Weekend trip"});
    // "Kites" is matched through its transcript alone. The second id belongs to no summary and
    // must not add a row.
    const std::set<Uuid> transcript = {s[3].id, Uuid::random()};
    auto titles = [](const std::vector<Row>& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows) out.push_back(row.title);
        return out;
    };
    // The query is trimmed and compared without regard to case. Title and transcript matches keep
    // the order of the list and are not grouped by kind.
    EXPECT_EQ(titles(consoleRows(s, {}, "  trip\t", transcript)),
              (std::vector<std::string>{"Trip to Myanmar", "TRIP budget", "Kites", "Weekend trip"}));
    // A query of blanks alone counts as no query, so the whole list comes back.
    EXPECT_EQ(consoleRows(s, {}, " \t ", {}).size(), s.size());
    EXPECT_TRUE(consoleRows(s, {}, "zzz", {}).empty());
    EXPECT_EQ(trimmedQuery(" \tzzz \t"), "zzz");
}

TEST(ChatListDerivation, TheConsoleCountsMessagesAndSaysWhenNothingMatches) {
    EXPECT_EQ(messageCountText(0), "0 messages");
    EXPECT_EQ(messageCountText(1), "1 message");
    EXPECT_EQ(messageCountText(2), "2 messages");
    EXPECT_EQ(emptyConsoleText(""), "No chats yet on this map.");
    EXPECT_EQ(emptyConsoleText("zzz"), "No chats match “zzz”.");
    // The text quotes the query as it was typed, blanks included, although the search itself trims
    // it.
    EXPECT_EQ(emptyConsoleText(" zzz "), "No chats match “ zzz ”.");
}

TEST(ChatListDerivation, TheUnreadTotalAddsEverySession) {
    EXPECT_EQ(aggregateUnread({}), 0);
    // Unread messages of a running session count too: 2 + 3 gives 5.
    EXPECT_EQ(aggregateUnread({{Uuid::random(), {false, false, 2}}, {Uuid::random(), {true, false, 3}}}), 5);
}

TEST(ChatListDerivation, OnlyTheInAppAgentsPromptsShowAndOnlyInTheirConversation) {
    const Uuid a = Uuid::random(), b = Uuid::random();
    struct Case {
        std::string client;
        std::optional<Uuid> prompt, displayed;
        bool inline_;
    };
    // The client name is checked first, so a foreign client stays out even when the ids match. A
    // prompt with no conversation of its own shows in whichever one is displayed; with none
    // displayed, nothing is shown inline.
    const std::vector<Case> cases = {
        {"Claude Desktop", a, a, false}, {"Ombrel", std::nullopt, a, true}, {"Ombrel", std::nullopt, std::nullopt, false},
        {"Ombrel", a, a, true},          {"Ombrel", a, b, false},           {"Ombrel", a, std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shouldPresentInline(c.client, c.prompt, c.displayed), c.inline_) << c.client;
}

}  // namespace
}  // namespace ombrel::test
