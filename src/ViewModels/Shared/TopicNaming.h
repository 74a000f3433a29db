#pragma once

// Rules of naming a new topic from its first page: which name a page gives, which
// endings ask for a later refinement, and when a topic still counts as new. No
// state; the view model applies them (BrowserViewModelTopicNaming.cpp).

#include "Models/Branch.h"
#include "Platform/Url.h"
#include "Services/AI/AIBackend.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::topic_naming {

/// The name given when nothing better is known.
inline constexpr const char* kPlaceholderName = "Topic";
/// A page showing fewer user-perceived characters than this says too little to analyse.
inline constexpr std::size_t kContentlessCharacters = 40;

/// How a topic's name was chosen.
enum class Ending { searchQuery, contentless, noBackend, analysed, analysisFailed };
const char* endingName(Ending ending);

/// What naming writes into the map.
struct Naming {
    Ending ending;
    /// The name before normalising.
    std::string name;
    /// The title written on the site node's first page: the page's own.
    std::string title;
    std::optional<std::string> summary;
    /// The name counts as refined now (a search query is the user's own words).
    bool stampRefined = false;
    /// The topic is queued for a later refinement of the name.
    bool queueRefinement = false;
};

/// The address's search term as it comes (trimmed), else "Topic".
std::string fallbackName(const Url& url);
/// For a search engine's results page with a query: the query with its first
/// character upper-cased.
std::optional<std::string> searchQueryName(const Url& url);
/// True when the visible text of the page is too short to analyse.
bool isContentless(std::string_view html);

/// The ending decided before any request: search query, contentless page, or no
/// backend (or a page that is not `AIText::isAnalysablePage`); none when the backend should be asked.
std::optional<Naming> namingWithoutRequest(const Url& url, std::string_view html, const std::string& title,
                                           bool hasBackend);
/// The ending once the backend answered (none: it failed).
Naming namingFromAnalysis(const Url& url, const std::optional<PageAnalysis>& analysis, const std::string& title);

/// The reply's summary, bounded as a page's description; none when it is blank.
std::optional<std::string> replySummary(const PageAnalysis& analysis);

/// The name stored: the proposed name normalised; when that leaves nothing, the
/// address's fallback normalised; when that leaves nothing too, "Topic". Never empty.
std::string storedName(std::string_view proposed, const Url& url);

/// Whether the topic is still waiting for its first name: missing, still "Loading...",
/// or fewer than two live pages in its live site nodes.
bool isNewTopic(const std::vector<Branch>& branches, const Uuid& branchId);

/// The text sent in place of a page's HTML when the user limits what the AI sees: the
/// title and description bounded, the address without user, query or fragment.
std::string privacyText(const std::string& title, const std::string& metaDescription, const Url& url);

}  // namespace ombrel::topic_naming
