#pragma once

#include "Platform/Scheduler.h"

#include <functional>
#include <optional>

namespace ombrel {

/// The application's window-wide shortcuts, caught before any view sees the key:
/// which key press calls which callback in which focus situation, at once or on the
/// next turn of the main queue, and whether the key press is consumed. The window's
/// key monitor (src/Views/KeyboardHandlerView) feeds it. Command is Ctrl, Option is Alt.
class KeyboardShortcutHandler {
public:
    /// Keys by their position on the keyboard, whatever the layout.
    enum class Key { escape, space, t, n, w, slash, period, r, s, p, f, leftBracket, rightBracket, left, right, f5, other };
    /// Where the keyboard focus is.
    enum class Focus { editableText, webView, elsewhere };
    /// Modifier bits (Command and Control are both the Ctrl key here).
    enum Modifier : unsigned { shift = 1u << 0, command = 1u << 1, option = 1u << 2, capsLock = 1u << 3, super = 1u << 4 };
    static constexpr unsigned control = command;

    enum class Action {
        controlSpace, begin, beginHere, commandSlash, commandW, commandBack, commandForward, commandPeriod,
        commandR, commandShiftR, commandS, commandP, commandF, escape,
        reanalyzeTopicNaming,  ///< Control+Alt+R (Control+Shift+R is the hard reload)
    };
    struct Match {
        Action action;
        bool deferred;
        bool operator==(const Match&) const = default;
    };

    using Callback = std::function<void()>;
    Callback onControlSpace, onBegin, onBeginHere, onCommandSlash, onCommandW, onCommandBack, onCommandForward,
        onCommandPeriod, onCommandR, onCommandShiftR, onCommandS, onCommandP, onCommandF, onEscape,
        onReanalyzeTopicNaming;
    /// Asked at once when Escape is pressed: whether the application has something
    /// to do with it (a panel, a prompt, a fullscreen to leave). When it answers
    /// false, or is not set, Escape goes on to the focused view (the page).
    std::function<bool()> wantsEscape;

    /// The dispatch table: the shortcut a key press matches, if any.
    static std::optional<Match> match(Key key, unsigned modifiers, Focus focus, bool escapeWanted);

    /// Handles one key press; true when it is consumed. Deferred calls go through
    /// `scheduler` (the main one by default).
    bool handleKeyEvent(Key key, unsigned modifiers, Focus focus, platform::Scheduler* scheduler = nullptr);

private:
    Callback* callbackFor(Action action);
};

}  // namespace ombrel
