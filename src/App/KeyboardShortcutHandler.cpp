/*
 * Turns a key press into one of the window's commands and runs the callback set for it. `match` is
 * a pure table that depends only on its arguments; `handleKeyEvent` supplies the Escape answer,
 * looks up the callback and calls it at once or posts it to a scheduler. Its result tells the
 * caller whether the key stops here or goes on to the focused view.
 */
#include "App/KeyboardShortcutHandler.h"


namespace ombrel {

std::optional<KeyboardShortcutHandler::Match> KeyboardShortcutHandler::match(Key key, unsigned modifiers, Focus focus,
                                                                             bool escapeWanted) {
    // Compares the whole mask, so one extra modifier prevents a match: Ctrl is 2, but Ctrl+Shift
    // is 3.
    const auto exactly = [&](unsigned wanted) { return modifiers == wanted; };
    const auto command = Modifier::command;
    // Decided before focus and modifiers are looked at, so Escape works the same in a text field
    // and with modifiers held.
    if (key == Key::escape) {
        if (!escapeWanted) return std::nullopt;
        return Match{Action::escape, true};
    }
    // While text is edited, only Ctrl+T and Ctrl+N are taken. Returning here leaves the other keys
    // below, such as Ctrl+W or Alt+Left, to the field.
    if (focus == Focus::editableText) {
        if (key == Key::t && exactly(command)) return Match{Action::begin, false};
        if (key == Key::n && exactly(command)) return Match{Action::beginHere, false};
        return std::nullopt;
    }
    if (key == Key::space && exactly(control)) return Match{Action::controlSpace, false};
    if (key == Key::t && exactly(command)) return Match{Action::begin, false};
    if (key == Key::n && exactly(command)) return Match{Action::beginHere, false};
    const bool elsewhere = focus == Focus::elsewhere;
    // Outside the page and text fields, Ctrl+W matches even with further modifiers, so
    // Ctrl+Shift+W (3) counts there. In the web view the mask must be exactly 2.
    if (key == Key::w && (elsewhere ? (modifiers & command) != 0 : exactly(command)))
        return Match{Action::commandW, true};
    if (key == Key::slash && exactly(command)) return Match{Action::commandSlash, false};
    if (key == Key::period && exactly(command)) return Match{Action::commandPeriod, true};
    // The R shortcuts differ only in their mask: 3 with Shift, 2 for Ctrl alone, 6 with Alt.
    if (key == Key::r && exactly(command | Modifier::shift)) return Match{Action::commandShiftR, true};
    if (key == Key::r && exactly(command)) return Match{Action::commandR, true};
    if (key == Key::r && exactly(command | Modifier::option)) return Match{Action::reanalyzeTopicNaming, true};
    if (key == Key::s && exactly(command)) return Match{Action::commandS, true};
    if (key == Key::p && exactly(command)) return Match{Action::commandP, true};
    if (key == Key::f && exactly(command)) return Match{Action::commandF, true};
    if (key == Key::leftBracket && exactly(command)) return Match{Action::commandBack, true};
    if (key == Key::rightBracket && exactly(command)) return Match{Action::commandForward, true};
    // The desktop's own browser keys for the same commands.
    if (key == Key::left && exactly(Modifier::option)) return Match{Action::commandBack, true};
    if (key == Key::right && exactly(Modifier::option)) return Match{Action::commandForward, true};
    // Only a bare F5 matches; Ctrl+F5 is left unconsumed.
    if (key == Key::f5 && exactly(0)) return Match{Action::commandR, true};
    return std::nullopt;
}

// Each `Action` needs a case here: the null at the end is for values outside the enum, and
// `handleKeyEvent` dereferences the result without a check.
KeyboardShortcutHandler::Callback* KeyboardShortcutHandler::callbackFor(Action action) {
    switch (action) {
        case Action::controlSpace: return &onControlSpace;
        case Action::begin: return &onBegin;
        case Action::beginHere: return &onBeginHere;
        case Action::commandSlash: return &onCommandSlash;
        case Action::commandW: return &onCommandW;
        case Action::commandBack: return &onCommandBack;
        case Action::commandForward: return &onCommandForward;
        case Action::commandPeriod: return &onCommandPeriod;
        case Action::commandR: return &onCommandR;
        case Action::commandShiftR: return &onCommandShiftR;
        case Action::commandS: return &onCommandS;
        case Action::commandP: return &onCommandP;
        case Action::commandF: return &onCommandF;
        case Action::escape: return &onEscape;
        case Action::reanalyzeTopicNaming: return &onReanalyzeTopicNaming;
    }
    return nullptr;
}

bool KeyboardShortcutHandler::handleKeyEvent(Key key, unsigned modifiers, Focus focus, platform::Scheduler* scheduler) {
    // The tests run left to right: `wantsEscape` is asked for Escape alone, and only if set, since
    // calling an empty `std::function` throws.
    const bool escapeWanted = key == Key::escape && wantsEscape && wantsEscape();
    const auto found = match(key, modifiers, focus, escapeWanted);
    if (!found) return false;
    // The callback is taken now, so a later update of the callbacks does not change
    // which one a deferred call runs. A matched key is consumed even without one.
    Callback callback = *callbackFor(found->action);
    if (!callback) return true;
    // A deferred call runs after this method has returned. The posted copy owns its captures but
    // not the objects they point to, which must still exist by then.
    if (found->deferred) {
        (scheduler ? *scheduler : platform::Scheduler::main()).post(std::move(callback));
    } else {
        callback();
    }
    return true;
}

}  // namespace ombrel
