#pragma once

// Pure rules of probe navigation: how a page is named before it has a title, search
// result pages, redirect stops, the blank-page and resource-count readings of the
// settle tasks, and which filing case a settled probe takes. No state; everything here is testable without a web view.

#include "Platform/Url.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace ombrel {
struct ProbeNavigationInfo;
}

namespace ombrel::probe {

/// The label of a page without a title: the file name of a file URL, else the
/// host, else the whole address.
std::string displayName(const Url& url);

/// The query a search results URL carries ("q", "query", "search" or "s", first
/// non-empty value, form-decoded).
std::optional<std::string> extractSearchTerm(const Url& url);
/// True for a results page of a general web search engine.
bool isSearchResultsPage(const Url& url);

/// True for a page that is only a stop on the way to another one.
bool isRedirectPage(const Url& url, const std::string& title);

/// True for "about:blank" and every other about: address.
bool isAboutURL(const Url& url);
/// True for an address the map never holds: an about: address, and a page of the
/// program's own that is no document of the map (the download page, say); a topic's
/// summary and an agent's page are filed like the web's pages.
bool isNeverFiled(const Url& url);

/// The page script that reads the trimmed title and body text lengths as "t:b".
extern const char* const kBlankTestScript;
/// Whether the answer of `kBlankTestScript` says the page rendered nothing: an
/// empty title and at most four characters of body text. A failed or odd answer is
/// not blank.
bool isBlankRenderAnswer(const std::optional<nlohmann::json>& answer);

/// The page script that counts the resources the page has fetched.
extern const char* const kResourceCountScript;
/// The count in a script answer: an integer as it is, a finite number cut toward
/// zero; anything else gives `fallback`.
long long resourceCountFrom(const std::optional<nlohmann::json>& answer, long long fallback);

/// How a settled probe is filed.
enum class PromotionCase {
    newSearchNewTopic,    // a new search without a chosen topic
    newSearchInTopic,     // a new search into its target topic
    sameDomain,           // stays with the site node it was clicked from
    resolvedDestination,  // a same-site child or ancestor of its origin, or a new site node
};
PromotionCase choosePromotionCase(const ProbeNavigationInfo& probe, const std::string& finalBase,
                                  const std::string& clickBase);

}  // namespace ombrel::probe
