/*
 * Decides the first name of a topic in up to two steps. `namingWithoutRequest` settles the cases
 * that need no backend; when it gives none, the caller asks the backend and passes the answer to
 * `namingFromAnalysis`. Both return a `Naming` whose name is still raw, and `storedName` turns it
 * into the text to store.
 */
#include "ViewModels/Shared/TopicNaming.h"

#include "Models/TopicNameFormatter.h"
#include "Platform/PageTitle.h"
#include "Platform/UnicodeText.h"
#include "Services/AI/AIText.h"
#include "Services/AI/PageContentHeuristic.h"
#include "ViewModels/Shared/ProbeDestination.h"

#include <algorithm>

namespace ombrel::topic_naming {

const char* endingName(Ending ending) {
    switch (ending) {
        case Ending::searchQuery: return "search query";
        case Ending::contentless: return "contentless page";
        case Ending::noBackend: return "no backend";
        case Ending::analysed: return "analysis";
        case Ending::analysisFailed: return "analysis failed";
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return "";
}

std::string fallbackName(const Url& url) {
    // Any address carrying a search term qualifies, not just a search engine's, and the term keeps
    // its case.
    if (const auto term = probe::extractSearchTerm(url)) {
        auto trimmed = unicode::trimWhitespaceAndNewlines(*term);
        if (!trimmed.empty()) return trimmed;
    }
    return kPlaceholderName;
}

std::optional<std::string> searchQueryName(const Url& url) {
    if (!probe::isSearchResultsPage(url)) return std::nullopt;
    const auto term = probe::extractSearchTerm(url);
    if (!term) return std::nullopt;
    const auto trimmed = unicode::trimWhitespaceAndNewlines(*term);
    if (trimmed.empty()) return std::nullopt;
    // Taken as a whole character, so a first letter of several bytes stays intact: "weather paris"
    // becomes "Weather paris".
    const auto first = unicode::prefixCharacters(trimmed, 1);
    return unicode::uppercased(first) + trimmed.substr(first.size());
}

bool isContentless(std::string_view html) {
    // Enough text to decide: every character is at most a few code points.
    const auto text = PageContentHeuristic::visibleText(html, kContentlessCharacters * 64);
    // A page of 39 characters is contentless, one of 40 is not.
    return unicode::characterCount(text) < kContentlessCharacters;
}

std::optional<Naming> namingWithoutRequest(const Url& url, std::string_view html, const std::string& title,
                                           bool hasBackend) {
    // The order decides the ending: a search query wins even when the page is thin or no backend
    // exists, and it is the only case stamped as refined.
    if (auto query = searchQueryName(url))
        return Naming{Ending::searchQuery, std::move(*query), title, std::nullopt, true, false};
    // Only a web page is sent to a backend: a local file, a "data:" address or one of
    // the program's own pages is named as with no backend, and not refined later.
    const bool analysable = AIText::isAnalysablePage(url);
    // Tested before the backend, so a thin web page is queued for refinement even while there is
    // none.
    if (analysable && isContentless(html))
        return Naming{Ending::contentless, fallbackName(url), title, std::nullopt, false, true};
    if (!hasBackend || !analysable) return Naming{Ending::noBackend, kPlaceholderName, title, std::nullopt, false, false};
    return std::nullopt;
}

Naming namingFromAnalysis(const Url& url, const std::optional<PageAnalysis>& analysis, const std::string& title) {
    // A reply whose topic normalises to nothing is treated like no reply: the address names the
    // topic and a refinement is queued.
    if (!analysis || TopicNameFormatter::normalize(analysis->topic).empty())
        return Naming{Ending::analysisFailed, fallbackName(url), title, std::nullopt, false, true};
    // The page keeps its own title: the reply names the topic and describes the page.
    return Naming{Ending::analysed, analysis->topic, title, replySummary(*analysis), false, false};
}

std::optional<std::string> replySummary(const PageAnalysis& analysis) {
    auto summary = platform::PageDescription::bounded(analysis.summary);
    if (summary.empty()) return std::nullopt;
    return summary;
}

std::string storedName(std::string_view proposed, const Url& url) {
    auto name = TopicNameFormatter::normalize(proposed);
    if (name.empty()) name = TopicNameFormatter::normalize(fallbackName(url));
    if (name.empty()) name = kPlaceholderName;
    return name;
}

bool isNewTopic(const std::vector<Branch>& branches, const Uuid& branchId) {
    const auto topic = std::find_if(branches.begin(), branches.end(), [&](const Branch& b) { return b.id == branchId; });
    // A topic still awaiting its name is new however many pages it holds.
    if (topic == branches.end() || topic->awaitsName()) return true;
    std::size_t live = 0;
    for (const auto& node : topic->siteNodes) {
        if (!node.isLive()) continue;
        live += static_cast<std::size_t>(
            std::count_if(node.pages.begin(), node.pages.end(), [](const Page& p) { return p.isLive(); }));
        // Counts across all live site nodes and stops at the second live page, whether both sit in
        // one node or in two.
        if (live >= 2) return false;
    }
    return true;
}

// None of the page's visible text goes in, only these three labelled lines.
std::string privacyText(const std::string& title, const std::string& metaDescription, const Url& url) {
    return "Title: " + platform::PageTitle::bounded(title) +
           "\nDescription: " + platform::PageDescription::bounded(metaDescription) +
           "\nURL: " + AIText::promptAddress(url);
}

}  // namespace ombrel::topic_naming
