/*
 * Decides what a topic is called once a page has been visited. namingWithoutRequest settles the
 * cases that need no analysis, and an empty result from it means the page has to be analysed.
 * namingFromAnalysis then turns the reply, or its absence, into the same Naming value. The
 * proposed name is still raw at that point; storedName normalises it and falls back until
 * something non-empty is left. The functions keep no state.
 */
#include "ViewModels/TopicNaming.h"

#include "Models/TopicNameFormatter.h"
#include "Platform/UnicodeText.h"
#include "Services/AI/PageContentHeuristic.h"
#include "ViewModels/ProbeDestination.h"

#include <algorithm>

namespace ombrel::topic_naming {

// The switch has no default, so a compiler can warn when a new Ending lacks a name; the empty
// string after it covers a value outside the enumeration.
const char* endingName(Ending ending) {
    switch (ending) {
        case Ending::searchQuery: return "search query";
        case Ending::contentless: return "contentless page";
        case Ending::noBackend: return "no backend";
        case Ending::analysed: return "analysis";
        case Ending::analysisFailed: return "analysis failed";
    }
    return "";
}

// A search term made of whitespace counts as no term, so the result is never empty as long as the
// placeholder isn't.
std::string fallbackName(const Url& url) {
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
    // The first character is taken as a whole character, not a byte, so a multi-byte letter isn't
    // cut. The rest starts at the byte size of the original letter, as its uppercase form may have
    // another length: "weather rome" becomes "Weather rome".
    const auto first = unicode::prefixCharacters(trimmed, 1);
    return unicode::uppercased(first) + trimmed.substr(first.size());
}

// The comparison is strict: a page with exactly kContentlessCharacters visible characters counts
// as having content.
bool isContentless(std::string_view html) {
    // Enough text to decide: every character is at most a few code points.
    const auto text = PageContentHeuristic::visibleText(html, kContentlessCharacters * 64);
    return unicode::characterCount(text) < kContentlessCharacters;
}

// The order decides the outcome. A search results page is named after its query even if its text
// is short or no backend exists, and a contentless page is reported as such before the backend is
// looked at.
std::optional<Naming> namingWithoutRequest(const Url& url, std::string_view html, const std::string& title,
                                           bool hasBackend) {
    if (auto query = searchQueryName(url))
        return Naming{Ending::searchQuery, std::move(*query), title, std::nullopt, true, false};
    if (isContentless(html)) return Naming{Ending::contentless, fallbackName(url), title, std::nullopt, false, true};
    if (!hasBackend) return Naming{Ending::noBackend, kPlaceholderName, title, std::nullopt, false, false};
    return std::nullopt;
}

Naming namingFromAnalysis(const Url& url, const std::optional<PageAnalysis>& analysis, const std::string& title) {
    // A topic that normalises to nothing is treated like a missing reply, so the fallback name is
    // used instead of a blank one.
    if (!analysis || TopicNameFormatter::normalize(analysis->topic).empty())
        return Naming{Ending::analysisFailed, fallbackName(url), title, std::nullopt, false, true};
    return Naming{Ending::analysed, analysis->topic, replyTitle(*analysis, title), replySummary(*analysis), false,
                  false};
}

std::string replyTitle(const PageAnalysis& analysis, const std::string& pageTitle) {
    auto own = unicode::trimWhitespaceAndNewlines(analysis.title);
    // A reply without a title reads as "Untitled": the page's own title is better.
    return own.empty() || own == kUntitledReply ? pageTitle : own;
}

std::optional<std::string> replySummary(const PageAnalysis& analysis) {
    auto summary = unicode::trimWhitespaceAndNewlines(analysis.summary);
    if (summary.empty()) return std::nullopt;
    return summary;
}

// Normalising can empty a name that had characters, so the result is tested after each attempt:
// first the proposal, then the fallback from the address, then the placeholder, which is taken as
// it is.
std::string storedName(std::string_view proposed, const Url& url) {
    auto name = TopicNameFormatter::normalize(proposed);
    if (name.empty()) name = TopicNameFormatter::normalize(fallbackName(url));
    if (name.empty()) name = kPlaceholderName;
    return name;
}

// A topic counts as new while it is unknown, still carries the loading name, or holds fewer than
// two live pages. Pages under a site node that isn't live are left out: one live site with one
// live page beside a dead site with five gives 1, so the topic is new. Counting stops as soon as
// two are reached.
bool isNewTopic(const std::vector<Branch>& branches, const Uuid& branchId) {
    const auto topic = std::find_if(branches.begin(), branches.end(), [&](const Branch& b) { return b.id == branchId; });
    if (topic == branches.end() || topic->name == kLoadingName) return true;
    std::size_t live = 0;
    for (const auto& node : topic->siteNodes) {
        if (!node.isLive()) continue;
        live += static_cast<std::size_t>(
            std::count_if(node.pages.begin(), node.pages.end(), [](const Page& p) { return p.isLive(); }));
        if (live >= 2) return false;
    }
    return true;
}

std::string privacyText(const std::string& title, const std::string& metaDescription, const Url& url) {
    return "Title: " + title + "\nDescription: " + metaDescription + "\nURL: " + url.absoluteString();
}

}  // namespace ombrel::topic_naming
