/*
 * The find bar is checked from its pure helpers up to the controller that runs scripts in a web
 * view. A fake view keeps every completion callback, so a test decides when and in which order
 * answers arrive. Typing sends a search script, its answer sets the total and the current match,
 * and moving between matches takes effect once the selection script has answered. Callback indexes
 * follow the order in which scripts were sent.
 */
#include "App/Chrome/FindBarController.h"
#include "Platform/JavaScriptResult.h"
#include "App/Chrome/FindBarScripts.h"

#include "Support/FakeWebView.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace ombrel;
using namespace ombrel::chrome;

namespace {

/// Holds each script's answer until the test gives it, and records the world.
class PendingScriptsWebView : public test::FakeWebView {
public:
    using platform::WebView::evaluateJavaScript;
    // The completion is stored and not called, which leaves the search in flight until answer is
    // used. Worlds and callbacks are appended together, so one index names the same script in
    // both.
    void evaluateJavaScript(const std::string& script, const std::optional<std::string>& world,
                            platform::JavaScriptCallback completion) override {
        evaluatedScripts.push_back(script);
        worlds.push_back(world);
        pending.push_back(std::move(completion));
    }
    // An index with no script throws through at, and an empty callback is skipped. Entries stay in
    // the list after being answered, so later indexes do not shift.
    void answer(std::size_t index, nlohmann::json value) {
        if (pending.at(index)) pending.at(index)(platform::JavaScriptResult{std::move(value), std::nullopt});
    }
    std::vector<std::optional<std::string>> worlds;
    std::vector<platform::JavaScriptCallback> pending;
};

// The dump matters: the parser accepts JSON text and refuses the same data as an object.
std::string counts(int count, int current) {
    return nlohmann::json{{"count", count}, {"current", current}}.dump();
}

}  // namespace

TEST(FindBarWrap, NextAndPreviousWrapAtTheEnds) {
    struct Case {
        // Matches count from 1; a current of 0 means that none is selected.
        int current, total;
        std::optional<int> next, previous;
    };
    const Case cases[] = {
        {0, 0, std::nullopt, std::nullopt},  // nothing found: no move
        {1, 3, 2, 3},                        // first: previous wraps to the last
        {2, 3, 3, 1},
        {3, 3, 1, 2},                        // last: next wraps to the first
        {0, 3, 1, 3},                        // none current yet
        {1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_bar::nextMatch(c.current, c.total), c.next) << c.current << "/" << c.total;
        EXPECT_EQ(find_bar::previousMatch(c.current, c.total), c.previous) << c.current << "/" << c.total;
    }
}

TEST(FindBarWrap, CounterReadsNoMatchesOrCurrentOverTotal) {
    EXPECT_EQ(find_bar::counterText(0, 0), "No matches");
    EXPECT_EQ(find_bar::counterText(3, 12), "3/12");
    EXPECT_EQ(find_bar::counterText(1, 1), "1/1");
}

TEST(FindBarAnswer, OnlyAJsonTextOfIntegersIsRead) {
    struct Case {
        nlohmann::json result;
        std::optional<std::pair<int, int>> expected;
    };
    // A missing key reads as 0, but a key of the wrong type rejects the whole answer, even when
    // the other key is valid.
    const Case cases[] = {
        {counts(3, 1), std::pair{3, 1}},
        {"{}", std::pair{0, 0}},
        {R"({"count":2})", std::pair{2, 0}},
        {nlohmann::json{{"count", 3}, {"current", 1}}, std::nullopt},  // an object, not its text
        {R"({"count":"3","current":1})", std::nullopt},
        {R"({"count":1.5,"current":1})", std::nullopt},
        {"[1,2]", std::nullopt},
        {"not json", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = find_bar::parseAnswer(c.result);
        // Stopping here on a mismatch keeps the lines below from reading an empty expected value.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.result.dump();
        if (parsed) {
            EXPECT_EQ(parsed->count, c.expected->first);
            EXPECT_EQ(parsed->current, c.expected->second);
        }
    }
}

TEST(FindBarScript, SearchTextIsAJsonLiteralNeverScriptSource) {
    // Quotes, a backslash, a newline, a closing script tag and a Unicode line separator could each
    // end or break a carelessly quoted literal.
    const std::string hostile = "'); document.body.remove(); ('\\\"\n</script>\u2028";
    const auto script = find_bar::searchScript(hostile);
    const std::string call = "window.__ombrelFind.search(";
    // Searching from the end finds the final call even if the same text occurs earlier in the
    // script.
    const auto at = script.rfind(call);
    ASSERT_NE(at, std::string::npos);
    // The last 2 characters, the closing parenthesis and semicolon, are left out. With the call at
    // 100, its 27 characters and a script of 140, the literal starts at 127 and is 11 long.
    const auto literal = script.substr(at + call.size(), script.size() - at - call.size() - 2);
    EXPECT_EQ(script.substr(script.size() - 2), ");");
    // The argument reads back as exactly the typed text, and is plain ASCII.
    EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), hostile);
    // The cast is needed where char is signed, as bytes from 0x80 up would otherwise compare as
    // negative.
    for (const char ch : literal) EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && static_cast<unsigned char>(ch) < 0x7f);
}

