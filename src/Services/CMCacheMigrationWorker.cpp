#include "Services/CMCacheMigrationWorker.h"

#include "Database/DatabaseManager.h"
#include "Database/Statement.h"
#include "Platform/Crypto.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/Scheduler.h"
#include "Services/CMPositionCacheService.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <unordered_map>

namespace ombrel {

namespace {

constexpr std::size_t kYieldEvery = 100;

std::string spanDateText(const Date& date) { return date.formatLocal("%x %H:%M"); }

/// How many records of one kind stood on the map at any date: read once, then each
/// count is two binary searches (one query per event made the pass quadratic in the
/// size of the map: minutes of full CPU at 100,000 pages).
class StandingCount {
public:
    /// `sql` answers (start, end) pairs: a record counts at `date` when start <= date
    /// and (end is NULL or end > date).
    StandingCount(db::DatabaseManager& db, const char* sql) {
        auto st = db.prepare(sql);
        while (st.step().isRow()) {
            const auto start = st.date(0);
            if (!start) continue;  // never counted
            const auto end = st.date(1);
            if (end && *end <= *start) continue;  // gone before it stood
            starts_.push_back(*start);
            if (end) ends_.push_back(*end);
        }
        std::sort(starts_.begin(), starts_.end());
        std::sort(ends_.begin(), ends_.end());
    }

