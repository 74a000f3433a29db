/*
 * Decides whether typed text is an address or a query and builds the address to load.
 * submissionFor is the entry point: it passes on text with "://" as it is, then tries
 * navigableURLString, and falls back to resultsURL. navigableURLString relies on isURLLike for the
 * decision and on hostOfSchemelessInput for the host, which settles the scheme. The function
 * behind resultsURL is shared, replaceable state.
 */
#include "Services/Search/SearchURLRules.h"

#include "Platform/UnicodeText.h"
#include "Platform/Url.h"
#include "Services/LocalHost.h"


#include <algorithm>

namespace ombrel::search {

namespace {

// Folds only A to Z, so the result does not depend on the locale.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
}

/// The first piece of `text` split at `separator`, empty pieces dropped; the whole
/// text when there is no piece.
std::string_view firstPiece(std::string_view text, char separator) {
    std::size_t start = 0;
    while (start < text.size() && text[start] == separator) ++start;
    // Text made of separators alone comes back whole: "//a/b" split at "/" gives "a", but "//"
    // gives "//".
    if (start == text.size()) return text;
    const auto end = text.find(separator, start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

/// Every character (grapheme) of `text` is numeric by its first scalar.
bool isAllNumeric(std::string_view text) {
    if (text.empty()) return false;
    for (const auto& character : unicode::characters(text))
        if (!unicode::isNumberCharacter(character)) return false;
    return true;
}

bool hasNonAscii(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

/// An absolute file path typed as it is ("/home/me/page.html"), not "//host".
bool isAbsolutePath(std::string_view text) { return text.size() > 1 && text[0] == '/' && text[1] != '/'; }

}  // namespace

std::string trimmedSearchText(std::string_view text) { return unicode::trimSpaceSeparators(text); }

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
        // Parsing serves as a check only; the text is returned as typed, apart from the trimming.
        if (Url::parse(trimmed)) return trimmed;
        return std::nullopt;
    }
    if (!isURLLike(trimmed)) return std::nullopt;
    if (startsWithIgnoringCase(trimmed, "file:")) {
        // "file:/path" names a local file the same way "file:///path" does.
        const auto path = std::string_view(trimmed).substr(5);
        // Text after "file:" is URL text and is percent-decoded before it becomes a path. A bare
        // path, handled below, is taken literally, so a "%20" in it is not decoded.
        if (isAbsolutePath(path)) return Url::fromFilePath(Url::percentDecode(path)).absoluteString();
        return std::nullopt;
    }
    if (isAbsolutePath(trimmed)) return Url::fromFilePath(trimmed).absoluteString();

    const auto host = hostOfSchemelessInput(trimmed);
    const std::string scheme = LocalHost::isLocal(host) ? "http" : "https";
    std::string rest = trimmed;
    if (hasNonAscii(host)) {
        // An international name is loaded by its ASCII (punycode) form.
        const auto ascii = Url::asciiHostname(host);
        if (!ascii) return std::nullopt;
        // The host is an unchanged piece of the text with only slashes or colons before it, so the
        // search finds it and its first match is the host itself, not a repeat in the path. Port,
        // path and query around it stay.
        const auto at = rest.find(host);
        rest.replace(at, host.size(), *ascii);
    }
    const auto candidate = scheme + "://" + rest;
    if (Url::parse(candidate)) return candidate;
    return std::nullopt;
}

ResultsURLFunction& resultsURLFunction() {
    static ResultsURLFunction function = [](SearchProvider provider, std::string_view query) {
        return ombrel::searchURL(provider, query);
    };
    // Returned by reference, so assigning to the result replaces the function for later calls.
    return function;
}

std::string resultsURL(SearchProvider provider, std::string_view query) {
    // A function that was set to empty falls back to the provider's own template instead of
    // throwing when called.
    if (const auto& function = resultsURLFunction()) return function(provider, query);
    return ombrel::searchURL(provider, query);
}

SearchSubmission submissionFor(std::string_view trimmedText, SearchProvider provider) {
    if (trimmedText.find("://") != std::string_view::npos) return {std::string(trimmedText), std::nullopt};
    if (auto address = navigableURLString(trimmedText)) return {std::move(*address), std::nullopt};
    return {resultsURL(provider, trimmedText), std::string(trimmedText)};
}

}  // namespace ombrel::search
