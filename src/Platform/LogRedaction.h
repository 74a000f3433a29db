#pragma once

#include <string>
#include <string_view>

namespace ombrel::platform::LogRedaction {

/// The line with every web address in it cut to what a default-level log line may
/// show: scheme, host, port and path. Userinfo is dropped; a query becomes "?…" and a
/// fragment "#…"; `data:` and `javascript:` addresses keep only their scheme. An
/// address runs from its scheme to the next white space, quote or angle bracket, and
/// once past its '?' or '#' to the next white space, so nothing after them survives. Pure; any thread.
std::string redactAddresses(std::string_view line);

/// True when the line holds nothing `redactAddresses` would change (a fast path).
bool needsNoRedaction(std::string_view line);

}  // namespace ombrel::platform::LogRedaction
