// Splitting a box that holds too many websites into alphabetical runs.

#include "Services/BrowserImport/ImportOrganizer.h"

#include "Platform/UnicodeText.h"

#include <algorithm>

namespace ombrel::import_organizer {

namespace {

// Takes the first whole character rather than the first byte, so a non-ASCII initial is not cut in
// half. An empty domain, or one that starts with a digit such as "1.example", gives "#".
std::string initialOf(const std::string& domain) {
    const std::string first = unicode::prefixCharacters(domain, 1);
    if (first.empty() || !unicode::isLetterCharacter(first)) return "#";
    return unicode::uppercased(first);
}

// The run must not be empty, since its two ends are read unchecked. Labels can repeat: two
// neighbouring buckets that hold only "a" domains are both named "A".
std::string bucketLabel(const std::vector<PlanSiteNode>& run) {
    const std::string first = initialOf(run.front().domain);
    const std::string last = initialOf(run.back().domain);
    if (first == last) return first;
    return first + "\u2013" + last;
}

/// Splits a box's own site nodes when there are more than `maxSites`: the buckets go
/// before its (already split) subtopics and the box keeps no site nodes.
template <typename Box>
void splitOwnSites(Box& box, std::vector<PlanSubtopic> subdivided, std::size_t maxSites) {
    // A box with exactly `maxSites` sites stays whole.
    if (box.siteNodes.size() <= maxSites) {
        box.subtopics = std::move(subdivided);
        return;
    }
    auto buckets = alphabeticalBuckets(box.siteNodes, maxSites);
    // The buckets hold copies of the nodes, so without this clearing each site would appear twice
    // in the box.
    box.siteNodes.clear();
    for (auto& sub : subdivided) buckets.push_back(std::move(sub));
    box.subtopics = std::move(buckets);
}

// Works from the deepest boxes upwards: the nested subtopics are finished before this box's own
// sites are cut, so fresh buckets are not visited again.
PlanSubtopic subdivideSubtopic(PlanSubtopic subtopic, std::size_t maxSites) {
    std::vector<PlanSubtopic> subdivided;
    subdivided.reserve(subtopic.subtopics.size());
    for (auto& nested : subtopic.subtopics) subdivided.push_back(subdivideSubtopic(std::move(nested), maxSites));
    splitOwnSites(subtopic, std::move(subdivided), maxSites);
    // Cleared whether or not this subtopic was split.
    subtopic.sourceSubtopicId.reset();
    return subtopic;
}

}  // namespace

std::vector<PlanSubtopic> alphabeticalBuckets(const std::vector<PlanSiteNode>& siteNodes, std::size_t maxSites) {
    if (siteNodes.empty()) return {};
    // A limit of zero would keep the loop below from advancing.
    maxSites = std::max<std::size_t>(maxSites, 1);
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(siteNodes.size());
    for (std::size_t i = 0; i < siteNodes.size(); ++i) {
        keys.emplace_back(unicode::localizedCaseInsensitiveSortKey(siteNodes[i].domain), i);
    }
    // Sites with equal keys keep their incoming order.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PlanSubtopic> buckets;
    for (std::size_t start = 0; start < keys.size(); start += maxSites) {
        // The last run takes what is left: 25 sites at a limit of 12 give runs of 12, 12 and 1.
        const std::size_t end = std::min(start + maxSites, keys.size());
        std::vector<PlanSiteNode> run;
        run.reserve(end - start);
        for (std::size_t k = start; k < end; ++k) run.push_back(siteNodes[keys[k].second]);
        // The label is read from the run before the next line moves the run away.
        std::string label = bucketLabel(run);
        buckets.push_back(PlanSubtopic{std::move(label), {}, std::move(run), std::nullopt});
    }
    return buckets;
}

ImportPlan subdivideOversizedNodes(const ImportPlan& plan, std::size_t maxSites) {
    ImportPlan result{plan.mapName, {}};
    result.topics.reserve(plan.topics.size());
    // Each topic is a copy, so the moves below leave the caller's plan intact.
    for (auto topic : plan.topics) {
        std::vector<PlanSubtopic> subdivided;
        subdivided.reserve(topic.subtopics.size());
        for (auto& sub : topic.subtopics) subdivided.push_back(subdivideSubtopic(std::move(sub), maxSites));
        splitOwnSites(topic, std::move(subdivided), maxSites);
        topic.sourceBranchId.reset();
        result.topics.push_back(std::move(topic));
    }
    return result;
}

}  // namespace ombrel::import_organizer
