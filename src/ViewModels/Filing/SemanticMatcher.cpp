// Topics of the open map related to the text typed in the search window.

#include "ViewModels/Filing/SemanticMatcher.h"

#include "Models/GraphContents.h"
#include "Services/Embeddings/EmbeddingService.h"
#include "Services/URLMetadataService.h"
#include "ViewModels/Shared/SemanticTopicMatch.h"

#include <algorithm>

namespace ombrel {

SemanticMatcher::SemanticMatcher(std::function<GraphContents*()> graph) : graph_(std::move(graph)) {}

platform::Task<std::vector<search::SemanticMatch>> SemanticMatcher::findSemanticMatches(std::string query, int limit) {
    std::vector<search::SemanticMatch> found;
    auto* const graph = graph_();
    if (!graph || limit <= 0) co_return found;
    // The candidates, and the names given back, are the topics as they are before any
    // wait (topics made meanwhile are not considered): only their texts leave the main thread.
    std::vector<EmbeddingService::TopicText> topics;
    for (const auto& topic : graph->branches())
        if (topic.isLive() && topic.mapId == graph->currentMapId.get())
            topics.push_back(EmbeddingService::TopicText::of(topic));

    // A typed web address is matched by the words of its host and the title of its page.
    // The page is fetched only for a complete address the user stopped typing at: each
    // lookup waits a moment, and one overtaken by a newer lookup fetches nothing.
    std::optional<semantic_match::FetchedPage> page;
    const auto address = semantic_match::looksLikeWebAddress(query) ? semantic_match::addressOf(query) : std::nullopt;
    if (address && semantic_match::isCompleteWebAddress(*address)) {
        const auto alive = alive_.token();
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

    auto ranking = rank(std::move(query), std::move(page), std::move(topics), limit);
    found = co_await ranking;
    co_return found;
}

platform::Task<std::vector<search::SemanticMatch>> SemanticMatcher::findTopicMatches(std::string query,
                                                                                     std::optional<std::int64_t> mapId,
                                                                                     int limit) {
    std::vector<search::SemanticMatch> found;
    auto* const graph = graph_();
    if (!graph || limit <= 0) co_return found;
    const auto known = graph->liveMapIds();
    std::vector<EmbeddingService::TopicText> topics;
    for (const auto& topic : graph->branches())
        if (topic.isLive() && known.contains(topic.mapId) && (!mapId || topic.mapId == *mapId))
            topics.push_back(EmbeddingService::TopicText::of(topic));
    auto ranking = rank(std::move(query), std::nullopt, std::move(topics), limit);
    found = co_await ranking;
    co_return found;
}

platform::Task<std::vector<search::SemanticMatch>> SemanticMatcher::rank(
    std::string query, std::optional<semantic_match::FetchedPage> page,
    std::vector<EmbeddingService::TopicText> topics, int limit) {
    std::vector<search::SemanticMatch> found;
    if (topics.empty()) co_return found;
    std::vector<semantic_match::TopicScore> matches;
    auto& embeddings = EmbeddingService::shared();
    if (embeddings.hasSentenceEmbedding()) {
        // Ranked by meaning on the topic worker, which runs the sentence model; only the
        // host's specific words stand for the site.
        std::function<std::vector<EmbeddingService::MatchResult>()> job = [&embeddings, query, page, topics, limit] {
            embeddings.updateAllBranchEmbeddings(topics);
            const std::string text = semantic_match::matchText(
                query, page, [&](const std::string& term) { return embeddings.isSpecificTerm(term); });
            return embeddings.findMatches(text, topics, limit);
        };
        auto ranking = embeddings.runTopicJob(std::move(job));
        const auto ranked = co_await ranking;
        for (const auto& match : ranked) matches.push_back({match.branchId, match.score, match.reason});
    } else {
        // Without the sentence model: the topics that hold the query's words.
        matches = semantic_match::wordMatches(semantic_match::matchText(query, page), topics,
                                              static_cast<std::size_t>(limit));
    }
    for (const auto& match : matches) {
        const auto topic = std::find_if(topics.begin(), topics.end(), [&](const EmbeddingService::TopicText& t) {
            return t.branchId == match.branchId;
        });
        if (topic != topics.end()) found.push_back({match.branchId, topic->name, match.reason});
    }
    co_return found;
}

}  // namespace ombrel
