#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Task.h"
#include "Services/Embeddings/EmbeddingService.h"
#include "Models/SuggestedSite.h"
#include "ViewModels/Shared/SemanticTopicMatch.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

class GraphContents;

/// The open map's topics related to the text typed in the search window: ranked by
/// meaning with the sentence model when it is installed, else by the words they hold.
/// A typed web address is matched by its host's words and its page's title. Main thread only.
class SemanticMatcher {
public:
    /// `graph` answers the map's graph (none when it could not be loaded).
    explicit SemanticMatcher(std::function<GraphContents*()> graph);
    SemanticMatcher(const SemanticMatcher&) = delete;
    SemanticMatcher& operator=(const SemanticMatcher&) = delete;

    /// The open map's topics related to typed text, best first, at most `limit`. A
    /// complete web address is matched with its page's title too, fetched once the
    /// address stayed the newest for `kTypedAddressFetchDelay`.
    platform::Task<std::vector<search::SemanticMatch>> findSemanticMatches(std::string query, int limit);
    static constexpr double kTypedAddressFetchDelay = 0.5;
    /// The live topics of map `mapId` (of every map the graph lists with none) related to
    /// the query, ranked as the search window ranks them, best first, at most `limit`.
    /// Nothing is fetched: an agent's query that reads as a web address is matched by
    /// its host's words.
    platform::Task<std::vector<search::SemanticMatch>> findTopicMatches(std::string query,
                                                                        std::optional<std::int64_t> mapId, int limit);

private:
    /// The candidates ranked by meaning (the sentence model), else by their words.
    static platform::Task<std::vector<search::SemanticMatch>> rank(
        std::string query, std::optional<semantic_match::FetchedPage> page,
        std::vector<EmbeddingService::TopicText> topics, int limit);

    std::function<GraphContents*()> graph_;
    /// Typed-address lookups started; a lookup fetches only while it is the newest.
    std::uint64_t typedAddressLookups_ = 0;
    /// Checked by the lookups after each wait: the matcher may be gone.
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
