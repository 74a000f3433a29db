/*
 * Gives pages their vectors and ranks pages for a typed query by them. A short text built from the
 * page is embedded, the vector goes into the database first and into the page cache after that,
 * and a vector whose page has no row yet waits in waiting_ under waitingMutex_ until a pass after
 * a map save stores it. The queue functions belong to the main thread and hand copied data to one
 * serial worker. queueStartupBackfill is the step that loads the model; queuePageEmbedding and
 * queueAfterMapSave do nothing until it is available.
 */
#include "Services/Embeddings/EmbeddingService.h"

#include "Database/DatabaseManager.h"
#include "Database/PageRepository.h"
#include "Database/PageEmbeddingCache.h"
#include "Database/SearchRepository.h"
#include "Models/Page.h"
#include "Models/SiteNode.h"
#include "Platform/Config.h"
#include "Platform/Log.h"
#include "Platform/ThreadCheck.h"
#include "Platform/UnicodeText.h"
#include "Services/AI/AIText.h"
#include "Services/Embeddings/MiniLMEmbeddingService.h"
#include "Services/Embeddings/MiniLMModelFetcher.h"
#include "Platform/Scheduler.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace ombrel {

namespace {

// A page is named in the default log by the start of its id; its title is page text.
std::string pageLabel(const Uuid& pageId) { return pageId.toString().substr(0, 8); }

std::string embeddingLogLine(const char* format, auto... arguments) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, arguments...);
    return buffer;
}

}  // namespace

EmbeddingService::EmbeddingService(MiniLMEmbeddingService& embedder, db::DatabaseManager& database,
                                   PageEmbeddingCache& cache, std::filesystem::path topicCacheFile)
    : embedder_(embedder), database_(database), cache_(cache), topicCacheFile_(std::move(topicCacheFile)) {}

// Queued jobs hold a plain this. Members are destroyed in reverse order of declaration, so
// topicWorker_ and worker_ go before the maps and mutexes their jobs use; a worker declared above
// that state would outlive it.
EmbeddingService::~EmbeddingService() = default;

EmbeddingService& EmbeddingService::shared() {
    static EmbeddingService service(MiniLMEmbeddingService::shared(), db::DatabaseManager::shared(),
                                    PageEmbeddingCache::shared(), Config::applicationSupport() / kTopicCacheFileName);
    return service;
}

bool EmbeddingService::isBlankText(std::string_view text) { return unicode::trimSpaceSeparators(text).empty(); }

std::string EmbeddingService::pageEmbeddingText(const Page& page, const SiteNode& siteNode) {
    std::vector<std::string> parts;
    auto add = [&](const std::string& part) {
        if (!part.empty()) parts.push_back(part);
    };
    add(page.title);
    if (page.description) add(*page.description);
    if (page.tldrSummary) add(*page.tldrSummary);
    add(siteNode.topic);
    // The order of the parts decides what the last cut drops. With a title of 40 characters, a
    // description of 200 and a tldrSummary of 100, the first two take 242 with their spaces, so 58
    // characters of the tldrSummary remain and the topic and contentSummary fall away.
    add(unicode::prefixCharacters(siteNode.contentSummary, kSummaryCharacters));
    std::string joined;
    for (const auto& part : parts) joined += (joined.empty() ? "" : " ") + part;
    return unicode::prefixCharacters(joined, kMaxEmbeddedCharacters);
}

std::string EmbeddingService::backfillText(const PageEmbeddingTask& task) {
    std::string text = task.title;
    if (task.description && !task.description->empty()) text += ": " + *task.description;
    return unicode::prefixCharacters(text, kMaxEmbeddedCharacters);
}

bool EmbeddingService::storePageEmbedding(const Uuid& pageId, const std::string& text, std::string_view titleForLog) {
    if (!embedder_.isAvailable() || !database_.isOpen()) return false;
    if (isBlankText(text)) return false;
    auto vector = embedder_.embed(text);
    if (!vector) {
        platform::logLine("⚠️ EmbeddingService: Failed to generate embedding for page " + pageLabel(pageId));
        return false;
    }
    bool stored = false;
    // A throw and a false result are treated differently: after a throw the vector is dropped,
    // after false it is kept for a page whose row is still to come.
    try {
        stored = db::PageRepository(database_).storeEmbedding(pageId, *vector);
    } catch (const std::exception& error) {
        platform::logLine(std::string("⚠️ EmbeddingService: Failed to store page/embedding: ") + error.what());
        return false;
    }
    if (!stored) {
        // The map's store has not written the page's row yet: keep the vector for the
        // next save.
        std::lock_guard lock(waitingMutex_);
        // Assignment replaces a vector already waiting for the page, so the one queued last wins.
        waiting_[pageId] = std::move(*vector);
        return false;
    }
    // The statement is done and holds no database lock: a search holding the cache's
    // lock while it reads the database cannot wait on us while we wait on it.
    cache_.noteEmbeddingUpserted(pageId, *vector);
    platform::logLine("📊 EmbeddingService: Stored embedding for page " + pageLabel(pageId));
    platform::logDetailLine("📊 EmbeddingService: Stored embedding for page '" +
                            unicode::prefixCharacters(titleForLog, 30) + "'");
    return true;
}

