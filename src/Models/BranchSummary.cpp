#include "Models/Branch.h"
#include "Platform/Log.h"
#include "Platform/UnicodeText.h"

namespace ombrel {

void Branch::rebuildSummary() {
    std::vector<std::string> parts;
    for (const auto& node : siteNodes) {
        if (!node.isLive() || node.subtopicId) continue;
        if (!node.contentSummary.empty()) parts.push_back(node.contentSummary);
    }
    for (const auto& sub : subtopics) {
        if (!sub.isActive() || sub.parentId) continue;
        if (!sub.contentSummary.empty())
            parts.push_back("[" + sub.name + "]: " + sub.contentSummary);
        else if (!sub.name.empty())
            parts.push_back("[" + sub.name + "]");
    }
    std::string joined;
    for (const auto& part : parts) {
        if (!joined.empty()) joined += " | ";
        joined += part;
    }
    contentSummary = unicode::prefixCharacters(joined, 2000);
    summaryLastUpdated = Date::now();
    platform::logLine("🔍 [RebuildBranch] '" + name + "' -> " + std::to_string(parts.size()) + " parts, " +
                      std::to_string(unicode::characterCount(contentSummary)) + " chars");
}

}  // namespace ombrel
