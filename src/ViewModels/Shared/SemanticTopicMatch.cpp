/*
 * Turns typed text into the text to match, and scores topics by looking for the query's words
 * inside their stored text. `matchText` decides first whether the query is an address; only then
 * do `addressOf` and `domainQuery` turn its host into weighted words, joined with the title of a
 * fetched page. `wordMatches` works apart from that path: it takes whatever query the caller hands
 * it and compares it with the candidates, lower-casing both sides.
 */
#include "ViewModels/Shared/SemanticTopicMatch.h"

#include "Platform/SiteIdentity.h"
#include "Platform/TextPattern.h"
#include "Platform/UnicodeText.h"

#include <algorithm>

namespace ombrel::semantic_match {

namespace {

// Two or more labels joined by dots, each starting and ending with a letter or digit, so hyphens
// stand only inside a label. "my-site.org/a" matches; "localhost" has no dot and "site.org:8080"
// has a colon, so both need a scheme to count as addresses.
constexpr const char* kWebAddressPattern =
    "^[a-zA-Z0-9]([a-zA-Z0-9-]*[a-zA-Z0-9])?(\\.[a-zA-Z0-9]([a-zA-Z0-9-]*[a-zA-Z0-9])?)+(/.*)?$";

// Only the plain space is trimmed; tabs and line breaks stay. Text of nothing but spaces gives an
// empty string.
std::string trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

bool hasScheme(std::string_view text) { return text.starts_with("http://") || text.starts_with("https://"); }

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    for (const auto word : unicode::splitAtSpaceSeparators(text))
        if (!word.empty()) words.emplace_back(word);
    return words;
}

// Plain containment, not whole words: "art" is also found in "smart".
bool holds(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

}  // namespace

bool looksLikeWebAddress(std::string_view query) {
    const auto trimmed = trimBlanks(query);
    if (hasScheme(trimmed)) return true;
    if (trimmed.empty() || trimmed.find(' ') != std::string::npos) return false;
    return platform::matchesPattern(kWebAddressPattern, trimmed);
}

std::optional<Url> addressOf(std::string_view query) {
    const auto trimmed = trimBlanks(query);
    auto url = Url::parse(hasScheme(trimmed) ? trimmed : "https://" + trimmed);
    if (!url || !url->host() || url->host()->empty()) return std::nullopt;
    return url;
}

std::vector<std::string> hostTerms(const Url& url, const SpecificTermTest& isSpecific) {
    std::vector<std::string> labels;
    const std::string host = unicode::lowercased(url.host().value_or(""));
    std::size_t start = 0;
    // The bound includes `host.size()`, so a trailing dot yields one last empty label; the length
    // test below removes it. An empty host likewise ends with no terms.
    while (start <= host.size()) {
        const auto dot = host.find('.', start);
        labels.push_back(host.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // A host of one label keeps it, so "localhost" still gives a term. Only one label is dropped:
    // "example.co.uk" loses "uk" here, and "co" falls to the length test.
    if (labels.size() >= 2) labels.pop_back();
    std::erase_if(labels, [&](const std::string& label) {
        return unicode::characterCount(label) < 3 || (isSpecific && !isSpecific(label));
    });
    return labels;
}

std::string domainQuery(const Url& url, const SpecificTermTest& isSpecific) {
    std::string text;
    // "news.example.com" without a test gives "news news news example example example".
    for (const auto& term : hostTerms(url, isSpecific))
        for (int i = 0; i < 3; ++i) text += (text.empty() ? "" : " ") + term;
    return text;
}

bool isCompleteWebAddress(const Url& url) {
    const std::string host = SiteIdentity::normalizedHost(url.host().value_or(""));
    return host == "localhost" || SiteIdentity::isCompleteSiteHost(host);
}

std::string matchText(const std::string& query, const std::optional<FetchedPage>& page,
                      const SpecificTermTest& isSpecific) {
    if (!looksLikeWebAddress(query)) return query;
    const auto url = addressOf(query);
    if (!url) return query;
    const std::string domain = domainQuery(*url, isSpecific);
    if (!page) return domain.empty() ? query : domain;
    if (!page->title || page->title->empty()) return query;
    return domain.empty() ? *page->title : domain + " " + *page->title;
}

std::string reasonFor(const std::string& query, double score) { return EmbeddingService::matchReason(query, score); }

std::vector<TopicScore> wordMatches(const std::string& query, const std::vector<EmbeddingService::TopicText>& candidates,
                                    std::size_t limit) {
    std::vector<std::string> words;
    // Each word is kept once, so repeating it in the query does not raise a score.
    for (const auto& word : wordsOf(unicode::lowercased(query)))
        if (unicode::characterCount(word) >= 3 && std::find(words.begin(), words.end(), word) == words.end())
            words.push_back(word);
    std::vector<TopicScore> scored;
    for (const auto& topic : candidates) {
        if (topic.isDeleted) continue;
        const auto name = unicode::lowercased(topic.name);
        const auto keywords = unicode::lowercased(topic.semanticKeywords);
        const auto summary = unicode::lowercased(topic.contentSummary);
        double score = 0;
        for (const auto& word : words) {
            // A word found in all three texts adds about 0.5, so two such words reach about 1.0.
            // The sum has no upper bound.
            if (holds(keywords, word)) score += 0.15;
            if (holds(name, word)) score += 0.3;
            if (holds(summary, word)) score += 0.05;
        }
        if (score > 0) scored.push_back({topic.branchId, score, reasonFor(query, score)});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    // Cut only after sorting, so the topics dropped are the lowest ones.
    if (scored.size() > limit) scored.resize(limit);
    return scored;
}

}  // namespace ombrel::semantic_match
