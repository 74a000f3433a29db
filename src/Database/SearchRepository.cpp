/*
 * Answers page searches by words, by vector similarity, or by both merged under one score. The
 * full-text path runs one FTS5 query and decodes its rows straight into results. The semantic path
 * hands the vector cache two loaders, gets back page ids with scores, and only then reads the
 * display columns of those pages. The hybrid search calls both paths and joins their lists by page
 * id. Results of both paths pass through one row decoder, which reads columns by position and so
 * depends on the order of the shared column list.
 */
#include "Database/SearchRepository.h"

#include "Database/DatabaseError.h"
#include "Database/DatabaseManager.h"
#include "Database/Statement.h"
#include "Platform/Log.h"
#include "Platform/UnicodeText.h"


#include <algorithm>
#include <climits>
#include <cmath>

namespace ombrel::db {

namespace {

// Ids bound per IN list. SQLite caps the parameters of one statement, so 1200 ids go out as three
// statements of 500, 500 and 200.
constexpr std::size_t kIdBatch = 500;
// The loaders look at the cancellation token whenever the number of entries kept so far is a
// multiple of these. Zero is one too, so a check comes before the first row is decoded.
constexpr std::size_t kAttributeCheckEvery = 4096;
constexpr std::size_t kVectorCheckEvery = 1024;

// searchResultFromStatement reads these by index, from 0 for p.id to 11 for branch_deleted_at, so
// a column added in the middle shifts its reads. A query's own extra column goes after them, at
// 12. COALESCE folds the topic's and the map's deletion dates into one column.
constexpr const char* kResultColumns =
    "p.id, p.url, p.title, p.description, p.last_visited_at, p.deleted_at, "
    "s.id AS site_node_id, s.deleted_at AS sitenode_deleted_at, "
    "b.id AS branch_id, b.name AS branch_name, b.color_hex, "
    "COALESCE(b.deleted_at, m.deleted_at) AS branch_deleted_at";

// Inner joins: a page whose site node, topic or map row is missing drops out of every query built
// with them.
constexpr const char* kJoins =
    "JOIN site_nodes s ON p.site_node_id = s.id "
    "JOIN branches b ON s.branch_id = b.id "
    "JOIN maps m ON b.map_id = m.id";

// Gives "?, ?, ?" for 3 and an empty text for 0. The batch loops run only while ids remain, so
// they ask for at least one.
std::string placeholders(std::size_t count) {
    std::string text;
    text.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ", ?";
    return text;
}

// The change counter handed to the cache with each request; -1 stands for a closed database, which
// is not asked for its count.
std::int64_t changeCount(DatabaseManager& db) { return db.isOpen() ? db.totalChanges() : -1; }

}  // namespace

std::string SearchRepository::fullTextExpression(std::string_view query) {
    const auto pieces = unicode::splitAtSpaceSeparators(query);

    std::string expression;
    for (const auto piece : pieces) {
        if (!expression.empty()) expression += ' ';
        expression += '"';
        // An inner quote is doubled so that it cannot end the FTS5 string: typed say"hi there
        // becomes "say""hi"* "there"*.
        for (char ch : piece) {
            if (ch == '"') expression += '"';
            expression += ch;
        }
        // The star has to stand outside the closing quote to mean a prefix; inside, FTS5 would
        // take it as part of the text.
        expression += "\"*";
    }
    return expression;
}

// Gives no result when a required column is missing or unreadable, so one bad row is left out
// instead of ending the search. Without a scoreIndex the score is 0 and the caller fills it in.
std::optional<SearchResult> SearchRepository::searchResultFromStatement(const Statement& st,
                                                                         std::optional<int> scoreIndex) {
    SearchResult result;
    auto pageId = st.uuid(0);
    if (!pageId) return std::nullopt;
    auto url = st.url(1);
    if (!url) return std::nullopt;
    auto title = st.string(2);
    if (!title) return std::nullopt;
    auto siteNodeId = st.uuid(6);
    if (!siteNodeId) return std::nullopt;
    auto branchId = st.uuid(8);
    if (!branchId) return std::nullopt;
    auto branchName = st.string(9);
    if (!branchName) return std::nullopt;
    auto color = st.string(10);
    if (!color) return std::nullopt;

    result.pageId = *pageId;
    result.url = std::move(*url);
    result.title = std::move(*title);
    result.description = st.string(3);
    result.lastVisitedAt = st.date(4);
    result.siteNodeId = *siteNodeId;
    result.branchId = *branchId;
    result.branchName = std::move(*branchName);
    result.branchColorHex = std::move(*color);
    result.isDeleted = st.date(5).has_value() || st.date(7).has_value() || st.date(11).has_value();
    result.score = scoreIndex ? st.real(*scoreIndex).value_or(0.0) : 0.0;
    return result;
}

std::vector<SearchResult> SearchRepository::searchFTS(std::string_view query, int limit, bool includeDeleted,
                                                      std::optional<std::int64_t> mapId) {
    // SQLite takes a negative LIMIT as no limit at all, so anything below 1 is turned away first.
    if (query.empty() || limit < 1) return {};
    const std::string expression = fullTextExpression(query);
    if (expression.empty()) return {};  // only separators: nothing to match

    std::string sql = std::string("SELECT ") + kResultColumns +
                      ", bm25(pages_fts) AS score FROM pages_fts JOIN pages p ON pages_fts.rowid = p.rowid " + kJoins +
                      " WHERE pages_fts MATCH ?";
    if (!includeDeleted)
        sql += " AND p.deleted_at IS NULL AND s.deleted_at IS NULL AND b.deleted_at IS NULL AND m.deleted_at IS NULL";
    if (mapId) sql += " AND b.map_id = ?";
    sql += " ORDER BY score ASC LIMIT ?";

    auto st = db_.prepare(sql);
    // Values are bound in the order of the question marks: expression, map id if given, limit. A
    // condition added to the SQL needs its value bound at the matching place.
    st.bind(expression);
    if (mapId) st.bind(static_cast<long long>(*mapId));
    st.bind(static_cast<long long>(limit));

    std::vector<SearchResult> results;
    while (st.step().isRow())
        if (auto result = searchResultFromStatement(st, 12)) results.push_back(std::move(*result));
    return results;
}

// Deleted pages are loaded too, with the deletion state as a flag instead of a filter, so the same
// cached rows can serve searches with and without them.
std::vector<PageEmbeddingCache::AttributeRow> SearchRepository::loadEmbeddingAttributes(
    const platform::CancellationToken& cancel) {
    auto st = db_.prepare(std::string("SELECT p.id, b.map_id, (p.deleted_at IS NOT NULL OR s.deleted_at IS NOT NULL "
                                      "OR b.deleted_at IS NOT NULL OR m.deleted_at IS NOT NULL) FROM pages p ") +
                          kJoins + " WHERE p.embedding IS NOT NULL");
    std::vector<PageEmbeddingCache::AttributeRow> rows;
    while (st.step().isRow()) {
        if (rows.size() % kAttributeCheckEvery == 0) cancel.throwIfCancelled();
        const auto pageId = st.uuid(0);
        const auto mapId = st.int64(1);
        if (!pageId || !mapId) continue;
        rows.push_back({*pageId, *mapId, st.int64(2).value_or(0) != 0});
    }
    return rows;
}

// The map may hold fewer entries than ids asked for: those without a row, or with a missing,
// unreadable or empty vector, are left out.
std::unordered_map<Uuid, std::vector<float>> SearchRepository::loadEmbeddingVectors(
    const std::vector<Uuid>& pageIds, const platform::CancellationToken& cancel) {
    std::unordered_map<Uuid, std::vector<float>> vectors;
    vectors.reserve(pageIds.size());
    for (std::size_t begin = 0; begin < pageIds.size(); begin += kIdBatch) {
        const std::size_t end = std::min(pageIds.size(), begin + kIdBatch);
        auto st = db_.prepare("SELECT id, embedding FROM pages WHERE id IN (" + placeholders(end - begin) + ")");
        for (std::size_t i = begin; i < end; ++i) st.bind(pageIds[i]);
        while (st.step().isRow()) {
            if (vectors.size() % kVectorCheckEvery == 0) cancel.throwIfCancelled();
            const auto id = st.uuid(0);
            auto vector = st.floats(1);
            if (!id || !vector || vector->empty()) continue;
            vectors[*id] = std::move(*vector);
        }
    }
    return vectors;
}

// IN does not promise rows in the order of the ids, so results are keyed by page and the caller
// restores its own ranking.
std::unordered_map<Uuid, SearchResult> SearchRepository::fetchSearchMetadata(const std::vector<Uuid>& pageIds) {
    std::unordered_map<Uuid, SearchResult> results;
    results.reserve(pageIds.size());
    for (std::size_t begin = 0; begin < pageIds.size(); begin += kIdBatch) {
        const std::size_t end = std::min(pageIds.size(), begin + kIdBatch);
        auto st = db_.prepare(std::string("SELECT ") + kResultColumns + " FROM pages p " + kJoins + " WHERE p.id IN (" +
                              placeholders(end - begin) + ")");
        for (std::size_t i = begin; i < end; ++i) st.bind(pageIds[i]);
        while (st.step().isRow())
            if (auto result = searchResultFromStatement(st, std::nullopt)) results[result->pageId] = std::move(*result);
    }
    return results;
}

std::vector<SearchResult> SearchRepository::searchSemantic(const std::vector<float>& queryEmbedding, int limit,
                                                           bool includeDeleted, std::optional<std::int64_t> mapId,
                                                           const platform::CancellationToken& cancel) {
    // Taken before anything is loaded, so a write during the load leaves this count behind the
    // database's, not ahead of it.
    const std::int64_t changes = changeCount(db_);
    const auto hits = cache_.topMatches(
        queryEmbedding, limit, includeDeleted, mapId, changes, [&] { return loadEmbeddingAttributes(cancel); },
        [&](const std::vector<Uuid>& ids) { return loadEmbeddingVectors(ids, cancel); }, cancel);
    if (hits.empty()) return {};

    std::vector<Uuid> ids;
    ids.reserve(hits.size());
    for (const auto& hit : hits) ids.push_back(hit.pageId);
    auto metadata = fetchSearchMetadata(ids);

    std::vector<SearchResult> results;
    results.reserve(hits.size());
    // Walking the hits and not the map keeps the cache's ranking. A hit whose metadata was not
    // found is skipped, so fewer than limit results can come back.
    for (const auto& hit : hits) {
        const auto it = metadata.find(hit.pageId);
        if (it == metadata.end()) continue;
        SearchResult result = it->second;
        result.score = static_cast<double>(hit.score);
        results.push_back(std::move(result));
    }
    return results;
}

void SearchRepository::warmEmbeddingCache(const platform::CancellationToken& cancel) {
    if (!db_.isOpen()) return;
    const std::int64_t changes = changeCount(db_);
    try {
        // reconcileLocked needs the lock held by its caller, unlike topMatches. It stays held
        // through both database loads, so other users of the lock wait for them.
        std::lock_guard guard(cache_.lock());
        cache_.reconcileLocked(
            changes, [&] { return loadEmbeddingAttributes(cancel); },
            [&](const std::vector<Uuid>& ids) { return loadEmbeddingVectors(ids, cancel); }, cancel);
    } catch (const std::exception& e) {
        platform::logLine(std::string("⚠️ SearchRepository: embedding cache warm-up failed: ") + e.what());
    }
}

std::vector<SearchResult> SearchRepository::searchHybrid(std::string_view query,
                                                         const std::vector<float>& queryEmbedding, int limit,
                                                         bool includeDeleted, std::optional<std::int64_t> mapId,
                                                         const platform::CancellationToken& cancel) {
    if (limit < 1) return {};
    // Each path is asked for twice the limit, so a page just below the cut in both lists can still
    // win on its combined score. A limit of 10 asks for 20; above INT_MAX / 2 doubling would
    // overflow, so INT_MAX is used.
    const int wider = limit > INT_MAX / 2 ? INT_MAX : limit * 2;
    const auto fullText = searchFTS(query, wider, includeDeleted, mapId);
    const auto semantic = searchSemantic(queryEmbedding, wider, includeDeleted, mapId, cancel);

    // The scores are optional because a score of 0 differs from not being found by that path.
    struct Entry {
        SearchResult result;
        std::optional<double> ftsScore;
        std::optional<double> semanticScore;
    };
    std::vector<Entry> entries;
    // Index of each page in entries. Indexes survive the vector's growth but not the sort below,
    // after which the map is no longer read.
    std::unordered_map<Uuid, std::size_t> byPage;
    entries.reserve(fullText.size() + semantic.size());
    byPage.reserve(fullText.size() + semantic.size());
    for (const auto& result : fullText) {
        if (auto it = byPage.find(result.pageId); it != byPage.end()) {
            entries[it->second] = {result, result.score, std::nullopt};
        } else {
            byPage.emplace(result.pageId, entries.size());
            entries.push_back({result, result.score, std::nullopt});
        }
    }
    for (const auto& result : semantic) {
        if (auto it = byPage.find(result.pageId); it != byPage.end()) {
            // A page found by both paths keeps its full-text record and gains only the second
            // score.
            entries[it->second].semanticScore = result.score;
        } else {
            byPage.emplace(result.pageId, entries.size());
            entries.push_back({result, std::nullopt, result.score});
        }
    }

    for (auto& entry : entries) {
        // Smaller bm25 is better, hence the minus: -4 gives 0.5 + 0.4 = 0.9. A cosine of 0.8 adds
        // 0.4 and being in both lists 0.2, making 1.5; a deletion date lowers that to 1.05. Found
        // by its vector alone, the same page would score 0.4.
        double score = entry.ftsScore ? 0.5 - 0.1 * *entry.ftsScore : 0.0;
        if (entry.semanticScore) score += 0.5 * *entry.semanticScore;
        if (entry.ftsScore && entry.semanticScore) score += 0.2;
        if (entry.result.isDeleted) score *= 0.7;
        entry.result.score = score;
    }
    // NaN (from a corrupt vector) ranks last so that the ordering stays strict.
    const auto rank = [](double score) { return std::isnan(score) ? -HUGE_VAL : score; };
    // Stable, so equal scores keep their order of entry: full-text hits first, then pages found
    // only by the vector.
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        return rank(a.result.score) > rank(b.result.score);
    });
    if (entries.size() > static_cast<std::size_t>(limit)) entries.resize(static_cast<std::size_t>(limit));

    std::vector<SearchResult> results;
    results.reserve(entries.size());
    for (auto& entry : entries) results.push_back(std::move(entry.result));
    return results;
}

}  // namespace ombrel::db
