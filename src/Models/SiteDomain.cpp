/*
 * Reduces a host to the site it is filed under and recognises search engine hosts, both by
 * constant tables of lower-case text. It keeps no state, so the calls can come in any order.
 */
#include "Models/SiteDomain.h"

#include "Platform/SiteIdentity.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace ombrel::site_domain {

namespace {

/// The social network's former hosts, each standing for its current domain.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kSiteDomainAliases{{
    {"twitter.com", "x.com"},
    {"www.twitter.com", "x.com"},
    {"mobile.twitter.com", "x.com"},
}};

/// Host fragments of general web search engines.
constexpr std::array<std::string_view, 11> kSearchEngineHostFragments{
    "google.", "bing.", "duckduckgo.", "search.yahoo.", "yandex.", "baidu.",
    "ecosia.", "startpage.", "search.brave.", "qwant.", "kagi.",
};

}  // namespace

std::string baseDomain(std::string_view host) {
    const std::string candidate = SiteIdentity::registrableDomain(host);
    // Compared after the reduction to the registrable domain, so mobile.twitter.com arrives as
    // twitter.com and gives x.com.
    for (const auto& [from, to] : kSiteDomainAliases)
        if (candidate == from) return std::string(to);
    return candidate;
}

std::string baseDomain(const Url& url) { return baseDomain(url.effectiveHost()); }

bool isSearchEngineHost(std::string_view host) {
    std::string lowered(host);
    // The fragments are lower-case, so the host must be too. The `unsigned char` parameter
    // matters: `std::tolower` is undefined for negative values.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return std::any_of(kSearchEngineHostFragments.begin(), kSearchEngineHostFragments.end(),
                       [&](std::string_view fragment) { return lowered.find(fragment) != std::string::npos; });
}

}  // namespace ombrel::site_domain
