/*
 * Judges the page a navigation arrived at from its address, its title and the answers to two small
 * scripts. The functions keep no state: the caller passes in each script's answer, which may be
 * missing or of an unexpected type because it comes from the page. The last function picks the
 * promotion case from the navigation's record and the two bases it is given.
 */
#include "ViewModels/Shared/ProbeDestination.h"

#include "Models/SiteDomain.h"
#include "Platform/UnicodeText.h"
#include "Services/Webviews/WebViewEntry.h"
#include "Models/OmbrelDocURL.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

namespace ombrel::probe {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // Taking `unsigned char` matters: `std::tolower` is undefined for the negative values a plain
    // `char` may have.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

/// Query parameters that carry a search term, by priority.
constexpr std::array<std::string_view, 4> kSearchTermParameters{"q", "query", "search", "s"};

/// The search engine whose outgoing links pass through a redirect page.
constexpr std::string_view kRedirectingSearchHost = "duckduckgo.com";

// The whole text must be a number: "12x" stops before the end and is refused, as are an empty text
// and a value too large for `long long`.
std::optional<long long> parseInteger(std::string_view text) {
    long long value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

std::string displayName(const Url& url) {
    // Trailing slashes are dropped first, so "/docs/notes/" is shown as "notes".
    if (url.isFileUrl()) {
        auto path = url.decodedPath();
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        const auto slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }
    if (const auto host = url.host(); host && !host->empty()) return *host;
    return url.absoluteString();
}

std::optional<std::string> extractSearchTerm(const Url& url) {
    const auto query = url.query();
    if (!query) return std::nullopt;
    // The raw query, so that "+" (a space) and "%2B" (a plus sign) stay apart.
    std::vector<std::pair<std::string, std::optional<std::string>>> items;
    std::string_view rest(*query);
    while (true) {
        const auto amp = rest.find('&');
        const auto item = rest.substr(0, amp);
        const auto equals = item.find('=');
        // A parameter without "=" is kept with no value, and the search below passes over it.
        if (equals == std::string_view::npos)
            items.emplace_back(Url::percentDecode(item), std::nullopt);
        else
            items.emplace_back(Url::percentDecode(item.substr(0, equals)), std::string(item.substr(equals + 1)));
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    // The order of the names decides, not the order in the address: "s=x&q=y" gives "y". Only the
    // first parameter of each name is looked at; if it is empty, the next name is tried.
    for (const auto name : kSearchTermParameters) {
        const auto found = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.first == name; });
        if (found == items.end() || !found->second || found->second->empty()) continue;
        std::string raw = *found->second;
        // Plus signs become spaces before decoding, so "a+b%2Bc" turns into "a b%2Bc" and then "a
        // b+c". In the other order the real plus sign would be lost.
        std::replace(raw.begin(), raw.end(), '+', ' ');
        return Url::percentDecode(raw);
    }
    return std::nullopt;
}

bool isSearchResultsPage(const Url& url) {
    const auto host = url.host();
    if (!host || host->empty() || !site_domain::isSearchEngineHost(*host)) return false;
    return extractSearchTerm(url).has_value();
}

bool isRedirectPage(const Url& url, const std::string& title) {
    const auto u = lower(url.absoluteString());
    const auto t = lower(title);
    if (contains(u, kRedirectingSearchHost)) {
        const std::string host(kRedirectingSearchHost);
        // A results page is spared the link test only; its title and the general address tests
        // below can still mark it as a redirect.
        const bool resultPage = contains(u, host + "/?") || contains(u, host + "/search");
        if (!resultPage && (contains(u, "/l/") || contains(u, "uddg="))) return true;
        if (t.empty() || t == "untitled" || contains(t, "loading")) return true;
    }
    if (contains(u, "redirect") || contains(u, "/r/") || contains(u, "?url=")) return true;
    if (title.empty()) return true;
    // The length is counted in characters, not bytes: a title of two characters counts as a
    // redirect even if it takes six bytes in UTF-8.
    return unicode::characterCount(title) < 3;
}

bool isAboutURL(const Url& url) { return url.absoluteString() == "about:blank" || url.scheme() == "about"; }

bool isNeverFiled(const Url& url) {
    // An "ombrel-doc" address is ruled out only when it does not parse as one of the program's
    // documents.
    return isAboutURL(url) || (url.scheme() == "ombrel-doc" && !OmbrelDocURL::parse(url));
}

const char* const kBlankTestScript =
    "(function(){\n"
    "    var t = (document.title || '').trim().length;\n"
    "    var b = document.body ? (document.body.innerText || '').trim().length : 0;\n"
    "    return String(t) + ':' + String(b);\n"
    "})()";

// Reads the "title:body" lengths of `kBlankTestScript`. "0:4" is blank, "0:5" is not, and "12:0"
// is not because the page has a title. A missing answer, or one that is no string, never counts as
// blank.
bool isBlankRenderAnswer(const std::optional<nlohmann::json>& answer) {
    if (!answer || !answer->is_string()) return false;
    const auto text = answer->get<std::string>();
    std::vector<std::string_view> pieces;
    std::string_view rest(text);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const auto piece = rest.substr(0, colon);
        if (!piece.empty()) pieces.push_back(piece);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    if (pieces.empty()) return false;
    const auto titleLength = parseInteger(pieces[0]);
    if (!titleLength || *titleLength != 0) return false;
    // With an empty title, a body length that is missing or unreadable counts as blank.
    if (pieces.size() < 2) return true;
    const auto bodyLength = parseInteger(pieces[1]);
    if (!bodyLength) return true;
    return *bodyLength < 5;
}

const char* const kResourceCountScript = "performance.getEntriesByType('resource').length";

long long resourceCountFrom(const std::optional<nlohmann::json>& answer, long long fallback) {
    if (!answer) return fallback;
    if (answer->is_number_integer()) return answer->get<long long>();
    if (answer->is_number_float()) {
        const double value = answer->get<double>();
        // A page can redefine the script's objects: a value that is not a finite
        // count in range changes nothing.
        if (!std::isfinite(value) || std::fabs(value) >= 9.0e18) return fallback;
        // The limit above lies under the largest `long long` (about 9.22e18), so the cast is well
        // defined; 3.7 becomes 3.
        return static_cast<long long>(std::trunc(value));
    }
    return fallback;
}

PromotionCase choosePromotionCase(const ProbeNavigationInfo& probe, const std::string& finalBase,
                                  const std::string& clickBase) {
    // A new search is settled first, whatever the bases are; only its target topic matters.
    if (probe.isNewSearch)
        return probe.targetBranchId ? PromotionCase::newSearchInTopic : PromotionCase::newSearchNewTopic;
    // Equal bases are not enough: without an origin site node the page is treated as a resolved
    // destination.
    if (finalBase == clickBase && probe.originSiteNodeId) return PromotionCase::sameDomain;
    return PromotionCase::resolvedDestination;
}

}  // namespace ombrel::probe
