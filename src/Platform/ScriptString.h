#pragma once

// Text put into a script the program hands a page: any value, however it was made,
// stays inside its string literal.

#include <string>
#include <string_view>

namespace ombrel::platform {

/// `text` as the inside of a single-quoted JavaScript string literal: backslash,
/// single quote, double quote, line feed and carriage return escaped in that order,
/// and every other control character and the two Unicode line separators as \uXXXX,
/// so no value can end the literal or the script.
std::string scriptStringEscaped(std::string_view text);

/// `text` as a single-quoted JavaScript string literal ('…', escaped as above).
std::string scriptStringLiteral(std::string_view text);

}  // namespace ombrel::platform
