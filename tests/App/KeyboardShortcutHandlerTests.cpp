/*
 * Checks which key presses become commands and when their callbacks run. K::match looks up an
 * action from the key, the modifiers and where the focus is, without needing a handler object.
 * handleKeyEvent acts on a press and returns whether it was consumed; false leaves the key to the
 * page or text field. Some callbacks run inside that call and others wait for the main scheduler,
 * which the later tests drain by hand.
 */
#include "App/KeyboardShortcutHandler.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

using namespace ombrel;
using K = KeyboardShortcutHandler;
using Key = K::Key;
using Focus = K::Focus;
using Action = K::Action;

namespace {
constexpr unsigned cmd = K::command, shift = K::shift, opt = K::option, caps = K::capsLock;
}

// Focus decides as much as the key: in editable text the T and N rows match, while Command-R,
// Option-Left and F5 are left to the field. Modifiers matter too, so Command-T with Caps Lock
// gives nothing. Command-W misses with Shift added but matches with Shift, Option and Caps Lock
// together; both rows pin this.
TEST(KeyboardShortcutHandler, DispatchTable) {
    struct Case {
        Key key;
        unsigned mods;
        Focus focus;
        std::optional<K::Match> expected;
    } cases[] = {
        {Key::t, cmd, Focus::editableText, K::Match{Action::begin, false}},
        {Key::n, cmd, Focus::editableText, K::Match{Action::beginHere, false}},
        {Key::r, cmd, Focus::editableText, std::nullopt},
        {Key::t, cmd | caps, Focus::webView, std::nullopt},
        {Key::space, K::control, Focus::webView, K::Match{Action::controlSpace, false}},
        {Key::space, K::control, Focus::editableText, std::nullopt},
        {Key::r, cmd | shift, Focus::webView, K::Match{Action::commandShiftR, true}},
        {Key::r, cmd, Focus::webView, K::Match{Action::commandR, true}},
        {Key::r, cmd | opt, Focus::webView, K::Match{Action::reanalyzeTopicNaming, true}},
        {Key::r, cmd | opt, Focus::elsewhere, K::Match{Action::reanalyzeTopicNaming, true}},
        {Key::r, cmd | opt, Focus::editableText, std::nullopt},
        {Key::r, cmd | opt | shift, Focus::webView, std::nullopt},
        {Key::w, cmd, Focus::webView, K::Match{Action::commandW, true}},
        {Key::w, cmd | shift, Focus::webView, std::nullopt},
        {Key::w, cmd | shift | opt | caps, Focus::elsewhere, K::Match{Action::commandW, true}},
        {Key::slash, cmd, Focus::elsewhere, K::Match{Action::commandSlash, false}},
        {Key::period, cmd, Focus::webView, K::Match{Action::commandPeriod, true}},
        {Key::s, cmd, Focus::webView, K::Match{Action::commandS, true}},
        {Key::p, cmd, Focus::elsewhere, K::Match{Action::commandP, true}},
        {Key::f, cmd, Focus::webView, K::Match{Action::commandF, true}},
        {Key::leftBracket, cmd, Focus::webView, K::Match{Action::commandBack, true}},
        {Key::rightBracket, cmd, Focus::elsewhere, K::Match{Action::commandForward, true}},
        {Key::other, cmd, Focus::elsewhere, std::nullopt},
        // The desktop's browser keys reach the same commands.
        {Key::left, opt, Focus::webView, K::Match{Action::commandBack, true}},
        {Key::right, opt, Focus::elsewhere, K::Match{Action::commandForward, true}},
        {Key::f5, 0, Focus::webView, K::Match{Action::commandR, true}},
        {Key::left, 0, Focus::webView, std::nullopt},
        {Key::left, opt | shift, Focus::elsewhere, std::nullopt},
        {Key::f5, cmd, Focus::elsewhere, std::nullopt},
        {Key::left, opt, Focus::editableText, std::nullopt},
        {Key::f5, 0, Focus::editableText, std::nullopt},
    };
    // Rows have no names, so a failure prints the key, modifiers and focus as numbers to find the
    // row by.
    for (const auto& c : cases)
        EXPECT_EQ(K::match(c.key, c.mods, c.focus, false), c.expected)
            << static_cast<int>(c.key) << " mods " << c.mods << " focus " << static_cast<int>(c.focus);
}

using KeyboardShortcutHandlerCalls = ombrel::test::MainSchedulerTest;

TEST_F(KeyboardShortcutHandlerCalls, EscapeReachesThePageUnlessTheApplicationWantsIt) {
    K handler;
    int escapes = 0;
    handler.onEscape = [&] { ++escapes; };
    // With no wantsEscape set, Escape is not consumed in any focus, even though onEscape has a
    // callback.
    for (auto focus : {Focus::editableText, Focus::webView, Focus::elsewhere})
        EXPECT_FALSE(handler.handleKeyEvent(Key::escape, 0, focus)) << "no one asked for Escape";

    bool panelOpen = false;
    // The question is asked again at each press. The lambda reads panelOpen by reference, so
    // flipping the flag changes the next answer without setting the callback again.
    handler.wantsEscape = [&] { return panelOpen; };
    EXPECT_FALSE(handler.handleKeyEvent(Key::escape, caps, Focus::webView));
    panelOpen = true;
    // Shift and Caps Lock do not stop Escape here, and neither does a focused text field.
    EXPECT_TRUE(handler.handleKeyEvent(Key::escape, caps | shift, Focus::editableText));
    EXPECT_EQ(escapes, 0) << "deferred to the next turn";
    scheduler.runUntilIdle();
    EXPECT_EQ(escapes, 1);
}

TEST_F(KeyboardShortcutHandlerCalls, ImmediateDeferredAndMissingCallbacks) {
    K handler;
    std::vector<std::string> calls;
    handler.onBegin = [&] { calls.push_back("begin"); };
    handler.onCommandShiftR = [&] { calls.push_back("shiftR"); };
    handler.onCommandR = [&] { calls.push_back("R"); };

    EXPECT_TRUE(handler.handleKeyEvent(Key::t, cmd, Focus::editableText));
    // Begin has already run when handleKeyEvent returns; its row in the table above carries false.
    EXPECT_EQ(calls, std::vector<std::string>{"begin"});
    EXPECT_TRUE(handler.handleKeyEvent(Key::r, cmd | shift, Focus::webView));
    // Command-Shift-R is consumed but its callback is only queued, matching the true in its table
    // row. It runs when the scheduler is drained.
    EXPECT_EQ(calls.size(), 1u);
    scheduler.runUntilIdle();
    // onCommandR is set as well but stays silent: with Shift held just the one command fires.
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "shiftR"}));
    EXPECT_TRUE(handler.handleKeyEvent(Key::s, cmd, Focus::webView)) << "matched without a callback: consumed";
    scheduler.runUntilIdle();
    // The missing callback must be skipped when the queue is drained, so the count stays at 2.
    EXPECT_EQ(calls.size(), 2u);
}
