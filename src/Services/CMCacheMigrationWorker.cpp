/*
 * Waits for the database to open, then either goes straight to preloading recent positions or
 * first walks the history of structure events. The walk hashes the visible counts at each event
 * and joins events with equal hashes into spans. It runs on worker_ and hands its numbers back
 * through onMain jobs, while the surrounding coroutines handle the flag and the outcome. A failure
 * or cancellation records failure_ and leaves the completion flag unset, so a later call tries
 * again.
 */
#include "Services/CMCacheMigrationWorker.h"

#include "Database/DatabaseManager.h"
#include "Database/GraphTimelineRepository.h"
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

#include <nlohmann/json.hpp>

namespace ombrel {

namespace {

// Used both for the number of events between progress reports and for how often the pass pauses
// and checks for cancellation.
constexpr std::size_t kYieldEvery = 100;

std::string spanDateText(const Date& date) { return date.formatLocal("%x %H:%M"); }

}  // namespace

CMCacheMigrationWorker::CMCacheMigrationWorker(db::DatabaseManager& db, CMPositionCacheService& positionCache,
                                               platform::DefaultsStore& defaults)
    : db_(db), positionCache_(positionCache), defaults_(defaults) {}

// The body runs before any member is destroyed, so a running pass is told to stop before worker_,
// which is declared last and therefore destroyed first, winds down.
CMCacheMigrationWorker::~CMCacheMigrationWorker() { cancel_.cancel(); }

CMCacheMigrationWorker& CMCacheMigrationWorker::shared() {
    static CMCacheMigrationWorker instance(db::DatabaseManager::shared(), CMPositionCacheService::shared(),
                                           platform::DefaultsStore::standard());
    return instance;
}

// Jobs capture this, and the worker may be gone by the time the main loop reaches them; the
// lifetime token is checked just before the job runs, and a late job is dropped.
void CMCacheMigrationWorker::onMain(std::function<void()> job) {
    platform::Scheduler::main().post([alive = alive_.token(), job = std::move(job)] {
        if (!alive.expired()) job();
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
        failure_ = e.what();
        platform::logLine(std::string("❌ CMCacheMigrationWorker: Migration failed: ") + e.what());
        co_return;
    }

    // Looked at only once the database is open, because the preload on this path reads from it
    // too.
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
        failure_ = e.what();
        platform::logLine(std::string("❌ CMCacheMigrationWorker: Migration failed: ") + e.what());
    }
    // The flag stays unset and no preload is started; progress_ is left at the last value
    // reported.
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
    db::GraphTimelineRepository timeline(db_);
    const std::vector<Date> events = timeline.structureEventDates();
    const int total = static_cast<int>(events.size());
    platform::logLine("📦 CMCacheMigrationWorker: Found " + std::to_string(total) + " structure events");
    onMain([this, total] { totalEvents_ = total; });
    // An empty history is a normal return, so the caller still marks the migration complete.
    if (events.empty()) return;

    struct Span {
        Date first;
        Date last;
    };
    // There is one span per hash, even when a structure comes back. For the sequence A, B, A the
    // second A keeps its first date and later gets a new last date, so its span covers B's as
    // well.
    std::unordered_map<std::uint64_t, Span> spans;
    std::vector<std::uint64_t> order;  // first-seen order, for the log
    std::uint64_t previousHash = 0;
    // Each table is read once; every event's counts are then binary searches.
    const db::StandingCount topics = timeline.visibleBranches();
    const db::StandingCount siteNodes = timeline.visibleSiteNodes();
    const db::StandingCount subtopics = timeline.visibleSubtopics();

    for (std::size_t i = 0; i < events.size(); ++i) {
        const Date& event = events[i];
        // Structures count as equal when these three numbers are equal. The commas keep different
        // counts apart: 1,23,4 and 12,3,4 would otherwise give the same text.
        const std::string counts = std::to_string(topics.at(event)) + "," + std::to_string(siteNodes.at(event)) +
                                   "," + std::to_string(subtopics.at(event));
        const std::uint64_t hash = crypto::fnv1a64(counts);
        if (i == 0) {
            spans[hash] = {event, event};
            order.push_back(hash);
        } else if (hash != previousHash) {
            // The previous structure held up to the event before this one, so its span is closed
            // there.
            if (auto it = spans.find(previousHash); it != spans.end()) it->second.last = events[i - 1];
            if (spans.try_emplace(hash, Span{event, event}).second) order.push_back(hash);
        }
        previousHash = hash;

        // The progress reaches the main thread once a batch of events, not once an event:
        // a large map's history holds tens of thousands, each a main-loop task.
        const int processed = static_cast<int>(i + 1);
        // With 250 events this reports after 100, 200 and 250; the second condition makes sure the
        // final, incomplete batch is reported.
        if (processed % kYieldEvery == 0 || i + 1 == events.size()) {
            const double fraction = static_cast<double>(processed) / static_cast<double>(events.size());
            onMain([this, processed, fraction] {
                processedEvents_ = processed;
                progress_ = fraction;
            });
        }
        // True for the first event and each hundredth after it. Cancellation is checked on both
        // sides of the pause, and the exception it throws ends the pass as a failure.
        if (i % kYieldEvery == 0) {
            token.throwIfCancelled();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // background thread: let others run
            token.throwIfCancelled();
        }
    }
    // No later event closes the last structure, so its span is extended to the present.
    if (auto it = spans.find(previousHash); it != spans.end()) it->second.last = Date::now();

    platform::logLine("📦 CMCacheMigrationWorker: Found " + std::to_string(spans.size()) + " unique structure hashes");
    // structureSpans_ is a plain int read through a getter, so it is written in a main-thread job
    // and not from here.
    onMain([this, found = static_cast<int>(spans.size())] { structureSpans_ = found; });
    // Each span in the detailed log only: a large map's history has thousands.
    for (const auto hash : order) {
        const Span& span = spans[hash];
        // The signed cast changes only how the hash prints: values from 2^63 upwards appear as
        // negative numbers.
        platform::logDetailLine("📦 CMCacheMigrationWorker: Hash " + std::to_string(static_cast<std::int64_t>(hash)) +
                          " spans " + spanDateText(span.first) + " to " + spanDateText(span.last));
    }
}

}  // namespace ombrel
