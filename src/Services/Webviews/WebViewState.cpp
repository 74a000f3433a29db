/*
 * Translates web view states to and from their raw strings and holds the table of moves between
 * states. The yes-or-no check searches the same lists that callers can read, so a move is added or
 * dropped in one place.
 */
#include "Services/Webviews/WebViewState.h"

#include "Platform/RawValueEnum.h"

#include <algorithm>

namespace ombrel {

namespace {
// The strings pair with the enumerators by position alone, so a state added or moved in the enum
// needs the same change here.
constexpr auto kWebViewStateRawValues =
    rawValuesInOrder<WebViewState>("probe", "loading", "ready", "active", "destroyed");
}  // namespace

std::string_view webViewStateRaw(WebViewState state) { return kWebViewStateRawValues.raw(state); }

std::optional<WebViewState> webViewStateFromRaw(std::string_view raw) { return kWebViewStateRawValues.fromRaw(raw); }

// The lists are function statics, so the returned reference stays valid after the call. No state
// lists itself: ready to ready is refused.
const std::vector<WebViewState>& allowedTransitions(WebViewState from) {
    static const std::vector<WebViewState> fromProbe{WebViewState::loading, WebViewState::destroyed};
    static const std::vector<WebViewState> fromLoading{WebViewState::ready, WebViewState::active,
                                                       WebViewState::destroyed};
    static const std::vector<WebViewState> fromReady{WebViewState::active, WebViewState::destroyed};
    static const std::vector<WebViewState> fromActive{WebViewState::ready, WebViewState::destroyed};
    static const std::vector<WebViewState> none;
    switch (from) {
        case WebViewState::probe: return fromProbe;
        case WebViewState::loading: return fromLoading;
        case WebViewState::ready: return fromReady;
        case WebViewState::active: return fromActive;
        case WebViewState::destroyed: return none;
    }
    // Reached only by a value outside the enum, which then gets no moves.
    return none;
}

bool isTransitionAllowed(WebViewState from, WebViewState to) {
    const auto& allowed = allowedTransitions(from);
    return std::find(allowed.begin(), allowed.end(), to) != allowed.end();
}

}  // namespace ombrel
