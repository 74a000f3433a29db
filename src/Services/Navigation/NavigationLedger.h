#pragma once

#include "Models/NavigationHistoryEntry.h"
#include "Platform/Date.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Scheduler.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <sigc++/signal.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ombrel {

namespace db {
class DatabaseManager;
class NavigationHistoryRepository;
}

/// The navigation ledger as the main thread sees it: each map's trail of visits behind
/// Back and Forward, with its cursor, kept in memory, while the rows of
/// `navigation_history` and `navigation_state` are read and written only on the map's
/// store (`StoreQueue`, the queue that also writes the topics, site nodes and pages).
/// A visit's write is queued after the writes of the rows it names, so a stored visit
/// never names a row that is not stored; the main thread never waits on the database.
///
/// Ids are given out here, above the highest one stored (read once at start-up, before
/// the main thread stops running SQL), so the trail in memory and the stored one agree
/// without a round trip.
///
/// A write the database refuses as locked (another process holds it past the busy
/// timeout) or for want of space (the disk full) stays queued, with every ledger write
/// after it, and is written again, in order, `kRetrySeconds` later and with every later
/// write, until the lock goes or space returns; a visit whose site node's row was refused
/// meanwhile waits for the map's own retry to write it (while the disk is full however
/// long that takes). At most `kMaxWaitingWrites` writes wait: later ones are dropped
/// (the file then keeps the visits and cursor moves up to the cap; the trail in memory
/// keeps them all for this run), counted in the log.
///
/// The stored trails (a window around each map's cursor) are read on the store's thread
/// once, and taken in on the main thread; visits made before they arrive are kept and
/// the read trail goes before them. Threads: everything here is on the main thread,
/// except the jobs it hands to the queue.
class NavigationLedger {
public:
    /// Runs a job on the store's thread, after every job handed over before it.
    using StoreQueue = std::function<void(std::function<void()>)>;

    struct Trail {
        /// Live visits, oldest first.
        std::vector<SQLiteHistoryEntry> entries;
        std::optional<std::int64_t> cursor;
    };

    /// How many visits on each side of a map's cursor are read and kept.
    static constexpr int kWindow = 500;
    /// How long after a write refused as locked or for space it is tried again.
    static constexpr double kRetrySeconds = 5.0;
    /// Writes kept while the file refuses them (a few hundred bytes each).
    static constexpr std::size_t kMaxWaitingWrites = 10000;

    /// Without a queue nothing is read or written (a view model without a map).
    NavigationLedger(db::DatabaseManager& database, StoreQueue queue);
    /// The queue, once the store exists (before `load`).
    void setStoreQueue(StoreQueue queue) { queue_ = std::move(queue); }
    ~NavigationLedger();
    NavigationLedger(const NavigationLedger&) = delete;
    NavigationLedger& operator=(const NavigationLedger&) = delete;

    /// Reads the highest id given out so far (start-up, on the main thread while it may
    /// still run SQL). A file another program holds locked is not waited for: the ids then
    /// start at `idsWhileLocked`, and the visits are written once the lock goes.
    void open();
    /// The first id given out when the highest stored one could not be read (the file
    /// locked): above every id given out by an earlier start.
    static std::int64_t idsWhileLocked(const Date& now);
    /// Queues the read of the stored trails (after `open` and any `importLegacy`).
    void load();
    /// Whether the stored trails have been taken in.
    bool isLoaded() const { return loaded_; }
    /// Emitted on the main thread once the stored trails are in.
    sigc::signal<void()>& loadedSignal() { return loadedSignal_; }

    const Trail& trail(std::int64_t mapId) const;
    std::optional<std::int64_t> cursor(std::int64_t mapId) const;
    std::optional<SQLiteHistoryEntry> currentEntry(std::int64_t mapId) const;
    /// The latest visit of the site node kept for the map.
    std::optional<SQLiteHistoryEntry> latestEntry(const Uuid& siteNodeId, std::int64_t mapId) const;

    /// Appends a visit and makes it the cursor; the visits after the old cursor leave the
    /// trail. Answers the visit's id. Queues its write.
    std::int64_t push(const Url& url, const std::optional<Uuid>& pageId, const Uuid& siteNodeId,
                      const std::optional<Uuid>& branchId, const std::optional<std::string>& branchName,
                      const std::optional<std::string>& title, std::int64_t mapId, bool lineageSpawn);
    /// Moves the map's cursor to a kept visit, or off every visit. Queues its write.
    void setCursor(std::optional<std::int64_t> entryId, std::int64_t mapId);
    /// Forgets the map's whole trail, kept and stored. Queues its write.
    void clear(std::int64_t mapId);
    /// Rewrites site-node and page ids after records were copied under new ids. Queues
    /// its write (after the copies' rows: the caller hands those to the store first).
    void remap(const std::unordered_map<Uuid, Uuid>& siteNodeMapping, const std::unordered_map<Uuid, Uuid>& pageMapping);
    /// Queues the one-time import of the trail an earlier version kept (between `open`
    /// and `load`, which reads it with the others); `done` runs on the main thread with
    /// whether it succeeded.
    void importLegacy(std::vector<OldNavigationHistoryEntry> backStack,
                      std::vector<OldNavigationHistoryEntry> forwardStack,
                      std::optional<OldNavigationHistoryEntry> current, std::function<void(bool)> done);

private:
    /// What happened to a map's trail before the stored trails arrived.
    struct BeforeLoad {
        bool pushed = false;
        bool cursorMoved = false;
        /// The trail was cleared: the stored visits read are gone.
        bool cleared = false;
    };
    struct Remap {
        std::unordered_map<Uuid, Uuid> siteNodes;
        std::unordered_map<Uuid, Uuid> pages;
    };

    void takeIn(std::unordered_map<std::int64_t, NavigationTrailWindow> read);
    /// What became of one try of a write.
    enum class Outcome {
        done,
        /// The database was locked, or the disk full: tried again, however long it stays so.
        refused,
        /// A row it names is not stored yet (its write was refused): tried again a few
        /// times while the file takes writes, then dropped.
        notYet,
    };
    /// What a write's failure means for it: kept for a retry or given up (logged after
    /// `what` either way).
    static Outcome failed(const std::exception& error, const char* what);
    using Write = std::function<Outcome(db::NavigationHistoryRepository&)>;
    /// Writes not yet made, oldest first, with the tries each has had; used on the
    /// store's thread only.
    struct Backlog {
        std::vector<std::pair<Write, int>> writes;
        /// Writes dropped at the cap since the backlog last emptied.
        std::size_t dropped = 0;
    };
    /// Tries of a write whose rows are not stored yet.
    static constexpr int kTriesWhileRowsAreMissing = 12;
    void queue(Write write);
    void retryLater();
    static void applyRemap(std::vector<SQLiteHistoryEntry>& entries, const Remap& remap);
    static void trim(Trail& trail);

    db::DatabaseManager& database_;
    StoreQueue queue_;
    std::unordered_map<std::int64_t, Trail> trails_;
    std::unordered_map<std::int64_t, BeforeLoad> beforeLoad_;
    std::vector<Remap> remapsWhileLoading_;
    std::int64_t nextId_ = 1;
    bool loaded_ = false;
    bool opened_ = false;
    bool loading_ = false;
    sigc::signal<void()> loadedSignal_;
    std::shared_ptr<Backlog> backlog_ = std::make_shared<Backlog>();
    platform::ScopedTimer retryTimer_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
