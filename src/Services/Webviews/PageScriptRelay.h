#pragma once

#include <string>
#include <string_view>

namespace ombrel::PageScriptRelay {

/// Every script-message handler is registered in the program's own script world, so
/// a page cannot post to any of them. The scripts that must run in the page's world
/// (they stand in for its functions) hand their messages to the relay instead: a DOM
/// event on the window whose detail is the handler's name, a newline and the message
/// as JSON text. The relay, a script of the program's world in every frame, checks
/// each event against its handler's rate and size (`PageScriptMessageRouter::limitsFor`)
/// before anything is read, and only then posts it: a page that forges the events, or
/// floods them, costs its own process a look-up each; no more than the handlers' limits
/// ever leave it.
inline constexpr const char* kEvent = "ombrel-script-message";

/// What the relay lets through of all handlers' messages together, in characters of
/// JSON text: a second's worth and the most at once (a single larger message, up to its
/// handler's limit, passes only when none has passed for a while).
inline constexpr double kBytesPerSecond = 512 * 1024;
inline constexpr double kBytesBurst = 256 * 1024;

/// The relay (for the program's world, at document start, in every frame).
std::string relayScript();

/// A JavaScript expression, for the page's world, that hands `messageExpression` (an
/// expression) to the handler `name` through the relay.
std::string post(std::string_view name, std::string_view messageExpression);

/// `source` with each direct post to a handler
/// (`window.webkit.messageHandlers.<name>.postMessage(`) made a post through the relay.
std::string relayed(std::string source);

}  // namespace ombrel::PageScriptRelay
