#pragma once

#include "Models/CMPositionCacheEntry.h"
#include "Models/MindmapLayoutType.h"
#include "Platform/Date.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Observable.h"
#include "Platform/SerialWorker.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <sigc++/signal.h>

namespace ombrel {

namespace db {
class CMPositionCacheRepository;
class DatabaseManager;
}

/// Key of the position cache: the caller's structure hash (stable across runs) and
/// the layout.
struct CacheKey {
    std::int64_t hash = 0;
    MindmapLayoutType mapType = MindmapLayoutType::compact;
    bool operator==(const CacheKey&) const = default;
};

struct CacheKeyHash {
    std::size_t operator()(const CacheKey& key) const noexcept {
        return std::hash<std::int64_t>()(key.hash) * 31u + static_cast<std::size_t>(key.mapType);
    }
};

/// Positions handed back to the canvas; it scales them to its own canvas size.
struct CMCachedPositions {
    PositionMap subtopicPositions;
    PositionMap pagePositions;
    PositionMap topicBoxPositions;
    Size canvasSize;
};

/// A closed interval of dates (both ends included).
struct DateInterval {
    Date start;
    Date end;
    bool contains(const Date& date) const { return start <= date && date <= end; }
    bool operator==(const DateInterval&) const = default;
};

struct CMCacheStats {
    int memoryEntries = 0;
    /// Rows of `cm_position_cache` over all layouts.
    int dbEntries = 0;
    std::map<MindmapLayoutType, DateInterval> loadedRanges;
    bool operator==(const CMCacheStats&) const = default;
};

/// Canvas positions computed by the layout engines, kept per map structure and
/// layout so that a structure shown again (now or at a past date on the timeline) is
/// drawn without running its layout engine. A memory cache in front of the
/// `cm_position_cache` table, filled ahead of need from the table.
///
/// `getPositions`, `storePositions` and `onTimelineNavigated` are called on the main
/// thread, which never waits for the table: a miss is read on the service's own thread
/// ("position-cache"), as are loads, prefetches, persistence and statistics;
/// `positionsArrived`, `isLoading` and `cacheStats` change on the main thread (through the
/// main scheduler). Database failures are logged, never thrown; a row the file refused
/// because another program held it locked is written again later
/// (`kLockedRetrySeconds`, and before every later job of the thread), and a miss it
/// refused is read again then.
class CMPositionCacheService {
public:
    static constexpr int maxEntries = 500;
    static constexpr int recentWindowDays = 30;
    /// Rows not computed again for this long are removed when the recent month loads.
    static constexpr int pruneAfterDays = 90;

    /// A service over `db`. With `layoutSetting`, the current layout follows it: its
    /// value now and every later change (the process-wide service follows the user's
    /// `mindmapLayoutType` setting).
    explicit CMPositionCacheService(db::DatabaseManager& db,
                                    platform::Observable<MindmapLayoutType>* layoutSetting = nullptr);
    ~CMPositionCacheService();
    CMPositionCacheService(const CMPositionCacheService&) = delete;
    CMPositionCacheService& operator=(const CMPositionCacheService&) = delete;

    /// The process-wide service over the shared database, created on first use.
    static CMPositionCacheService& shared();
    /// Puts a test's own service (over the test's database) in place of the
    /// process-wide one; none restores it.
    static void setSharedForTesting(CMPositionCacheService* service);

    static constexpr double kLockedRetrySeconds = 2.0;

    /// The positions in memory. A miss asks for the stored row on the service's thread
    /// (once while the read is under way): when there is one it enters memory and
    /// `positionsArrived` is emitted, and this answers it from then on.
    std::optional<CMCachedPositions> getPositions(std::int64_t hash, MindmapLayoutType mapType);
    /// Emitted on the main thread when a row a miss asked for has entered memory.
    sigc::signal<void()>& positionsArrived() { return positionsArrived_; }
    /// Rows refused by the file (locked) that wait to be written again.
    std::size_t unpersistedCount() const;