TEST(FindBarController, SearchesInItsOwnWorldAndShowsTheAnswer) {
    auto view = std::make_shared<PendingScriptsWebView>();
    FindBarController bar(view);
    int redraws = 0;
    bar.changed = [&] { ++redraws; };

    bar.setSearchText("Foo");
    EXPECT_TRUE(bar.hasSearched());
    ASSERT_EQ(view->worlds.size(), 1u);
    EXPECT_EQ(view->worlds[0], std::optional<std::string>(find_bar_scripts::kWorldName));
    view->answer(0, counts(3, 1));
    EXPECT_EQ(bar.totalMatches(), 3);
    EXPECT_EQ(bar.currentMatch(), 1);
    EXPECT_EQ(bar.counterText(), "1/3");
    // A lower bound leaves the controller free to announce more changes than these two steps
    // strictly need.
    EXPECT_GE(redraws, 2);

    // An answer that is not understood changes nothing.
    bar.performSearch();
    view->answer(1, "garbage");
    EXPECT_EQ(bar.totalMatches(), 3);
}

TEST(FindBarController, AnAnswerOvertakenByANewerSearchIsDropped) {
    auto view = std::make_shared<PendingScriptsWebView>();
    FindBarController bar(view);
    bar.setSearchText("f");
    bar.setSearchText("fo");
    // Index 1 belongs to "fo", the newest search, so its count of 2 must survive the later 9 for
    // "f".
    view->answer(1, counts(2, 1));
    view->answer(0, counts(9, 1));  // the older search answers last
    EXPECT_EQ(bar.totalMatches(), 2);

    // Emptying the field clears the page and the counter; a late answer does not bring it back.
    bar.setSearchText("foo");
    bar.setSearchText("");
    // Index 2 is the search for "foo", still unanswered when the field was emptied.
    view->answer(2, counts(5, 1));
    EXPECT_FALSE(bar.hasSearched());
    EXPECT_EQ(bar.totalMatches(), 0);
    EXPECT_NE(view->evaluatedScripts.back().find("__ombrelFind.clear()"), std::string::npos);
}

TEST(FindBarController, NextAndPreviousMoveOnlyWhenTheirScriptCompletes) {
    auto view = std::make_shared<PendingScriptsWebView>();
    FindBarController bar(view);
    bar.setSearchText("a");
    view->answer(0, counts(3, 1));
    bar.findNext();
    EXPECT_EQ(bar.currentMatch(), 1);
    // The script counts from 0 while the bar counts from 1, so moving to match 2 selects index 1.
    EXPECT_NE(view->evaluatedScripts.back().find("__ombrelFind.select(1)"), std::string::npos);
    view->answer(1, true);
    EXPECT_EQ(bar.currentMatch(), 2);
    // From match 2 the first step back reaches 1, and the second wraps to 3. Each is answered
    // before the next, since the position moves only then.
    bar.findPrevious();
    view->answer(2, true);
    bar.findPrevious();
    view->answer(3, true);
    EXPECT_EQ(bar.currentMatch(), 3);  // wrapped from the first to the last
}

TEST(FindBarController, CloseClearsThePageAndHandsBack) {
    auto view = std::make_shared<PendingScriptsWebView>();
    FindBarController bar(view);
    bool closed = false;
    bar.onClose = [&] { closed = true; };
    bar.setSearchText("x");
    view->answer(0, counts(0, 0));
    EXPECT_EQ(bar.counterText(), "No matches");
    EXPECT_FALSE(bar.canNavigate());
    bar.findNext();  // nothing to move to: no script
    // The count is still 1, the search itself.
    EXPECT_EQ(view->evaluatedScripts.size(), 1u);

    bar.close();
    EXPECT_TRUE(closed);
    EXPECT_EQ(bar.searchText(), "");
    EXPECT_FALSE(bar.hasSearched());
    EXPECT_NE(view->evaluatedScripts.back().find("__ombrelFind.clear()"), std::string::npos);
}

TEST(FindBarController, WithoutAWebViewNothingIsEvaluated) {
    // An empty weak pointer locks to null, as it would once the view had been destroyed. The text
    // may still be set and emptied, but no search counts as made.
    std::weak_ptr<platform::WebView> none;
    FindBarController bar(none);
    bar.setSearchText("foo");
    EXPECT_FALSE(bar.hasSearched());
    bar.findNext();
    bar.close();
    EXPECT_EQ(bar.searchText(), "");
}
