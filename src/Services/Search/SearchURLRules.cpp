#include "Services/Search/SearchURLRules.h"

#include "Platform/UnicodeText.h"
#include "Platform/Url.h"
#include "Services/LocalHost.h"

#include <glib.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace ombrel::search {

namespace {

bool isTrimmable(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return g_ascii_tolower(a) == g_ascii_tolower(b);
    });
}

/// The first piece of `text` split at `separator`, empty pieces dropped; the whole
/// text when there is no piece.
std::string_view firstPiece(std::string_view text, char separator) {
    std::size_t start = 0;
    while (start < text.size() && text[start] == separator) ++start;
    if (start == text.size()) return text;
    const auto end = text.find(separator, start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

/// Every character (grapheme) of `text` is numeric by its first scalar.
bool isAllNumeric(std::string_view text) {
    if (text.empty()) return false;
    for (const auto& character : unicode::characters(text)) {
        std::int32_t i = 0;
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(character.data()), i,
                static_cast<std::int32_t>(character.size()), c);
        if (c < 0 || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) == U_NT_NONE) return false;
    }
    return true;
}

bool hasNonAscii(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

/// An absolute file path typed as it is ("/home/me/page.html"), not "//host".
bool isAbsolutePath(std::string_view text) { return text.size() > 1 && text[0] == '/' && text[1] != '/'; }

}  // namespace

std::string trimmedSearchText(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !isTrimmable(c)) break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !isTrimmable(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

bool containsSpace(std::string_view text) { return text.find(' ') != std::string_view::npos; }

std::string hostOfSchemelessInput(std::string_view text) {
    const auto beforeSlash = firstPiece(text, '/');
    // An IPv6 literal keeps its colons: "[::1]:8080" gives "[::1]".
    if (!beforeSlash.empty() && beforeSlash.front() == '[') {
        if (const auto close = beforeSlash.find(']'); close != std::string_view::npos)
            return std::string(beforeSlash.substr(0, close + 1));
    }
    return std::string(firstPiece(beforeSlash, ':'));
}

bool isURLLike(std::string_view text) {
    const auto trimmed = trimmedSearchText(text);
    if (trimmed.empty() || containsSpace(trimmed)) return false;
    if (trimmed.find("://") != std::string::npos) return true;
    if (trimmed.find('.') != std::string::npos) return true;
    if (isAbsolutePath(trimmed) || startsWithIgnoringCase(trimmed, "file:")) return true;
    if (LocalHost::isLocal(hostOfSchemelessInput(trimmed))) return true;
    const auto colon = trimmed.find(':');
    if (colon == std::string::npos) return false;
    const auto afterColon = std::string_view(trimmed).substr(colon + 1);
    return isAllNumeric(afterColon.substr(0, afterColon.find('/')));
}

std::optional<std::string> navigableURLString(std::string_view text) {
    const auto trimmed = trimmedSearchText(text);
    if (trimmed.empty() || containsSpace(trimmed)) return std::nullopt;
    if (trimmed.find("://") != std::string::npos) {
        if (Url::parse(trimmed)) return trimmed;
        return std::nullopt;
    }
    if (!isURLLike(trimmed)) return std::nullopt;
    if (startsWithIgnoringCase(trimmed, "file:")) {
        // "file:/path" names a local file the same way "file:///path" does.
        const auto path = std::string_view(trimmed).substr(5);
        if (isAbsolutePath(path)) return Url::fromFilePath(Url::percentDecode(path)).absoluteString();
        return std::nullopt;
    }
    if (isAbsolutePath(trimmed)) return Url::fromFilePath(trimmed).absoluteString();

    const auto host = hostOfSchemelessInput(trimmed);
    const std::string scheme = LocalHost::isLocal(host) ? "http" : "https";
    std::string rest = trimmed;
    if (hasNonAscii(host)) {
        // An international name is loaded by its ASCII (punycode) form.
        char* ascii = g_hostname_to_ascii(host.c_str());
        if (!ascii) return std::nullopt;
        const auto at = rest.find(host);
        rest.replace(at, host.size(), ascii);
        g_free(ascii);
    }
    const auto candidate = scheme + "://" + rest;
    if (Url::parse(candidate)) return candidate;
    return std::nullopt;
}

ResultsURLFunction& resultsURLFunction() {
    static ResultsURLFunction function = [](SearchProvider provider, std::string_view query) {
        return ombrel::searchURL(provider, query);
    };
    return function;
}

std::string resultsURL(SearchProvider provider, std::string_view query) {
    if (const auto& function = resultsURLFunction()) return function(provider, query);
    return ombrel::searchURL(provider, query);
}

SearchSubmission submissionFor(std::string_view trimmedText, SearchProvider provider) {
    if (trimmedText.find("://") != std::string_view::npos) return {std::string(trimmedText), std::nullopt};
    if (auto address = navigableURLString(trimmedText)) return {std::move(*address), std::nullopt};
    return {resultsURL(provider, trimmedText), std::string(trimmedText)};
}

}  // namespace ombrel::search
