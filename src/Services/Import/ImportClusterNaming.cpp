/*
 * Derives names and short descriptions for clusters of pages from their own text, without asking a
 * model. Keyword labels come from a TF-IDF score: texts are broken into filtered tokens, and a
 * token rates high when it is frequent in one cluster and rare across the others. Titles and
 * summaries come from walking a topic's site nodes through all nested subtopics, and the summary
 * builds on the title selection.
 */
#include "Services/Import/ImportClusterNaming.h"

#include "Platform/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string_view>

namespace ombrel::ImportClusterNaming {

namespace {

// The match is exact and the list is lower case, so words must be lower-cased before they are
// passed in.
bool isStopword(const std::string& word) {
    static const std::set<std::string, std::less<>> kStopwords = {
        "the", "and", "for",  "with", "from", "home", "page", "www", "com",   "http",
        "https", "org", "net", "login", "sign", "your", "you", "this", "that", "are",
        "was", "new", "get",  "how",  "all",  "about", "online", "free", "best"};
    return kStopwords.contains(word);
}

// Depth first, with a subtopic's own sites ahead of those of its children. The pointers refer into
// the topic and hold as long as it lives unchanged.
void collectSiteNodes(const PlanSubtopic& subtopic, std::vector<const PlanSiteNode*>& into) {
    for (const auto& node : subtopic.siteNodes) into.push_back(&node);
    for (const auto& child : subtopic.subtopics) collectSiteNodes(child, into);
}

std::vector<const PlanSiteNode*> allSiteNodes(const PlanTopic& topic) {
    std::vector<const PlanSiteNode*> nodes;
    for (const auto& node : topic.siteNodes) nodes.push_back(&node);
    for (const auto& subtopic : topic.subtopics) collectSiteNodes(subtopic, nodes);
    return nodes;
}

std::string capitalised(const std::string& word) {
    const auto characters = unicode::characters(word);
    if (characters.empty()) return word;
    // The first character may take several bytes, so the rest starts after its byte length and not
    // at offset 1.
    return unicode::uppercased(characters.front()) + word.substr(characters.front().size());
}

}  // namespace

// Drops words under three characters, stopwords and words containing a digit. "The Best Rust Books
// 2024" gives "rust" and "books".
std::vector<std::string> tokens(const std::string& text) {
    std::vector<std::string> result;
    for (auto& run : unicode::letterOrNumberRuns(unicode::lowercased(text))) {
        const auto characters = unicode::characters(run);
        if (characters.size() < 3 || isStopword(run)) continue;
        if (std::any_of(characters.begin(), characters.end(),
                        [](const std::string& c) { return unicode::isNumberCharacter(c); }))
            continue;
        result.push_back(std::move(run));
    }
    return result;
}

std::string keywordLabel(const std::vector<std::string>& clusterTexts,
                         const std::vector<std::vector<std::string>>& allClusterTexts) {
    const std::size_t documents = allClusterTexts.size();
    const float d = static_cast<float>(std::max<std::size_t>(documents, 1));
    std::map<std::string, int, std::less<>> documentFrequency;
    for (const auto& entry : allClusterTexts) {
        // The set counts a token once per cluster, however often it occurs there.
        std::set<std::string> distinct;
        for (const auto& text : entry)
            for (auto& token : tokens(text)) distinct.insert(std::move(token));
        for (const auto& token : distinct) ++documentFrequency[token];
    }
    std::map<std::string, int, std::less<>> termFrequency;
    for (const auto& text : clusterTexts)
        for (auto& token : tokens(text)) ++termFrequency[std::move(token)];
    if (termFrequency.empty()) return kNoKeyword;

    // The map visits tokens in string order, so a later token wins only by a greater
    // score, or an equal score and a greater count.
    const std::string* winner = nullptr;
    float winnerScore = 0.0f;
    int winnerCount = 0;
    for (const auto& [token, count] : termFrequency) {
        const auto found = documentFrequency.find(token);
        // A token absent from the whole collection counts as seen in one cluster, which covers
        // cluster texts that are not part of `allClusterTexts`.
        const int df = found == documentFrequency.end() || found->second == 0 ? 1 : found->second;
        // With four clusters, a token found in one weighs ln(5/2), about 0.92, and a token found
        // in all four weighs ln(5/5) = 0. However often it occurs, a token common to every cluster
        // scores nothing.
        const float idf = std::log((d + 1.0f) / (static_cast<float>(df) + 1.0f));
        const float score = idf * static_cast<float>(count);
        if (!winner || score > winnerScore || (score == winnerScore && count > winnerCount)) {
            winner = &token;
            winnerScore = score;
            winnerCount = count;
        }
    }
    // A best score of zero among several clusters means that no token sets this one apart. With
    // fewer than two clusters every weight is ln(2/2) = 0, so the count has picked the winner and
    // it is used.
    if (winnerScore > 0.0f || documents < 2) return capitalised(*winner);
    return kNoKeyword;
}

std::vector<std::string> representativeTitles(const PlanTopic& topic, int cap) {
    std::vector<std::string> titles;
    // Also keeps a negative cap from turning into a huge number in the cast below.
    if (cap < 1) return titles;
    const auto nodes = allSiteNodes(topic);
    // Takes the first page of each site, then the second of each, so one large site cannot crowd
    // out the rest. Sites with pages a1, a2 and b1 and a cap of 3 give a1, b1, a2.
    for (std::size_t pass = 0;; ++pass) {
        bool anyPage = false;
        for (const PlanSiteNode* node : nodes) {
            if (node->pages.size() <= pass) continue;
            // Set before the title is checked, so a round of blank titles does not end the search
            // while later pages remain.
            anyPage = true;
            auto title = unicode::trimWhitespaceAndNewlines(node->pages[pass].title);
            if (title.empty()) continue;
            titles.push_back(std::move(title));
            if (titles.size() >= static_cast<std::size_t>(cap)) return titles;
        }
        if (!anyPage) return titles;
    }
}

std::string contentSummary(const PlanTopic& topic, std::size_t maxLength) {
    std::string text;
    const auto titles = representativeTitles(topic, 15);
    for (std::size_t i = 0; i < titles.size(); ++i) text += (i ? " | " : "") + titles[i];
    std::size_t descriptions = 0;
    for (const PlanSiteNode* node : allSiteNodes(topic)) {
        // At most three descriptions are added, each from the first page of its site; sites
        // without one do not use up the allowance.
        if (descriptions == 3) break;
        if (node->pages.empty() || !node->pages.front().description) continue;
        const auto description = unicode::trimWhitespaceAndNewlines(*node->pages.front().description);
        if (description.empty()) continue;
        text += "; " + description;
        ++descriptions;
    }
    // The limit counts characters, not bytes. Cutting from the end drops descriptions before
    // titles.
    if (unicode::characterCount(text) > maxLength) text = unicode::prefixCharacters(text, maxLength);
    return text;
}

}  // namespace ombrel::ImportClusterNaming
