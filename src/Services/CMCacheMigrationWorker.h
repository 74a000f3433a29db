#pragma once

#include "Platform/Date.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Observable.h"
#include "Platform/SerialWorker.h"
#include "Platform/Task.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

namespace db {
class DatabaseManager;
}
namespace platform {
class DefaultsStore;
}
class CMPositionCacheService;

/// The one-time pass over the stored history of the map that lists every moment its
/// structure changed, groups the moments into spans of equal structure and logs them;
/// once a pass has completed (flag "CMCacheMigrationComplete_v1"), every start only
/// preloads the recent month of cached positions.
///
/// Started once from the application's start-up task on the main thread. It waits
/// (on the scheduler, without blocking) until the database has been opened by the
/// start-up sequence, then runs its queries on a background thread; the published
/// fields change on the main thread.
class CMCacheMigrationWorker {
public:
    static constexpr const char* migrationCompleteKey = "CMCacheMigrationComplete_v1";
    /// How often the worker looks again whether the database is open.
    static constexpr double databasePollInterval = 0.25;

    CMCacheMigrationWorker(db::DatabaseManager& db, CMPositionCacheService& positionCache,
                           platform::DefaultsStore& defaults);
    ~CMCacheMigrationWorker();
    CMCacheMigrationWorker(const CMCacheMigrationWorker&) = delete;
    CMCacheMigrationWorker& operator=(const CMCacheMigrationWorker&) = delete;

    /// The process-wide worker over the shared database, cache and defaults.
    static CMCacheMigrationWorker& shared();

    /// The only entry point; never throws.
    platform::Task<void> runMigrationIfNeeded();

    /// Ends a pass (or the wait for the database) early; the pass then counts as failed.
    void cancel() { cancel_.cancel(); }

    platform::Observable<bool>& isMigrating() { return isMigrating_; }
    platform::Observable<double>& progress() { return progress_; }
    platform::Observable<int>& totalEvents() { return totalEvents_; }
    platform::Observable<int>& processedEvents() { return processedEvents_; }
    /// How many spans of equal structure the last completed pass found.
    int structureSpans() const { return structureSpans_; }
    /// Why the last pass (or the wait for the database) ended without completing.
    const std::optional<std::string>& failure() const { return failure_; }

private:
    platform::Task<void> runMigration();
    void completeMigration();
    void runPass();  // background thread
    void onMain(std::function<void()> job);

    db::DatabaseManager& db_;
    CMPositionCacheService& positionCache_;
    platform::DefaultsStore& defaults_;
    platform::Observable<bool> isMigrating_{false};
    platform::Observable<double> progress_{0.0};
    platform::Observable<int> totalEvents_{0};
    platform::Observable<int> processedEvents_{0};
    int structureSpans_ = 0;
    std::optional<std::string> failure_;
    platform::CancellationSource cancel_;
    platform::LifetimeGuard alive_;
    platform::SerialWorker worker_{"pos-cache-fill"};
};

}  // namespace ombrel
