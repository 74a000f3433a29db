/*
 * Builds a topic's summary from those of its site nodes and subtopics. `summaryText` and
 * `rebuildSummary` go through the same two helpers, so the text computed on demand and the text
 * stored follow the same rules; only the latter changes the topic.
 */
#include "Models/Branch.h"
#include "Platform/Log.h"
#include "Platform/UnicodeText.h"

#include <algorithm>

namespace ombrel {

namespace {

/// The summaries of the live site nodes and live subtopics directly under `parent` (the
/// topic itself when absent).
std::vector<std::string> summaryParts(const Branch& branch, const std::optional<Uuid>& parent = std::nullopt) {
    const auto& siteNodes = branch.siteNodes;
    const auto& subtopics = branch.subtopics;
    std::vector<std::string> parts;
    for (const auto& node : siteNodes) {
        // Both sides are optionals: without a parent, only nodes that have no `subtopicId` are
        // equal to it and pass.
        if (!node.isLive() || node.subtopicId != parent) continue;
        if (!node.contentSummary.empty()) parts.push_back(node.contentSummary);
    }
    for (const auto& sub : subtopics) {
        if (!sub.isActive() || sub.parentId != parent) continue;
        // A subtopic "Recipes" summarised as "soups" gives "[Recipes]: soups", without a summary
        // just "[Recipes]", and with neither name nor summary nothing.
        if (!sub.contentSummary.empty())
            parts.push_back("[" + sub.name + "]: " + sub.contentSummary);
        else if (!sub.name.empty())
            parts.push_back("[" + sub.name + "]");
    }
    return parts;
}

std::string joinedSummary(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (!joined.empty()) joined += " | ";
        joined += part;
    }
    // The limit applies to the joined text, separators included, so the last part kept may be cut
    // short.
    return unicode::prefixCharacters(joined, 2000);
}

}  // namespace

std::string Branch::summaryText() const { return joinedSummary(summaryParts(*this)); }

void Branch::rebuildSummary() {
    const auto parts = summaryParts(*this);
    contentSummary = joinedSummary(parts);
    summaryLastUpdated = Date::now();
    platform::logDetailLine("🔍 [RebuildBranch] '" + name + "' -> " + std::to_string(parts.size()) + " parts, " +
                      std::to_string(unicode::characterCount(contentSummary)) + " chars");
}

}  // namespace ombrel
