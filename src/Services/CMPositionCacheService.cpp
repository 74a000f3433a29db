/*
 * Answers the canvas from a map in memory and leaves the table work to worker_. A miss travels
 * from getPositions through inBackground to readMiss, which enters the row and announces it on the
 * main thread; storePositions updates memory at once and queues persist. Rows a locked file
 * refuses gather in unpersisted_, which inBackground tries again before each job. The two range
 * loaders record what they covered in loadedRange_, and onTimelineNavigated consults that to skip
 * needless loads. cacheLock_ covers the state both threads share, while unpersisted_ stays on the
 * worker and retryScheduled_ on the main thread.
 */
#include "Services/CMPositionCacheService.h"

#include "Database/CMPositionCacheRepository.h"
#include "Database/DatabaseManager.h"
#include "Models/SettingsManager.h"
#include "Platform/Log.h"
#include "Platform/Scheduler.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

namespace ombrel {

// Without a layout setting the type stays compact until setCurrentMapType is called.
CMPositionCacheService::CMPositionCacheService(db::DatabaseManager& db,
                                               platform::Observable<MindmapLayoutType>* layoutSetting)
    : repository_(std::make_unique<db::CMPositionCacheRepository>(db)) {
    if (!layoutSetting) return;
    currentMapType_ = layoutSetting->get();
    layoutConnection_ = layoutSetting->changed().connect([this](const MindmapLayoutType& type) {
        setCurrentMapType(type);
    });
}

// The connected lambda holds a bare this, so a layout change after destruction would call into a
// dead service if it stayed connected.
CMPositionCacheService::~CMPositionCacheService() { layoutConnection_.disconnect(); }

namespace {
// Not owned: a test has to keep its service alive until it sets this back to null.
CMPositionCacheService* positionCacheForTesting = nullptr;
}  // namespace

void CMPositionCacheService::setSharedForTesting(CMPositionCacheService* service) { positionCacheForTesting = service; }

CMPositionCacheService& CMPositionCacheService::shared() {
    if (positionCacheForTesting) return *positionCacheForTesting;
    static CMPositionCacheService instance(db::DatabaseManager::shared(), &SettingsManager::shared().mindmapLayoutType);
    return instance;
}

// Moves by calendar days, not by multiples of 86400 seconds, so the local time of day is kept when
// the clocks change in between. mktime normalises a day outside the month: 10 January minus 30 is
// day -20, which becomes 11 December. If a conversion fails, the date comes back unmoved.
Date CMPositionCacheService::addingDays(const Date& date, int days) {
    // floor keeps the fraction between 0 and 1 for times before 1970 too: -1.25 splits into -2 and
    // 0.75. The fraction is added back at the end because time_t is used for whole seconds.
    const double whole = std::floor(date.unixSeconds());
    const double fraction = date.unixSeconds() - whole;
    auto seconds = static_cast<std::time_t>(whole);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return date;
    local.tm_mday += days;
    // Lets mktime work out whether daylight saving applies on the new day instead of carrying over
    // the old day's setting.
    local.tm_isdst = -1;
    const std::time_t moved = std::mktime(&local);
    if (moved == static_cast<std::time_t>(-1)) return date;
    return Date::fromUnixSeconds(static_cast<double>(moved) + fraction);
}

MindmapLayoutType CMPositionCacheService::currentMapType() const {
    std::lock_guard guard(cacheLock_);
    return currentMapType_;
}

void CMPositionCacheService::setCurrentMapType(MindmapLayoutType type) {
    std::lock_guard guard(cacheLock_);
    currentMapType_ = type;
}

std::size_t CMPositionCacheService::memoryEntryCount() const {
    std::lock_guard guard(cacheLock_);
    return memoryCache_.size();
}

std::optional<DateInterval> CMPositionCacheService::loadedRange(MindmapLayoutType type) const {
    std::lock_guard guard(cacheLock_);
    const auto it = loadedRange_.find(type);
    if (it == loadedRange_.end()) return std::nullopt;
    return it->second;
}

void CMPositionCacheService::waitForBackgroundWork() { worker_.waitUntilIdle(); }

void CMPositionCacheService::onMain(std::function<void()> job) {
    platform::Scheduler::main().post([alive = alive_.token(), job = std::move(job)] {
        if (!alive.expired()) job();
    });
}

// Puts persistRefused in front of the job, so refused rows are tried again in the order of the
// queue before newer work reaches the table.
void CMPositionCacheService::inBackground(std::function<void()> job) {
    worker_.submit([this, job = std::move(job)] {
        persistRefused();
        job();
    });
}

// lastAccessed is set to the present, so a row just loaded ranks as recently used when entries are
// evicted.
CMPositionCacheService::CMCacheMemoryEntry CMPositionCacheService::entryFromRow(const CMPositionCacheEntry& row) {
    return {row.subtopicPositions, row.pagePositions, row.topicBoxPositions, row.canvasSize,
            row.firstTouched,      row.lastTouched,   Date::now()};
}

// MARK: - Canvas path

std::optional<CMCachedPositions> CMPositionCacheService::getPositions(std::int64_t hash, MindmapLayoutType mapType) {
    const CacheKey key{hash, mapType};
    {
        std::lock_guard guard(cacheLock_);
        if (auto it = memoryCache_.find(key); it != memoryCache_.end()) {
            // Eviction removes the least recently accessed entries first, so each hit renews the
            // entry's standing.
            it->second.lastAccessed = Date::now();
            const auto& entry = it->second;
            return CMCachedPositions{entry.subtopicPositions, entry.pagePositions, entry.topicBoxPositions,
                                     entry.canvasSize};
        }
        // The row is read on the service's thread: the main thread never waits for the
        // file (another program may hold it locked).
        if (absent_.count(key) || !reading_.insert(key).second) return std::nullopt;
    }
    // Reached only by the call whose insert into reading_ succeeded; further misses of the same
    // key return above without queueing a second read. The lock is already released here.
    inBackground([this, key] { readMiss(key); });
    return std::nullopt;
}

// Has three outcomes: a locked file schedules another read, a found row enters memory, and
// otherwise the key goes into absent_ so that getPositions stops asking for it.
void CMPositionCacheService::readMiss(const CacheKey& key) {
    std::optional<CMPositionCacheEntry> row;
    try {
        row = repository_->findByHash(key.hash, key.mapType);
    } catch (const std::exception& e) {
        if (db::DatabaseManager::lockedOut(e)) {
            // Another program holds the file: read again later (the miss stays asked for).
            onMain([this, key] {
                platform::Scheduler::main().postDelayed(kLockedRetrySeconds, alive_.guard([this, key] {
                    inBackground([this, key] { readMiss(key); });
                }));
            });
            // reading_ still holds the key at this point, which keeps getPositions from queueing
            // another read while the retry is pending.
            return;
        }
        platform::logLine(std::string("⚠️ CMPositionCacheService: Failed to load from DB: ") + e.what());
    }
    bool entered = false;
    {
        std::lock_guard guard(cacheLock_);
        reading_.erase(key);
        if (row) {
            // Positions stored while the read was under way are kept; entered is then false and no
            // arrival is announced.
            entered = memoryCache_.try_emplace(key, entryFromRow(*row)).second;
            evictIfNeeded();
        } else {
            // Asked again only once positions are stored for it (or the set is cleared).
            if (absent_.size() >= static_cast<std::size_t>(maxEntries)) absent_.clear();
            absent_.insert(key);
        }
    }
    // Emitted through the main scheduler after the lock is released, so a handler can call
    // getPositions without blocking on this thread.
    if (entered) onMain([this] { positionsArrived_.emit(); });
}

std::size_t CMPositionCacheService::unpersistedCount() const { return unpersistedCount_.load(); }

void CMPositionCacheService::persist(const CacheKey& key, const UnpersistedRow& row) {
    try {
        repository_->upsert(key.hash, key.mapType, row.subtopicPositions, row.pagePositions, row.topicBoxPositions,
                           row.validAt, row.validAt, row.canvasSize);
        // Also drops an older refused copy of the same key, which would otherwise be written over
        // these newer positions later.
        unpersisted_.erase(key);
    } catch (const std::exception& e) {
        // Waiting helps only against a lock, so after another kind of failure the row is logged
        // and given up.
        if (!db::DatabaseManager::lockedOut(e)) {
            unpersisted_.erase(key);
            platform::logLine(std::string("⚠️ CMPositionCacheService: Failed to persist: ") + e.what());
            return;
        }
        // Another program holds the file: written again once it lets go (the latest
        // positions of a key win, as a later store's upsert would).
        if (unpersisted_.size() < static_cast<std::size_t>(maxEntries) || unpersisted_.count(key))
            unpersisted_.insert_or_assign(key, row);
        // retryScheduled_ is touched only in main-thread jobs and so needs no lock. One pending
        // timer is enough for all refused rows, since the empty job it queues runs persistRefused
        // first.
        onMain([this] {
            if (retryScheduled_) return;
            retryScheduled_ = true;
            platform::Scheduler::main().postDelayed(kLockedRetrySeconds, alive_.guard([this] {
                retryScheduled_ = false;
                inBackground([] {});  // every job writes the refused rows first
            }));
        });
    }
    unpersistedCount_ = unpersisted_.size();
}

void CMPositionCacheService::persistRefused() {
    if (unpersisted_.empty()) return;
    // Works on a copy because persist erases from and assigns to unpersisted_, which would
    // invalidate an iterator over the map itself.
    auto waiting = unpersisted_;
    for (const auto& [key, row] : waiting) {
        persist(key, row);
        if (unpersisted_.count(key)) return;  // still locked: the rest waits too
    }
    platform::logLine("📦 CMPositionCacheService: wrote the positions the locked file had refused");
}

void CMPositionCacheService::storePositions(const PositionMap& subtopicPositions, const PositionMap& pagePositions,
                                            const PositionMap& topicBoxPositions, std::int64_t hash,
                                            MindmapLayoutType mapType, const Date& validAt,
                                            const Size& canvasSize) {
    const CacheKey key{hash, mapType};
    {
        std::lock_guard guard(cacheLock_);
        // A key once read as missing is about to have a row, so a later miss in memory may ask the
        // table again.
        absent_.erase(key);
        if (auto it = memoryCache_.find(key); it != memoryCache_.end()) {
            // The positions stay; the span only widens.
            auto& entry = it->second;
            if (validAt > entry.lastTouched) {
                entry.lastTouched = validAt;
                entry.lastAccessed = Date::now();
            }
            // Timeline dates can arrive out of order: for an entry touched on the 10th, the 7th
            // moves firstTouched back and leaves lastTouched alone.
            if (validAt < entry.firstTouched) entry.firstTouched = validAt;
        } else {
            memoryCache_[key] = {subtopicPositions, pagePositions, topicBoxPositions, canvasSize,
                                 validAt,           validAt,       Date::now()};
            evictIfNeeded();
        }
    }
    // The job owns copies of the maps, because the caller's references may be gone when it runs.
    // It writes the positions passed in, even when memory kept its earlier ones.
    inBackground([this, key, row = UnpersistedRow{subtopicPositions, pagePositions, topicBoxPositions, validAt,
                                                  canvasSize}] { persist(key, row); });
}

// MARK: - Loading ahead of need

void CMPositionCacheService::onTimelineNavigated(const Date& date) {
    MindmapLayoutType mapType;
    {
        std::lock_guard guard(cacheLock_);
        // Reads the field directly, because currentMapType() would lock the same non-recursive
        // mutex again. The type and its interval are thus also checked under one lock.
        mapType = currentMapType_;
        if (auto it = loadedRange_.find(mapType); it != loadedRange_.end() && it->second.contains(date)) return;
    }
    inBackground([this, date, mapType] { prefetchAroundDate(date, mapType); });
}

void CMPositionCacheService::preloadRecentMonth() {
    const MindmapLayoutType mapType = currentMapType();
    inBackground([this, mapType] { loadRecentMonth(mapType); });
}

void CMPositionCacheService::loadRecentMonth(MindmapLayoutType mapType) {
    onMain([this] { isLoading_ = true; });
    const Date now = Date::now();
    const Date start = addingDays(now, -recentWindowDays);
    try {
        repository_->pruneComputedBefore(addingDays(now, -pruneAfterDays));
        const auto rows = repository_->findByDateRange(start, now, mapType);
        {
            std::lock_guard guard(cacheLock_);
            // Rows from the table replace entries already in memory here, whereas
            // prefetchAroundDate leaves existing entries alone.
            for (const auto& row : rows) memoryCache_[CacheKey{row.structureHash, mapType}] = entryFromRow(row);
            // Recorded only after the rows are in memory and under the same lock. A failed query
            // skips it, so the earlier interval stands and navigation outside it still triggers a
            // prefetch.
            loadedRange_[mapType] = DateInterval{start, now};
        }
    } catch (const std::exception& e) {
        platform::logLine(std::string("❌ CMPositionCacheService: Failed to load recent month: ") + e.what());
    }
    // Placed after the catch so that a failed load also ends the loading state.
    onMain([this] {
        isLoading_ = false;
        updateStats();
    });
}

void CMPositionCacheService::prefetchAroundDate(const Date& date, MindmapLayoutType mapType) {
    onMain([this] { isLoading_ = true; });
    const Date now = Date::now();
    // Stretches one unbroken interval from the date to the present, since loadedRange_ keeps a
    // single interval per layout. On 30 June, navigating to 1 May loads 16 April to 30 June: the
    // lower bound is the earlier of 16 April and 31 May, the upper the later of 16 May and today.
    const Date lower = std::min(addingDays(date, -15), addingDays(now, -recentWindowDays));
    const Date upper = std::max(addingDays(date, 15), now);
    try {
        const auto rows = repository_->findByDateRange(lower, upper, mapType);
        std::lock_guard guard(cacheLock_);
        for (const auto& row : rows) memoryCache_.try_emplace(CacheKey{row.structureHash, mapType}, entryFromRow(row));
        loadedRange_[mapType] = DateInterval{lower, upper};
        evictIfNeeded();
    } catch (const std::exception& e) {
        platform::logLine(std::string("❌ CMPositionCacheService: Failed to prefetch: ") + e.what());
    }
    onMain([this] {
        isLoading_ = false;
        updateStats();
    });
}

void CMPositionCacheService::updateStats() {
    int memoryCount = 0;
    {
        std::lock_guard guard(cacheLock_);
        memoryCount = static_cast<int>(memoryCache_.size());
    }
    inBackground([this, memoryCount] {
        int rows = 0;
        try {
            rows = repository_->count();
        } catch (const std::exception& e) {
            platform::logLine(std::string("⚠️ CMPositionCacheService: Failed to get stats: ") + e.what());
            // The previous cacheStats_ stays published when the count fails.
            return;
        }
        std::map<MindmapLayoutType, DateInterval> ranges;
        {
            std::lock_guard guard(cacheLock_);
            ranges = loadedRange_;
        }
        onMain([this, stats = CMCacheStats{memoryCount, rows, std::move(ranges)}] { cacheStats_ = stats; });
    });
}

// MARK: - Eviction

void CMPositionCacheService::evictIfNeeded() {
    // Does nothing up to and including maxEntries. Above that, only entries whose lastTouched lies
    // before the recent window may go, so the map can stay over the limit: with 510 entries of
    // which 4 are old, the excess is 10 but only 4 are removed.
    if (memoryCache_.size() <= static_cast<std::size_t>(maxEntries)) return;
    const Date cutoff = addingDays(Date::now(), -recentWindowDays);
    std::vector<std::pair<Date, CacheKey>> candidates;
    for (const auto& [key, entry] : memoryCache_)
        if (entry.lastTouched < cutoff) candidates.emplace_back(entry.lastAccessed, key);
    const std::size_t excess = memoryCache_.size() - static_cast<std::size_t>(maxEntries);
    const std::size_t k = std::min(excess, candidates.size());
    // Only the first k places need to be in order, the least recently accessed first; the
    // remaining candidates are left unsorted because they are kept.
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(k), candidates.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < k; ++i) memoryCache_.erase(candidates[i].second);
}

}  // namespace ombrel
