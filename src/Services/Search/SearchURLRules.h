#pragma once

#include "Models/SearchProvider.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::search {

// How typed text becomes the address to load: an address as typed, a schemeless
// host given its scheme ("http" on the local network, "https" elsewhere), an
// absolute file path as a file URL, or else the results page of a search engine.
// Pure functions of their text.

/// The text without leading and trailing space separators (Unicode Zs) and tabs.
/// Line breaks stay.
std::string trimmedSearchText(std::string_view text);

/// Whether the text holds U+0020 itself (tabs and other separators do not count).
bool containsSpace(std::string_view text);

/// The host of text typed without a scheme: up to the first "/" after any leading
/// slashes, then up to the first ":" ("localhost:3000/app" gives "localhost").
/// Neither trims nor changes letter case.
std::string hostOfSchemelessInput(std::string_view text);

/// Whether the text is to be taken as an address rather than a query.
bool isURLLike(std::string_view text);

/// The loadable address of address-like text, or none. Text holding "://" is kept
/// as typed when it parses; an absolute path ("/home/me/page.html") becomes a file
/// URL; other address-like text gets "http://" when its host is local, else
/// "https://", with path, port, query and letter case kept (an international host
/// name is written in its ASCII form).
std::optional<std::string> navigableURLString(std::string_view text);

/// The results address of a query at a provider; the default is the provider's own
/// template. Replaceable so that a stand-in engine can answer (tools and tests).
using ResultsURLFunction = std::function<std::string(SearchProvider, std::string_view query)>;
ResultsURLFunction& resultsURLFunction();
std::string resultsURL(SearchProvider provider, std::string_view query);

/// What a submit hands on: the address to load, and the query it searches for when
/// it is a results address (absent when the text itself was the address).
struct SearchSubmission {
    std::string url;
    std::optional<std::string> originalQuery;
    bool operator==(const SearchSubmission&) const = default;
};

/// The submission of already trimmed text: text with "://" as typed (unchecked),
/// else its loadable address, else a search for it with `provider`.
SearchSubmission submissionFor(std::string_view trimmedText, SearchProvider provider);

}  // namespace ombrel::search
