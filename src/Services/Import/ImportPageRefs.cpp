/*
 * Prepares pages for clustering and turns the outcome back into plan nodes. `pageText` picks the
 * words that stand for a page, falling back to `siteLabel` when there is little to go on, and
 * `normalize` scales the vectors made from such texts. After clustering, `leafGroups` and
 * `leafIndices` give positions in the caller's page list, and `groupByDomain` rebuilds site nodes
 * from the pages chosen. No state is kept between calls.
 */
#include "Services/Import/ImportPageRefs.h"

#include "Platform/SiteIdentity.h"
#include "Platform/UnicodeText.h"
#include "Services/BrowserImport/ImportOrganizer.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace ombrel::ImportPageRefs {

namespace {

constexpr std::size_t kPathWords = 4;
constexpr std::size_t kShortestPathWord = 3;

// Filters out ids and version marks: "v2" fails for its length and its digit, "device" passes.
// Length is counted in characters, not bytes.
bool isWord(const std::string& component) {
    const auto characters = unicode::characters(component);
    return characters.size() >= kShortestPathWord &&
           std::all_of(characters.begin(), characters.end(),
                       [](const std::string& c) { return unicode::isLetterCharacter(c); });
}

std::string signInText(const Url& target) {
    std::string text = siteLabel(target.host().value_or(""));
    const std::string path = target.decodedPath();
    std::size_t words = 0;
    // Splits at each slash: "/login/v2/device" gives an empty part, "login", "v2" and "device", of
    // which two count as words. `min` turns a missing slash into the end of the path. A trailing
    // slash leads to one more empty part, which `isWord` rejects.
    for (std::size_t begin = 0; begin <= path.size() && words < kPathWords;) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        const std::string component = path.substr(begin, end - begin);
        if (isWord(component)) {
            text += " " + component;
            ++words;
        }
        begin = end + 1;
    }
    return unicode::trimWhitespaceAndNewlines(text);
}

// Leaves are added from left to right. The positions stored on an inner node are not read; its
// children supply them.
void collectLeaves(const std::vector<HierarchicalClusterer::ClusterNode>& nodes,
                   std::vector<std::vector<std::size_t>>& into) {
    for (const auto& node : nodes) {
        if (node.isLeaf()) {
            into.push_back(node.indices);
        } else {
            collectLeaves(node.children, into);
        }
    }
}

}  // namespace

std::string siteLabel(std::string_view host) {
    const std::string domain = SiteIdentity::registrableDomain(host);
    std::size_t begin = 0;
    while (begin < domain.size() && domain[begin] == '.') ++begin;
    // A domain that is empty or all dots has no label, so the host comes back as it was given,
    // without lowercasing.
    if (begin == domain.size()) return std::string(host);
    // Without a further dot `find` gives `npos`, and the length is then large enough for `substr`
    // to take the rest.
    return domain.substr(begin, domain.find('.', begin) - begin);
}

std::string pageText(const PageRef& ref) {
    if (const auto target = import_organizer::ssoRedirectTarget(ref.page.url)) {
        std::string text = signInText(*target);
        // A sign-in text of two characters or fewer says too little, so the page falls through to
        // its title and description.
        if (unicode::characterCount(text) > 2) return text;
    }
    // The outer trim removes the joining space when the title or the description is blank, so that
    // space does not count towards the length tested next.
    const std::string described =
        unicode::trimWhitespaceAndNewlines(unicode::trimWhitespaceAndNewlines(ref.page.title) + " " +
                                           unicode::trimWhitespaceAndNewlines(ref.page.description.value_or("")));
    if (unicode::characterCount(described) > 2) return described;
    return siteLabel(ref.domain);
}

std::vector<float> normalize(std::vector<float> vector) {
    float sum = 0.0f;
    for (const float component : vector) sum += component * component;
    // A zero vector has no direction, and dividing by its length would fill it with NaN. Otherwise
    // (3, 4) has the sum 25 and the length 5, and becomes (0.6, 0.8).
    if (sum == 0.0f) return vector;
    const float length = std::sqrt(sum);
    for (float& component : vector) component /= length;
    return vector;
}

std::vector<PlanSiteNode> groupByDomain(const std::vector<PageRef>& refs) {
    std::vector<PlanSiteNode> nodes;
    std::map<std::string, std::size_t, std::less<>> positionOf;
    for (const auto& ref : refs) {
        // `nodes.size()` is read before the push, so a newly added domain maps to the position its
        // node is about to take. Domains a, b, a give two nodes, the first with two pages.
        // Positions stay valid when the vector grows, unlike pointers.
        const auto [it, added] = positionOf.emplace(ref.domain, nodes.size());
        if (added) nodes.push_back(PlanSiteNode{ref.domain, {}, std::nullopt});
        nodes[it->second].pages.push_back(ref.page);
    }
    return nodes;
}

std::vector<std::size_t> leafIndices(const std::vector<HierarchicalClusterer::ClusterNode>& nodes) {
    std::vector<std::size_t> indices;
    for (const auto& leaf : leafGroups(nodes)) indices.insert(indices.end(), leaf.begin(), leaf.end());
    return indices;
}

std::vector<std::vector<std::size_t>> leafGroups(const std::vector<HierarchicalClusterer::ClusterNode>& nodes) {
    std::vector<std::vector<std::size_t>> groups;
    collectLeaves(nodes, groups);
    return groups;
}

}  // namespace ombrel::ImportPageRefs
