/*
 * Compares import plans by value and collects, counts or detects the pages below a topic or
 * subtopic. Equality descends from the plan through the vectors to the pages, so order matters at
 * each level. The page walks are templates because topics and subtopics share the member names
 * siteNodes and subtopics; the public overloads only pick the type.
 */
#include "Models/ImportPlan.h"

#include "Platform/UnicodeText.h"

namespace ombrel {

namespace {

// Canonical equality makes é as one code point match e followed by a combining accent, which a
// byte comparison would tell apart.
bool sameText(const std::string& a, const std::string& b) { return unicode::canonicallyEqual(a, b); }

bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    // Here both are present or both absent. Two absent texts are equal, but an absent one differs
    // from an empty one.
    return !a || sameText(*a, *b);
}

template <typename T>
void appendPages(const T& box, std::vector<PlanPage>& out) {
    for (const auto& node : box.siteNodes) out.insert(out.end(), node.pages.begin(), node.pages.end());
    // The subtopic call uses this same template, so the recursion goes as deep as the nesting and
    // ends at a box without subtopics.
    for (const auto& sub : box.subtopics) appendPages(sub, out);
}

template <typename T>
std::size_t countPages(const T& box) {
    std::size_t count = 0;
    // Adds up sizes without copying a page, so it is cheaper than taking the size of allPages.
    for (const auto& node : box.siteNodes) count += node.pages.size();
    for (const auto& sub : box.subtopics) count += countPages(sub);
    return count;
}

template <typename T>
bool anyPage(const T& box) {
    // Stops at the first page found; site nodes without pages do not count.
    for (const auto& node : box.siteNodes)
        if (!node.pages.empty()) return true;
    for (const auto& sub : box.subtopics)
        if (anyPage(sub)) return true;
    return false;
}

}  // namespace

bool PlanPage::operator==(const PlanPage& other) const {
    // The ids take part too: pages with the same address and texts differ when only one stands for
    // an existing record.
    return url == other.url && sameText(title, other.title) && sameText(description, other.description) &&
           existingPageId == other.existingPageId;
}

bool PlanSiteNode::operator==(const PlanSiteNode& other) const {
    return sameText(domain, other.domain) && pages == other.pages && sourceSiteNodeId == other.sourceSiteNodeId;
}

bool PlanSubtopic::operator==(const PlanSubtopic& other) const {
    return sameText(name, other.name) && subtopics == other.subtopics && siteNodes == other.siteNodes &&
           sourceSubtopicId == other.sourceSubtopicId;
}

bool PlanTopic::operator==(const PlanTopic& other) const {
    return sameText(name, other.name) && subtopics == other.subtopics && siteNodes == other.siteNodes &&
           isUnfiled == other.isUnfiled && sourceBranchId == other.sourceBranchId;
}

bool ImportPlan::operator==(const ImportPlan& other) const {
    return sameText(mapName, other.mapName) && topics == other.topics;
}

namespace import_plan {

std::vector<PlanPage> allPages(const PlanTopic& topic) {
    std::vector<PlanPage> out;
    appendPages(topic, out);
    return out;
}

std::vector<PlanPage> allPages(const PlanSubtopic& subtopic) {
    std::vector<PlanPage> out;
    appendPages(subtopic, out);
    return out;
}

std::size_t pageCount(const PlanTopic& topic) { return countPages(topic); }
std::size_t pageCount(const PlanSubtopic& subtopic) { return countPages(subtopic); }

bool holdsAnyPage(const PlanTopic& topic) { return anyPage(topic); }
bool holdsAnyPage(const PlanSubtopic& subtopic) { return anyPage(subtopic); }

}  // namespace import_plan

}  // namespace ombrel