void EmbeddingService::storeWaitingEmbeddings() {
    std::unordered_map<Uuid, std::vector<float>> waiting;
    {
        std::lock_guard lock(waitingMutex_);
        // Swapping the map out lets the database writes below run without the lock, so new vectors
        // can be queued meanwhile. waitingCount does not see the ones taken out during the pass.
        waiting.swap(waiting_);
    }
    if (waiting.empty() || !database_.isOpen()) return;
    std::unordered_map<Uuid, std::vector<float>> stillWaiting;
    for (auto& [pageId, vector] : waiting) {
        bool stored = false;
        try {
            stored = db::PageRepository(database_).storeEmbedding(pageId, vector);
        } catch (const std::exception& error) {
            platform::logLine(std::string("⚠️ EmbeddingService: Failed to store page/embedding: ") + error.what());
            continue;
        }
        if (stored) {
            cache_.noteEmbeddingUpserted(pageId, vector);
            platform::logLine("📊 EmbeddingService: Stored embedding for page " + pageLabel(pageId));
        } else {
            stillWaiting.emplace(pageId, std::move(vector));
        }
    }
    std::lock_guard lock(waitingMutex_);
    // A newer vector queued meanwhile wins over the older one kept here.
    for (auto& [pageId, vector] : stillWaiting) waiting_.try_emplace(pageId, std::move(vector));
}

std::size_t EmbeddingService::waitingCount() const {
    std::lock_guard lock(waitingMutex_);
    return waiting_.size();
}

int EmbeddingService::backfillPageEmbeddings(int batchSize) {
    if (!embedder_.isAvailable() || !database_.isOpen() || batchSize < 1) return 0;
    int stored = 0;
    try {
        db::PageRepository pages(database_);
        for (int batch = 0; batch < kMaxBackfillBatches; ++batch) {
            // The query is asked afresh each round and relies on pages stored or marked in the
            // last round no longer being returned. With a batch size of 20 and 45 pages to do, the
            // rounds bring 20, 20 and 5, and the short one ends the loop.
            const auto tasks = pages.findPagesNeedingEmbedding(batchSize);
            if (tasks.empty()) break;
            bool progress = false;
            for (const auto& task : tasks) {
                const auto text = backfillText(task);
                // Only web pages get vectors: a local file's name and text stay out of the search's meaning.
                const auto address = Url::parse(task.url);
                if (isBlankText(text) || !address || !AIText::isAnalysablePage(*address)) {
                    // Marking takes the page out of later rounds, which is why it counts as
                    // progress though no vector was stored.
                    pages.markNothingToEmbed(task.pageId);
                    progress = true;
                    continue;
                }
                auto vector = embedder_.embed(text);
                if (!vector) continue;
                if (pages.storeEmbedding(task.pageId, *vector)) {
                    cache_.noteEmbeddingUpserted(task.pageId, *vector);
                    ++stored;
                    progress = true;
                }
            }
            // Without the progress test, a full batch of pages that cannot be embedded could be
            // fetched again in each of the 200 rounds.
            if (!progress || static_cast<int>(tasks.size()) < batchSize) break;
        }
    } catch (const std::exception& error) {
        platform::logLine(std::string("⚠️ EmbeddingService: Embedding backfill failed: ") + error.what());
        return stored;
    }
    if (stored > 0) platform::logLine(embeddingLogLine("📊 EmbeddingService: Backfilled %d page embeddings", stored));
    return stored;
}

