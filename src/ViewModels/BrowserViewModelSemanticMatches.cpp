// Topics of the open map related to the text typed in the search window.

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "Services/URLMetadataService.h"
#include "ViewModels/SemanticTopicMatch.h"

namespace ombrel {

using platform::logLine;

platform::Task<std::vector<search::SemanticMatch>> BrowserViewModel::findSemanticMatches(std::string query,
                                                                                          int limit) {
    std::vector<search::SemanticMatch> found;
    if (!mindmap_ || limit <= 0) co_return found;
    // Taken before any wait: topics made meanwhile are not considered.
    std::vector<Branch> candidates;
    for (const auto& topic : mindmap_->branches())
        if (topic.isLive() && topic.mapId == mindmap_->currentMapId.get()) candidates.push_back(topic);

    // A typed web address is matched by the words of its host and the title of its page.
    // The page is fetched only for a complete address the user stopped typing at: each
    // lookup waits a moment, and one overtaken by a newer lookup fetches nothing.
    std::optional<semantic_match::FetchedPage> page;
    const auto address = semantic_match::looksLikeWebAddress(query) ? semantic_match::addressOf(query) : std::nullopt;
    if (address && semantic_match::isCompleteWebAddress(*address)) {
        const auto alive = namingAlive_.token();
        const auto lookup = ++typedAddressLookups_;
        auto pause = platform::sleepFor(kTypedAddressFetchDelay);
        co_await pause;
        if (alive.expired()) co_return found;
        if (lookup == typedAddressLookups_) {
            auto fetching = URLMetadataService::shared().fetchMetadata(*address, URLMetadataService::Requester::user);
            const auto metadata = co_await fetching;
            if (alive.expired()) co_return found;
            if (metadata) page = semantic_match::FetchedPage{metadata->title};
        }
    }
    const std::string text = semantic_match::matchText(query, page);
    for (const auto& match : semantic_match::wordMatches(text, candidates, static_cast<std::size_t>(limit))) {
        const auto topic = std::find_if(candidates.begin(), candidates.end(),
                                        [&](const Branch& b) { return b.id == match.branchId; });
        if (topic != candidates.end()) found.push_back({match.branchId, topic->name, match.reason});
    }
    if (!found.empty()) logLine("🔍 Semantic match: Found " + std::to_string(found.size()) + " matches");
    co_return found;
}

}  // namespace ombrel
