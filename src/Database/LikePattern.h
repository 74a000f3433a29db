#pragma once

#include <string>
#include <string_view>

namespace ombrel::db {

/// `text` for a LIKE pattern whose escape character is "\": the backslash, "%" and
/// "_" stand for themselves.
inline std::string escapeLike(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace ombrel::db