    /// Keeps freshly computed positions. A key already in memory keeps its positions
    /// and only widens its span to `validAt`; either way the row is upserted in the
    /// background.
    void storePositions(const PositionMap& subtopicPositions, const PositionMap& pagePositions,
                        const PositionMap& topicBoxPositions, std::int64_t hash, MindmapLayoutType mapType,
                        const Date& validAt, const Size& canvasSize);

    /// Prefetches the rows around `date` unless the current layout's loaded interval
    /// already covers it.
    void onTimelineNavigated(const Date& date);

    /// Loads the rows of the last 30 days for the current layout in the background, and
    /// first removes the rows not computed again for `pruneAfterDays`.
    void preloadRecentMonth();

    /// Refreshes `cacheStats` (memory count now, row count in the background).
    void updateStats();

    MindmapLayoutType currentMapType() const;
    void setCurrentMapType(MindmapLayoutType type);

    platform::Observable<bool>& isLoading() { return isLoading_; }
    platform::Observable<CMCacheStats>& cacheStats() { return cacheStats_; }

    std::size_t memoryEntryCount() const;
    std::optional<DateInterval> loadedRange(MindmapLayoutType type) const;

    /// Blocks until the background work queued so far has run (shutdown and tests;
    /// never on the main thread in the program).
    void waitForBackgroundWork();

    /// `date` moved by whole days in the user's calendar (negative: earlier).
    static Date addingDays(const Date& date, int days);

private:
    struct CMCacheMemoryEntry {
        PositionMap subtopicPositions;
        PositionMap pagePositions;
        PositionMap topicBoxPositions;
        Size canvasSize;
        Date firstTouched;
        Date lastTouched;
        Date lastAccessed;
    };

    static CMCacheMemoryEntry entryFromRow(const CMPositionCacheEntry& row);
    void loadRecentMonth(MindmapLayoutType mapType);
    void prefetchAroundDate(const Date& date, MindmapLayoutType mapType);
    void evictIfNeeded();  // cacheLock_ held
    /// Reads the row of a miss (service thread).
    void readMiss(const CacheKey& key);
    struct UnpersistedRow {
        PositionMap subtopicPositions;
        PositionMap pagePositions;
        PositionMap topicBoxPositions;
        Date validAt;
        Size canvasSize;
    };
    /// Upserts the row; one the locked file refuses is kept to be written again (service thread).
    void persist(const CacheKey& key, const UnpersistedRow& row);
    /// Writes again the rows the locked file refused (service thread).
    void persistRefused();
    void onMain(std::function<void()> job);
    void inBackground(std::function<void()> job);

    std::unique_ptr<db::CMPositionCacheRepository> repository_;
    mutable std::mutex cacheLock_;  // guards memoryCache_, loadedRange_, currentMapType_
    std::unordered_map<CacheKey, CMCacheMemoryEntry, CacheKeyHash> memoryCache_;
    std::map<MindmapLayoutType, DateInterval> loadedRange_;
    MindmapLayoutType currentMapType_ = MindmapLayoutType::compact;
    /// Misses whose read is under way, and misses read with no row (bounded).
    std::unordered_set<CacheKey, CacheKeyHash> reading_;
    std::unordered_set<CacheKey, CacheKeyHash> absent_;
    /// Rows refused as locked, to be written again (service thread; bounded).
    std::unordered_map<CacheKey, UnpersistedRow, CacheKeyHash> unpersisted_;
    std::atomic<std::size_t> unpersistedCount_{0};
    bool retryScheduled_ = false;  // main thread
    sigc::signal<void()> positionsArrived_;
    platform::Observable<bool> isLoading_{false};
    platform::Observable<CMCacheStats> cacheStats_;
    /// Main-thread jobs check this before touching the service.
    platform::LifetimeGuard alive_;
    sigc::connection layoutConnection_;
    /// Declared last: destroyed first, finishing its queued jobs while the rest lives.
    platform::SerialWorker worker_{"position-cache"};
};

}  // namespace ombrel
