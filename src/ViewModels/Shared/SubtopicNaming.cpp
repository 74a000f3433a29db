/*
 * Picks a subtopic's name from a proposal or, failing that, from the hosts of its pages. `usable`
 * filters a proposed name and returns it trimmed, while `domainFallback` counts what
 * `primaryLabel` makes of each host and takes the most frequent label. The two do not call each
 * other: the caller decides when the fallback applies.
 */
#include "ViewModels/Shared/SubtopicNaming.h"

#include "Models/TopicNameFormatter.h"
#include "Platform/UnicodeText.h"
#include "ViewModels/Upkeep/TopicRefiner.h"

#include <algorithm>
#include <map>

namespace ombrel::subtopic_naming {

namespace {

bool isLeadingLabel(const std::string& label) {
    return label == "www" || label == "www2" || label == "m" || label == "mobile" || label == "en" || label == "app";
}

}  // namespace

bool isPlaceholder(std::string_view name) { return TopicNameFormatter::isPlaceholder(name); }

std::string primaryLabel(std::string_view host) {
    const std::string lowered = unicode::lowercased(host);
    std::vector<std::string> labels;
    for (std::size_t begin = 0; begin <= lowered.size();) {
        const std::size_t end = std::min(lowered.find('.', begin), lowered.size());
        if (end > begin) labels.push_back(lowered.substr(begin, end - begin));
        begin = end + 1;
    }
    std::size_t first = 0;
    while (labels.size() - first >= 2 && isLeadingLabel(labels[first])) ++first;
    return first < labels.size() ? labels[first] : std::string();
}

std::optional<std::string> domainFallback(const std::vector<std::string>& hosts) {
    std::map<std::string, int> counts;  // ordered by label: ties go to the first
    for (const auto& host : hosts)
        if (auto label = primaryLabel(host); !label.empty()) ++counts[label];
    if (counts.empty()) return std::nullopt;
    const auto best = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    std::string label = best->first;
    // Split by whole characters, since the first one may take several bytes; cutting one byte
    // would break the UTF-8 text.
    const auto characters = unicode::characters(label);
    return unicode::uppercased(characters.front()) + label.substr(characters.front().size());
}

std::optional<std::string> usable(const std::optional<std::string>& proposal, const std::string& current) {
    if (!proposal) return std::nullopt;
    std::string trimmed = unicode::trimWhitespaceAndNewlines(*proposal);
    // Checked on the trimmed text, which is also what is judged against the current name and
    // returned.
    if (trimmed.empty() || isPlaceholder(trimmed)) return std::nullopt;
    if (!TopicRefiner::acceptsRefinedName(current, trimmed)) return std::nullopt;
    return trimmed;
}

}  // namespace ombrel::subtopic_naming