std::vector<EmbeddingService::PageMatchResult> EmbeddingService::findPageMatches(
    std::string_view query, int limit, bool includeDeleted, std::optional<std::int64_t> mapId,
    const platform::CancellationToken& cancel) {
    if (!embedder_.isAvailable()) {
        platform::logLine("⚠️ EmbeddingService: MiniLM not available for search");
        return {};
    }
    auto queryVector = embedder_.embed(query);
    if (!queryVector) {
        platform::logLine("⚠️ EmbeddingService: Failed to embed query");
        return {};
    }
    if (!database_.isOpen()) {
        platform::logLine("⚠️ EmbeddingService: Database not open for search");
        return {};
    }
    if (limit < 1) return {};
    const auto start = std::chrono::steady_clock::now();
    std::vector<db::SearchResult> results;
    try {
        // Twice the limit is fetched so that the word bonuses below can lift a page from the
        // second half into the result: a limit of 20 asks for 40 candidates. A limit above
        // 1073741823 would overflow when doubled, so INT32_MAX is passed instead.
        results = db::SearchRepository(database_, cache_)
                      .searchHybrid(query, *queryVector, limit > INT32_MAX / 2 ? INT32_MAX : limit * 2, includeDeleted,
                                    mapId, cancel);
    } catch (const platform::CancelledError&) {
        // A cancelled search is no failure, so it ends without a log line.
        return {};
    } catch (const std::exception& error) {
        platform::logLine(std::string("⚠️ EmbeddingService: Search failed: ") + error.what());
        return {};
    }
    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    platform::logLine(embeddingLogLine("🔍 EmbeddingService: hybrid search (%d characters) → %d results in %.0fms",
                                       static_cast<int>(unicode::characterCount(query)),
                                       static_cast<int>(results.size()), milliseconds));

    const auto words = queryWords(query);
    std::vector<std::pair<PageMatchResult, double>> ranked;
    ranked.reserve(results.size());
    for (const auto& result : results) {
        double score = result.score;
        const std::string title = unicode::lowercased(result.title);
        const std::string address = unicode::lowercased(result.url.absoluteString());
        // The words come lower-cased from queryWords, so title and address are lower-cased too. A
        // result at 0.50 for "rust book" with both words in its title and "rust" in its address
        // ends at 0.50 + 0.15 + 0.15 + 0.05 = 0.85. A word typed twice counts twice.
        for (const auto& word : words) {
            if (unicode::characterCount(word) < 2) continue;
            if (title.find(word) != std::string::npos) score += 0.15;
            if (address.find(word) != std::string::npos) score += 0.05;
        }
        ranked.push_back({{result.pageId, result.siteNodeId, result.branchId, score, result.isDeleted}, score});
    }
    // A stable sort keeps the search's own order among equal scores.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    // limit is at least 1 here, so the cast cannot wrap a negative number into a huge one.
    if (ranked.size() > static_cast<std::size_t>(limit)) ranked.resize(static_cast<std::size_t>(limit));
    std::vector<PageMatchResult> matches;
    matches.reserve(ranked.size());
    for (auto& [match, score] : ranked) matches.push_back(match);
    return matches;
}

void EmbeddingService::queuePageEmbedding(const Page& page, const SiteNode& siteNode) {
    OMBREL_ASSERT_MAIN_THREAD();
    if (!embedder_.isAvailable() || !AIText::isAnalysablePage(page.url)) return;
    if (!worker_) worker_ = std::make_unique<platform::SerialWorker>("page-embed");
    // The text is built and the id and title are copied on the main thread, so the job does not
    // touch page or siteNode, which may have changed or gone by the time it runs.
    worker_->submit([this, pageId = page.id, text = pageEmbeddingText(page, siteNode), title = page.title] {
        storePageEmbedding(pageId, text, title);
    });
}

void EmbeddingService::queueAfterMapSave() {
    OMBREL_ASSERT_MAIN_THREAD();
    // The exchange must stay last: it sets the flag only when the other tests have passed and a
    // job will follow. Set earlier, an early return would leave it true and block later passes.
    if (!embedder_.isAvailable() || !worker_ || catchUpQueued_.exchange(true)) return;
    worker_->submit([this] {
        // Cleared before the work starts, so a save that arrives during this pass queues another
        // one and its new rows are not missed.
        catchUpQueued_ = false;
        // Waiting vectors go first, so the back-fill need not run the model again for those pages.
        storeWaitingEmbeddings();
        backfillPageEmbeddings(kCatchUpBatchSize);
    });
}

void EmbeddingService::queueStartupBackfill() {
    OMBREL_ASSERT_MAIN_THREAD();
    if (!worker_) worker_ = std::make_unique<platform::SerialWorker>("page-embed");
    worker_->submit([this] {
        const bool loaded = embedder_.loadIfNeeded();
        // The settings' model status follows (a window opened meanwhile offered the download).
        platform::Scheduler::main().post([] { MiniLMModelFetcher::shared().refresh(); });
        if (!loaded) return;
        const int count = backfillPageEmbeddings(kStartupBatchSize);
        if (count >= 1) platform::logLine(embeddingLogLine("📊 Backfilled %d page embeddings on startup", count));
        // Warming comes after the back-fill, when the new vectors are already in the database.
        db::SearchRepository(database_, cache_).warmEmbeddingCache();
    });
}

void EmbeddingService::waitUntilIdle() {
    if (worker_) worker_->waitUntilIdle();
}

}  // namespace ombrel
