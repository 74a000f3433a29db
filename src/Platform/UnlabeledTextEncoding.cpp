#include "Platform/UnlabeledTextEncoding.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace ombrel::platform::unlabeled_text {

namespace {

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool startsWithByteOrderMark(std::string_view head) {
    return head.starts_with("\xEF\xBB\xBF") || head.starts_with("\xFE\xFF") || head.starts_with("\xFF\xFE");
}

/// Whether `head` is UTF-8; a partial head may end inside a character.
bool isUtf8(std::string_view head, bool whole) {
    const char* end = nullptr;
    if (g_utf8_validate(head.data(), static_cast<gssize>(head.size()), &end)) return true;
    if (whole) return false;
    // The rest of a character cut at the end is past the head: at most three bytes, all
    // of one sequence that is valid so far.
    const auto rest = static_cast<std::size_t>(head.data() + head.size() - end);
    return rest < 4 && g_utf8_get_char_validated(end, static_cast<gssize>(rest)) == static_cast<gunichar>(-2);
}

}  // namespace

bool isTextPage(std::string_view contentType) {
    const auto type = lowerAscii(contentType);
    return type.starts_with("text/html") || type.starts_with("text/plain");
}

bool namesNoSet(std::string_view contentType) {
    return isTextPage(contentType) && lowerAscii(contentType).find("charset") == std::string::npos;
}

bool readsAsWestern(std::string_view contentType, std::string_view head, bool whole) {
    if (!namesNoSet(contentType)) return false;
    const bool html = lowerAscii(contentType).starts_with("text/html");
    if (startsWithByteOrderMark(head)) return false;
    if (html) {
        // A set declared in a meta element or an XML declaration: the engine read it.
        const auto prescan = lowerAscii(head.substr(0, 1024));
        if (prescan.find("charset") != std::string::npos || prescan.find("encoding=") != std::string::npos)
            return false;
    }
    return !isUtf8(head, whole);
}

bool namesWesternSet(std::string_view contentType, std::string_view head) {
    const auto type = lowerAscii(contentType);
    // The type's set wins; else (HTML) one declared in the first kilobyte.
    const auto said = type.find("charset") != std::string::npos ? type
                      : type.starts_with("text/html")             ? lowerAscii(head.substr(0, 1024))
                                                                  : std::string();
    for (const char* declaration : {"charset", "encoding="})
        for (auto at = said.find(declaration); at != std::string::npos; at = said.find(declaration, at + 1)) {
            const auto value = said.substr(at, 32);
            for (const char* name : {"1252", "8859-1", "8859_1", "latin1", "latin-1", "ascii"})
                if (value.find(name) != std::string::npos) return true;
        }
    return false;
}

}  // namespace ombrel::platform::unlabeled_text
