/*
 * Escapes text in a single pass over its bytes, so added backslashes are never escaped again; the
 * literal form then adds the quotes.
 */
#include "Platform/ScriptString.h"

#include <cstdio>

namespace ombrel::platform {

std::string scriptStringEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because a UTF-8 byte held as a negative char would pass the control-character
        // test below.
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\\': out += "\\\\"; continue;
            case '\'': out += "\\'"; continue;
            case '"': out += "\\\""; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            // With 0xE2 at index 4 this lands on 6, and the loop's increment moves on to 7.
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string scriptStringLiteral(std::string_view text) { return "'" + scriptStringEscaped(text) + "'"; }

}  // namespace ombrel::platform
