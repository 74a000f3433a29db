#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrel::platform::LogRedaction {

/// The most of an address's path (and of its host and port) a redacted line keeps;
/// longer ones are cut and end in "…".
inline constexpr std::size_t kMaxPathBytes = 200;
inline constexpr std::size_t kMaxAuthorityBytes = 255;

/// The line with every web address in it cut to what a default-level log line may
/// show: scheme, host, port and path (each bounded above). Userinfo is dropped; a query
/// becomes "?…" and a fragment "#…"; `data:` and `javascript:` addresses keep only their scheme. An
/// address runs from its scheme to the next white space, quote or angle bracket, and
/// once past its '?' or '#' to the next white space, so nothing after them survives. Pure; any thread.
std::string redactAddresses(std::string_view line);

/// The line when it has at most `maxBytes` bytes; else its start, cut where no UTF-8
/// character is split, followed by "… (cut from N bytes)", all within `maxBytes`. Pure.
std::string boundedLine(std::string_view line, std::size_t maxBytes);

/// The longest start of `text` of at most `maxBytes` bytes that ends on a UTF-8
/// character boundary. Pure.
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);

/// True when the line holds nothing `redactAddresses` would change (a fast path).
bool needsNoRedaction(std::string_view line);

}  // namespace ombrel::platform::LogRedaction
