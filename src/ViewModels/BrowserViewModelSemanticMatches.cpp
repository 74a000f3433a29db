// Topics of the open map related to the text typed in the search window.

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "Services/Embeddings/EmbeddingService.h"
#include "ViewModels/SemanticTopicMatch.h"

#include <algorithm>

namespace ombrel {

using platform::logLine;

platform::Task<std::vector<search::SemanticMatch>> BrowserViewModel::findSemanticMatches(std::string query,
                                                                                          int limit) {
    std::vector<search::SemanticMatch> found;
    if (!mindmap_ || limit <= 0) co_return found;
    // The candidates, and the names given back, are the topics as they are now: only
    // their texts leave the main thread.
    std::vector<EmbeddingService::TopicText> topics;
    for (const auto& topic : mindmap_->branches())
        if (topic.isLive() && topic.mapId == mindmap_->currentMapId.get())
            topics.push_back(EmbeddingService::TopicText::of(topic));
    std::vector<semantic_match::TopicScore> matches;
    auto& embeddings = EmbeddingService::shared();
    if (embeddings.hasSentenceEmbedding()) {
        // Ranked by meaning on the topic worker, which runs the sentence model.
        std::function<std::vector<EmbeddingService::MatchResult>()> job = [&embeddings, query, topics, limit] {
            embeddings.updateAllBranchEmbeddings(topics);
            // A typed web address is matched by the specific words of its host; nothing
            // is fetched from it while the user types.
            const std::string text = semantic_match::matchText(
                query, [&](const std::string& term) { return embeddings.isSpecificTerm(term); });
            return embeddings.findMatches(text, topics, limit);
        };
        auto ranking = embeddings.runTopicJob(std::move(job));
        const auto ranked = co_await ranking;
        for (const auto& match : ranked) matches.push_back({match.branchId, match.score, match.reason});
    } else {
        // Without the sentence model: the topics that hold the query's words.
        matches = semantic_match::wordMatches(semantic_match::matchText(query), topics, static_cast<std::size_t>(limit));
    }
    for (const auto& match : matches) {
        const auto topic = std::find_if(topics.begin(), topics.end(), [&](const EmbeddingService::TopicText& t) {
            return t.branchId == match.branchId;
        });
        if (topic != topics.end()) found.push_back({match.branchId, topic->name, match.reason});
    }
    if (!found.empty()) logLine("🔍 Semantic match: Found " + std::to_string(found.size()) + " matches");
    co_return found;
}

}  // namespace ombrel
