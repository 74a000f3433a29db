#pragma once

#include "Platform/Date.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Database/PageEmbeddingCache.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ombrel::db {

class DatabaseManager;
class Statement;

/// One page found by a search: enough to list it and to open it.
struct SearchResult {
    Uuid pageId;
    Url url;
    std::string title;
    std::optional<std::string> description;
    std::optional<Date> lastVisitedAt;
    Uuid siteNodeId;
    Uuid branchId;
    std::string branchName;
    std::string branchColorHex;
    /// The page, its site node, its topic or the topic's map carries a deletion date.
    bool isDeleted = false;
    /// Full text: bm25 (smaller is better). Semantic: cosine similarity. Hybrid: the
    /// combined score (larger is better).
    double score = 0.0;
};

/// Finds pages by their words (FTS5 over title and description), by their meaning
/// (cosine similarity against the page-vector cache) or by both. Reads only.
///
/// Searches run synchronously on the caller's thread; the semantic path can be
/// cancelled through the token (it then throws `platform::CancelledError`).
class SearchRepository {
public:
    explicit SearchRepository(DatabaseManager& db, PageEmbeddingCache& cache = PageEmbeddingCache::shared())
        : db_(db), cache_(cache) {}

    /// Pages whose title or description has words beginning with every term of the
    /// query, best (smallest bm25) first. Every term is quoted for FTS5, so query
    /// syntax typed by a user or an agent is searched for as text.
    std::vector<SearchResult> searchFTS(std::string_view query, int limit, bool includeDeleted,
                                        std::optional<std::int64_t> mapId);

    /// Pages most similar to the query vector, best first.
    std::vector<SearchResult> searchSemantic(const std::vector<float>& queryEmbedding, int limit,
                                             bool includeDeleted, std::optional<std::int64_t> mapId,
                                             const platform::CancellationToken& cancel = {});

    /// Loads the page-vector cache ahead of the first semantic search; never throws.
    void warmEmbeddingCache(const platform::CancellationToken& cancel = {});

    /// Full-text and semantic results merged under one score, best first, at most `limit`.
    std::vector<SearchResult> searchHybrid(std::string_view query, const std::vector<float>& queryEmbedding, int limit,
                                           bool includeDeleted, std::optional<std::int64_t> mapId,
                                           const platform::CancellationToken& cancel = {});

    /// The FTS5 match expression for typed text: split at Unicode space separators and
    /// tabs, each piece quoted as an FTS5 string (inner quotes doubled) and made a
    /// prefix term, the terms joined by spaces (AND). Empty when there is no piece.
    static std::string fullTextExpression(std::string_view query);

private:
    std::vector<PageEmbeddingCache::AttributeRow> loadEmbeddingAttributes(const platform::CancellationToken& cancel);
    std::unordered_map<Uuid, std::vector<float>> loadEmbeddingVectors(const std::vector<Uuid>& pageIds,
                                                                      const platform::CancellationToken& cancel);
    std::unordered_map<Uuid, SearchResult> fetchSearchMetadata(const std::vector<Uuid>& pageIds);
    static std::optional<SearchResult> searchResultFromStatement(const Statement& st, std::optional<int> scoreIndex);

    DatabaseManager& db_;
    PageEmbeddingCache& cache_;
};

}  // namespace ombrel::db
