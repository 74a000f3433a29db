#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrel::platform {

/// The web engine's serialised back/forward list (a GVariant of its session-state
/// forms 1 and 2) with only what a released or restored view may keep: each entry's
/// title, its addresses (as loaded, as first asked for, the referrer), the frame's
/// name, the engine's sequence numbers, scroll position and zoom, and the same of each
/// frame inside it. Dropped from every frame: the values of its form controls, the body
/// of the POST that loaded it and the state a script pushed onto the history. An entry
/// that was a POST then comes back as a GET of its address.
///
/// Nothing when the bytes are no state of a form known here (never kept unread), or
/// when an address in it carries user info ("user:password@").
std::optional<std::string> scrubbedSessionState(std::string_view bytes);

}  // namespace ombrel::platform