    int at(const Date& date) const {
        const auto started = std::upper_bound(starts_.begin(), starts_.end(), date) - starts_.begin();
        const auto ended = std::upper_bound(ends_.begin(), ends_.end(), date) - ends_.begin();
        return static_cast<int>(started - ended);
    }

private:
    std::vector<Date> starts_;
    std::vector<Date> ends_;
};

// A site node or subtopic stands while both it and its topic do.
constexpr const char* kTopicSpans = "SELECT created_at, deleted_at FROM branches WHERE is_hidden = 0";
constexpr const char* kSiteNodeSpans =
    "SELECT CASE WHEN s.timestamp IS NULL OR b.created_at IS NULL THEN NULL"
    " WHEN s.timestamp > b.created_at THEN s.timestamp ELSE b.created_at END,"
    " CASE WHEN s.deleted_at IS NULL THEN b.deleted_at WHEN b.deleted_at IS NULL THEN s.deleted_at"
    " WHEN s.deleted_at < b.deleted_at THEN s.deleted_at ELSE b.deleted_at END"
    " FROM site_nodes s JOIN branches b ON s.branch_id = b.id WHERE b.is_hidden = 0";
constexpr const char* kSubtopicSpans =
    "SELECT CASE WHEN st.created_at IS NULL OR b.created_at IS NULL THEN NULL"
    " WHEN st.created_at > b.created_at THEN st.created_at ELSE b.created_at END,"
    " CASE WHEN st.deleted_at IS NULL THEN b.deleted_at WHEN b.deleted_at IS NULL THEN st.deleted_at"
    " WHEN st.deleted_at < b.deleted_at THEN st.deleted_at ELSE b.deleted_at END"
    " FROM subtopics st JOIN branches b ON st.branch_id = b.id WHERE b.is_hidden = 0";

}  // namespace

CMCacheMigrationWorker::CMCacheMigrationWorker(db::DatabaseManager& db, CMPositionCacheService& positionCache,
                                               platform::DefaultsStore& defaults)
    : db_(db), positionCache_(positionCache), defaults_(defaults) {}

CMCacheMigrationWorker::~CMCacheMigrationWorker() { cancel_.cancel(); }

CMCacheMigrationWorker& CMCacheMigrationWorker::shared() {
    static CMCacheMigrationWorker instance(db::DatabaseManager::shared(), CMPositionCacheService::shared(),
                                           platform::DefaultsStore::standard());
    return instance;
}

void CMCacheMigrationWorker::onMain(std::function<void()> job) {
    platform::Scheduler::main().post([alive = std::weak_ptr<bool>(alive_), job = std::move(job)] {
        if (alive.lock()) job();
    });
}

// MARK: - Entry point

platform::Task<void> CMCacheMigrationWorker::runMigrationIfNeeded() {
    // The pass reads the database the start-up sequence opens; until then, wait.
    try {
        bool announced = false;
        while (!db_.isOpen()) {
            if (!announced) {
                platform::logLine("📦 CMCacheMigrationWorker: Waiting for the database to open");
                announced = true;
            }
            co_await platform::sleepFor(databasePollInterval, cancel_.token());
        }
    } catch (const std::exception& e) {
        platform::logLine(std::string("❌ CMCacheMigrationWorker: Migration failed: ") + e.what());
        co_return;
    }

    if (defaults_.boolValue(migrationCompleteKey)) {
        platform::logLine("📦 CMCacheMigrationWorker: Migration already complete");
        positionCache_.preloadRecentMonth();
        co_return;
    }
    co_await runMigration();
}

platform::Task<void> CMCacheMigrationWorker::runMigration() {
    isMigrating_ = true;
    progress_ = 0.0;
    platform::logLine("📦 CMCacheMigrationWorker: Starting migration...");
    bool succeeded = false;
    try {
        // A named task: GCC 12 can destroy temporaries of a co_await full-expression twice.
        auto pass = worker_.run<bool>([this] {
            runPass();
            return true;
        });
        co_await std::move(pass);
        succeeded = true;
    } catch (const std::exception& e) {
        platform::logLine(std::string("❌ CMCacheMigrationWorker: Migration failed: ") + e.what());
    }
    if (!succeeded) {
        isMigrating_ = false;
        co_return;
    }
    completeMigration();
}

void CMCacheMigrationWorker::completeMigration() {
    defaults_.set(migrationCompleteKey, true);
    platform::logLine("📦 CMCacheMigrationWorker: Migration complete");
    positionCache_.preloadRecentMonth();
    isMigrating_ = false;
    progress_ = 1.0;
}

// MARK: - The pass (background thread)

void CMCacheMigrationWorker::runPass() {
    const auto token = cancel_.token();
    const std::vector<Date> events = fetchAllStructureEvents();
    const int total = static_cast<int>(events.size());
    platform::logLine("📦 CMCacheMigrationWorker: Found " + std::to_string(total) + " structure events");
    onMain([this, total] { totalEvents_ = total; });
    if (events.empty()) return;

    struct Span {
        Date first;
        Date last;
    };
    std::unordered_map<std::uint64_t, Span> spans;
    std::vector<std::uint64_t> order;  // first-seen order, for the log
    std::uint64_t previousHash = 0;
    const StandingCount topics(db_, kTopicSpans);
    const StandingCount siteNodes(db_, kSiteNodeSpans);
    const StandingCount subtopics(db_, kSubtopicSpans);

    for (std::size_t i = 0; i < events.size(); ++i) {
        const Date& event = events[i];
        const std::string counts = std::to_string(topics.at(event)) + "," + std::to_string(siteNodes.at(event)) +
                                   "," + std::to_string(subtopics.at(event));
        const std::uint64_t hash = crypto::fnv1a64(counts);
        if (i == 0) {
            spans[hash] = {event, event};
            order.push_back(hash);
        } else if (hash != previousHash) {
            if (auto it = spans.find(previousHash); it != spans.end()) it->second.last = events[i - 1];
            if (spans.try_emplace(hash, Span{event, event}).second) order.push_back(hash);
        }
        previousHash = hash;

        const int processed = static_cast<int>(i + 1);
        const double fraction = static_cast<double>(processed) / static_cast<double>(events.size());
        onMain([this, processed, fraction] {
            processedEvents_ = processed;
            progress_ = fraction;
        });
        if (i % kYieldEvery == 0) {
            token.throwIfCancelled();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // background thread: let others run
            token.throwIfCancelled();
        }
    }
    if (auto it = spans.find(previousHash); it != spans.end()) it->second.last = Date::now();

    platform::logLine("📦 CMCacheMigrationWorker: Found " + std::to_string(spans.size()) + " unique structure hashes");
    for (const auto hash : order) {
        const Span& span = spans[hash];
        platform::logLine("📦 CMCacheMigrationWorker: Hash " + std::to_string(static_cast<std::int64_t>(hash)) +
                          " spans " + spanDateText(span.first) + " to " + spanDateText(span.last));
    }
}

std::vector<Date> CMCacheMigrationWorker::fetchAllStructureEvents() {
    auto st = db_.prepare(
        "SELECT created_at AS d FROM branches WHERE created_at IS NOT NULL "
        "UNION SELECT deleted_at FROM branches WHERE deleted_at IS NOT NULL "
        "UNION SELECT timestamp FROM site_nodes WHERE timestamp IS NOT NULL "
        "UNION SELECT deleted_at FROM site_nodes WHERE deleted_at IS NOT NULL "
        "UNION SELECT created_at FROM subtopics WHERE created_at IS NOT NULL "
        "UNION SELECT deleted_at FROM subtopics WHERE deleted_at IS NOT NULL "
        "ORDER BY d ASC");
    std::vector<Date> events;
    while (st.step().isRow())
        if (auto date = st.date(0)) events.push_back(*date);
    return events;
}

}  // namespace ombrel
