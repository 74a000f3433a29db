#pragma once

#include <string>

namespace ombrel::platform {

/// Whether `text` matches the regular expression `pattern` (Perl syntax, GLib's
/// PCRE). A pattern that does not compile matches nothing. Safe on large text: the
/// engine neither recurses per character nor keeps state between calls.
bool matchesPattern(const std::string& pattern, const std::string& text);

}  // namespace ombrel::platform
