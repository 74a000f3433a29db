#pragma once

#include "Database/PageRepository.h"
#include "Platform/SerialWorker.h"
#include "Platform/Task.h"
#include "Platform/Uuid.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ombrel {

class MiniLMEmbeddingService;
class PageEmbeddingCache;
struct Page;
struct SiteNode;
namespace db {
class DatabaseManager;
}

/// Page vectors: every page gets the sentence embedder's vector of a short text about
/// it, stored in the pages table (`embedding`, version 1) and mirrored in the
/// page-vector cache; the in-map search ranks pages by words and meaning with them.
/// Without the embedder's model nothing is embedded and page search is by words only.
///
/// Threads: the synchronous operations (`storePageEmbedding`, `backfillPageEmbeddings`,
/// `findPageMatches`) run on their caller's thread and must not be called on the main
/// thread (each runs the model and reads or writes the database). The main thread uses
/// the queued forms, which run on the service's worker ("page-embed").
class EmbeddingService {
public:
    struct PageMatchResult {
        Uuid pageId;
        Uuid siteNodeId;
        Uuid branchId;
        double score = 0.0;
        bool isDeleted = false;
    };

    static constexpr std::size_t kMaxEmbeddedCharacters = 300;
    static constexpr std::size_t kSummaryCharacters = 100;
    static constexpr int kStartupBatchSize = 100;
    static constexpr int kMaxBackfillBatches = 200;
    static constexpr int kCatchUpBatchSize = 20;

    EmbeddingService(MiniLMEmbeddingService& embedder, db::DatabaseManager& database, PageEmbeddingCache& cache);
    ~EmbeddingService();
    EmbeddingService(const EmbeddingService&) = delete;
    EmbeddingService& operator=(const EmbeddingService&) = delete;

    /// The program's, over the shared embedder, database and cache.
    static EmbeddingService& shared();

    /// The text embedded for one page: its title, description, summary, the site
    /// node's topic and the first 100 characters of the site node's summary, each when
    /// not empty, joined by spaces and cut to 300 characters.
    static std::string pageEmbeddingText(const Page& page, const SiteNode& siteNode);
    /// The back-fill's text: the title, or "title: description"; cut to 300 characters.
    static std::string backfillText(const db::PageEmbeddingTask& task);
    /// Blank for the vector rules: nothing left after trimming spaces and tabs.
    static bool isBlankText(std::string_view text);

    /// Embeds `text` and stores it as the page's vector. Returns false when nothing was
    /// stored: no model, blank text, a failed run, no row for the page yet (the vector
    /// is then kept and stored by `storeWaitingEmbeddings`), or a database failure (logged).
    bool storePageEmbedding(const Uuid& pageId, const std::string& text, std::string_view titleForLog);
    /// Stores the vectors kept for pages that had no row yet; keeps those still without one.
    void storeWaitingEmbeddings();
    std::size_t waitingCount() const;

    /// Embeds pages that have no vector yet, `batchSize` at a time, at most 200 batches,
    /// stopping at a batch that made no progress or was not full. Pages with a blank
    /// text get version -1. Returns the number of vectors stored.
    int backfillPageEmbeddings(int batchSize);

    /// Pages for a typed query: the hybrid (words and meaning) search for twice `limit`,
    /// re-ranked by the query's words in titles (+0.15) and addresses (+0.05), best
    /// first, at most `limit`. Empty when the embedder is unavailable (logged), the
    /// query gives no vector, the search fails (logged) or is cancelled.
    std::vector<PageMatchResult> findPageMatches(std::string_view query, int limit, bool includeDeleted,
                                                 std::optional<std::int64_t> mapId,
                                                 const platform::CancellationToken& cancel = {});

    // Main thread: the same work on the worker.
    /// Queues `storePageEmbedding` for the page.
    void queuePageEmbedding(const Page& page, const SiteNode& siteNode);
    /// After a save of the map: stores the vectors waiting for their rows and embeds
    /// the pages still without one (`kCatchUpBatchSize` at a time), when the model is
    /// loaded and no such pass is queued already.
    void queueAfterMapSave();
    /// Loads the embedder, back-fills with the start-up batch size and warms the cache.
    void queueStartupBackfill();
    /// Runs `job` on the worker after everything queued (tests).
    void waitUntilIdle();

private:
    MiniLMEmbeddingService& embedder_;
    db::DatabaseManager& database_;
    PageEmbeddingCache& cache_;
    mutable std::mutex waitingMutex_;
    std::unordered_map<Uuid, std::vector<float>> waiting_;
    std::atomic<bool> catchUpQueued_ = false;
    std::unique_ptr<platform::SerialWorker> worker_;
};

}  // namespace ombrel
