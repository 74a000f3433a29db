#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ombrel::DocumentToolbarActions {

/// The buttons of the program's own documents (a topic's summary, a page an agent wrote)
/// ask the program for something only when the user presses them. A button carries the
/// handler it asks and the message as attributes; the click listener (a script of the
/// program's world, in the top frame of those documents) posts the message to its
/// handler from that world, and only for a click the engine reports as the user's
/// (`isTrusted`): a script of the page's world can neither post to these handlers nor
/// press a button for the user. The handlers are never carried by the relay.

/// The handlers a button may ask.
bool isToolbarHandler(std::string_view name);

/// The attributes (with a leading blank) that make a button post `message` to
/// `handler` when the user presses it.
std::string buttonAttributes(std::string_view handler, const nlohmann::json& message);

/// The click listener, for the program's world, at document start, in the top frame.
std::string clickListenerScript();

/// The most characters of a button's message the listener posts.
inline constexpr std::size_t kMaxMessageCharacters = 1024;

}  // namespace ombrel::DocumentToolbarActions
