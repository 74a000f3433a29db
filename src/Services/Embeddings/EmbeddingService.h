#pragma once

#include "Models/PageEmbeddingTask.h"
#include "Platform/SerialWorker.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ombrel {

class MiniLMEmbeddingService;
class PageEmbeddingCache;
struct Branch;
struct Page;
struct SiteNode;
namespace db {
class DatabaseManager;
}

/// Topic vectors and topic matching: which topics of a map a typed text is about. The
/// preferred ranking embeds the query and each topic's keywords, name and summary with
/// the sentence embedder and adds a bonus for the query's words found in them; the
/// other ranking compares the query with each topic's stored vector (its keywords, name
/// and site words, kept in "embeddings_cache.json" and recomputed when the topic is
/// refined). Both stand on the sentence embedder (`embed`); without its model neither
/// ranks anything and callers match by words alone.
///
/// Page vectors: every page gets the sentence embedder's vector of a short text about
/// it, stored in the pages table (`embedding`, version 1) and mirrored in the
/// page-vector cache; the in-map search ranks pages by words and meaning with them.
/// Without the embedder's model nothing is embedded and page search is by words only.
///
/// Threads: the synchronous operations (`storePageEmbedding`, `backfillPageEmbeddings`,
/// `findPageMatches`) run on their caller's thread and must not be called on the main
/// thread (each runs the model and reads or writes the database). The main thread uses
/// the queued forms, which run on the service's worker ("page-embed"). The topic
/// operations run on their caller's thread too (off the main thread: they run the model
/// and read and write the cache file); the main thread hands them to the topic worker
/// ("topic-match") with `runTopicJob` and `queueBranchEmbeddingUpdate`. The topic
/// vectors are guarded by their own lock, held only while they are read or changed.
class EmbeddingService {
public:
    /// What topic matching reads of a topic, copied on the main thread (a topic's pages
    /// stay behind).
    struct TopicText {
        Uuid branchId;
        std::string name;
        std::string semanticKeywords;
        std::string contentSummary;
        bool isDeleted = false;
        /// The addresses of the first three live site nodes (each its first page's,
        /// "about:blank" without one).
        std::vector<Url> siteUrls;

        static TopicText of(const Branch& branch);
    };

    /// A topic that matched: its final score and label ("Strong match", …).
    struct MatchResult {
        Uuid branchId;
        double score = 0.0;
        std::string reason;
    };

    /// A sentence embedding of lower-cased text, for the stored topic vectors and the
    /// generic-word test. The program's is the sentence embedder's own vector.
    using SentenceEmbedding = std::function<std::optional<std::vector<double>>(std::string_view)>;

    static constexpr double kMinimumThreshold = 0.35;
    static constexpr double kShortQueryThreshold = 0.25;
    static constexpr std::size_t kShortQueryWordLimit = 3;
    static constexpr double kEmbedderMinimumScore = 0.05;
    static constexpr std::size_t kStoredTopicTextCharacters = 200;
    static constexpr std::size_t kTopicSiteWords = 3;
    static constexpr const char* kTopicCacheFileName = "embeddings_cache.json";
    /// How many topic texts keep their vectors between queries (a text's vector never
    /// changes; the memory is dropped whole when full).
    static constexpr std::size_t kRememberedTopicTexts = 4096;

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

    /// `topicCacheFile` empty: topic vectors are kept in memory only.
    EmbeddingService(MiniLMEmbeddingService& embedder, db::DatabaseManager& database, PageEmbeddingCache& cache,
                     std::filesystem::path topicCacheFile = {});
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
    static std::string backfillText(const PageEmbeddingTask& task);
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
    /// text, and pages that are not web pages (`AIText::isAnalysablePage`), get version -1. Returns the number of vectors stored.
    int backfillPageEmbeddings(int batchSize);

    /// Pages for a typed query: the hybrid (words and meaning) search for twice `limit`,
    /// re-ranked by the query's words in titles (+0.15) and addresses (+0.05), best
    /// first, at most `limit`. Empty when the embedder is unavailable (logged), the
    /// query gives no vector, the search fails (logged) or is cancelled.
    std::vector<PageMatchResult> findPageMatches(std::string_view query, int limit, bool includeDeleted,
                                                 std::optional<std::int64_t> mapId,
                                                 const platform::CancellationToken& cancel = {});

