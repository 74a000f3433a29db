// Topics of the open map related to the text typed in the search window.

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "ViewModels/SemanticTopicMatch.h"

namespace ombrel {

using platform::logLine;

platform::Task<std::vector<search::SemanticMatch>> BrowserViewModel::findSemanticMatches(std::string query,
                                                                                          int limit) {
    std::vector<search::SemanticMatch> found;
    if (!mindmap_ || limit <= 0) co_return found;
    std::vector<Branch> candidates;
    for (const auto& topic : mindmap_->branches())
        if (topic.isLive() && topic.mapId == mindmap_->currentMapId.get()) candidates.push_back(topic);
    // A typed web address is matched by the words of its host; nothing is fetched from
    // it while the user types.
    const std::string text = semantic_match::matchText(query);
    for (const auto& match : semantic_match::wordMatches(text, candidates, static_cast<std::size_t>(limit))) {
        const auto topic = std::find_if(candidates.begin(), candidates.end(),
                                        [&](const Branch& b) { return b.id == match.branchId; });
        if (topic != candidates.end()) found.push_back({match.branchId, topic->name, match.reason});
    }
    if (!found.empty()) logLine("🔍 Semantic match: Found " + std::to_string(found.size()) + " matches");
    co_return found;
}

}  // namespace ombrel
