#pragma once

// Turning a topic into a few suggested websites: a web-search query from the topic's
// name and keywords, the result page's links scraped in a hidden web view and
// filtered into candidates, the prompt that asks an AI backend to pick among them,
// and the reading of its answer. Every operation is total: a failure gives an empty
// list, never an error. Only `fetchCandidates` has state (its own web view) and runs
// on the main thread; the rest are pure and run on any thread.

#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Models/SuggestedSite.h"

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrel::platform {
class WebViewPlatform;
class WebsiteDataStore;
}  // namespace ombrel::platform

namespace ombrel {

/// One link of a search result page that may be suggested.
struct SuggestionCandidate {
    Url url;
    std::string title;
};

namespace suggestion_engine {

inline constexpr std::size_t kQueryKeywords = 3;
inline constexpr std::size_t kKeptCandidates = 15;
inline constexpr std::size_t kShortestLinkText = 3;
inline constexpr std::size_t kPromptContextCharacters = 1200;
inline constexpr std::size_t kKeptSites = 5;
inline constexpr double kPageTimeoutSeconds = 60.0;
inline constexpr double kLoadCheckSeconds = 0.5;
inline constexpr int kLoadChecks = 14;
inline constexpr int kScrapeAttempts = 6;
inline constexpr double kScrapePauseSeconds = 0.4;
inline constexpr std::size_t kEnoughCandidates = 3;

/// The page script that collects up to 60 (address, text) pairs of a page's links.
extern const char* const kAnchorScript;

/// A site's key among suggestions: its host lower-cased, one leading "www." removed.
std::string hostKey(std::string_view host);
/// The registrable domain of a host, on the public suffix list ("news.example.co.uk"
/// is "example.co.uk").
std::string registrableDomain(std::string_view host);
/// Whether links of this registrable domain are never candidates (search engines,
/// their assets, ad networks, a translation proxy, web vocabularies).
bool isBlocked(std::string_view registrableDomain);

/// The trimmed name and up to three of the keywords (comma-separated) that are not a
/// word of the name, joined by spaces.
std::string buildQuery(std::string_view name, std::string_view semanticKeywords);
/// At most 15 candidates of the (address, text) pairs: http(s) links with a text of 3
/// characters or more, one a host key, none of the provider's site or the blocklist.
std::vector<SuggestionCandidate> normalizeCandidates(const std::vector<std::pair<std::string, std::string>>& rawAnchors,
                                                     std::string_view providerHost);
/// The prompt asking for up to 5 new sites among the candidates as a JSON array.
std::string curationPrompt(std::string_view topicName, std::string_view contentSummary,
                           const std::vector<SuggestionCandidate>& candidates,
                           const std::set<std::string>& existingDomains);
/// At most 5 sites of the answer's JSON array, none of an existing host key, one a host
/// key; an answer without a readable array gives none.
std::vector<search::SuggestedSite> parseCuration(std::string_view answer, const std::set<std::string>& existingDomains);

/// Loads the search result page in a hidden web view of its own (no delegates, so
/// nothing it loads reaches the map), waits about 7 s at most for it to load, then
/// scrapes its links up to six times until three candidates turn up. Main thread.
platform::Task<std::vector<SuggestionCandidate>> fetchCandidates(platform::WebViewPlatform& engine,
                                                                 std::shared_ptr<platform::WebsiteDataStore> dataStore,
                                                                 Url searchURL, std::string providerHost,
                                                                 platform::CancellationToken token = {});

}  // namespace suggestion_engine
}  // namespace ombrel