    // Main thread: the same work on the worker.
    /// Queues `storePageEmbedding` for the page; only a web page (`AIText::isAnalysablePage`) gets a vector.
    void queuePageEmbedding(const Page& page, const SiteNode& siteNode);
    /// After a save of the map: stores the vectors waiting for their rows and embeds
    /// the pages still without one (`kCatchUpBatchSize` at a time), when the model is
    /// loaded and no such pass is queued already.
    void queueAfterMapSave();
    /// Loads the embedder, back-fills with the start-up batch size and warms the cache.
    void queueStartupBackfill();
    /// Runs `job` on the worker after everything queued (tests).
    void waitUntilIdle();

    // Topics.
    /// The label of a final score, by the number of words in the query.
    static std::string matchReason(std::string_view query, double score);
    /// Cosine of two vectors in double precision; 0 when their lengths differ, they are
    /// empty, or a norm is 0.
    static double cosineSimilarity(std::span<const double> a, std::span<const double> b);
    /// The text of a topic's stored vector: keywords, name and up to three site words,
    /// cut to 200 characters.
    static std::string storedTopicText(const TopicText& topic);
    /// The text the embedder ranks a topic by: keywords, name and summary, cut to 300 characters.
    static std::string rankedTopicText(const TopicText& topic);
    /// A query's words: lower-cased, split at spaces, empty pieces dropped.
    static std::vector<std::string> queryWords(std::string_view query);

    /// Whether a sentence embedding is at hand (the embedder's model is loaded).
    bool hasSentenceEmbedding() const;
    /// The sentence vector of the lower-cased text; nothing without an embedding or for
    /// blank text.
    std::optional<std::vector<double>> embed(std::string_view text);
    /// The topics the query is about, best first, at most `limit`: ranked by the
    /// embedder when it embeds the query, else by the stored topic vectors.
    std::vector<MatchResult> findMatches(std::string_view query, const std::vector<TopicText>& topics, int limit);
    std::vector<MatchResult> findMatchesWithEmbedder(std::string_view query, const std::vector<TopicText>& topics,
                                                     int limit);
    std::vector<MatchResult> findMatchesWithStoredVectors(std::string_view query,
                                                          const std::vector<TopicText>& topics, int limit);
    /// False when the term means nearly what a generic web word means ("admin", "shop", …).
    bool isSpecificTerm(std::string_view term);
    /// Recomputes the topic's stored vector and saves the cache file.
    void updateBranchEmbedding(const TopicText& topic);
    /// Computes the stored vectors of live topics that have none.
    void updateAllBranchEmbeddings(const std::vector<TopicText>& topics);
    void removeBranchEmbedding(const Uuid& branchId);
    std::optional<std::vector<double>> branchEmbedding(const Uuid& branchId);
    /// Writes the topic vectors to the cache file (a temporary file, then a rename).
    bool saveCache();
    /// Replaces the sentence embedding (tests: a stand-in with known vectors).
    void useSentenceEmbedding(SentenceEmbedding embedding);

    /// Main thread: runs `job` on the topic worker and resumes with its result.
    template <typename R>
    platform::Task<R> runTopicJob(std::function<R()> job) {
        auto run = topicWorker().run(std::move(job));
        auto result = co_await run;
        co_return result;
    }
    /// Main thread: `updateBranchEmbedding` on the topic worker.
    void queueBranchEmbeddingUpdate(TopicText topic);
    /// Waits for the topic worker's queued jobs (tests).
    void waitUntilTopicsIdle();

private:
    platform::SerialWorker& topicWorker();
    void loadTopicCacheLocked();
    bool saveCacheLocked();
    std::optional<std::vector<float>> rankedTopicVector(const std::string& text);
    const std::vector<std::pair<std::string, std::vector<double>>>& genericTermEmbeddings();

    MiniLMEmbeddingService& embedder_;
    db::DatabaseManager& database_;
    PageEmbeddingCache& cache_;
    mutable std::mutex waitingMutex_;
    std::unordered_map<Uuid, std::vector<float>> waiting_;
    std::atomic<bool> catchUpQueued_ = false;
    std::unique_ptr<platform::SerialWorker> worker_;

    const std::filesystem::path topicCacheFile_;
    std::mutex topicMutex_;
    bool topicCacheLoaded_ = false;
    std::unordered_map<Uuid, std::vector<double>> branchEmbeddings_;
    std::unordered_map<std::string, std::vector<float>> rankedTopicVectors_;
    std::optional<std::vector<std::pair<std::string, std::vector<double>>>> genericTermEmbeddings_;
    SentenceEmbedding sentenceEmbedding_;
    std::mutex topicWorkerMutex_;
    std::unique_ptr<platform::SerialWorker> topicWorker_;
};

}  // namespace ombrel
