#pragma once

#include "Database/DatabaseManager.h"
#include "Models/MindmapPersistence.h"
#include "Platform/SerialWorker.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace ombrel::db {

/// The one writer of the map's rows (topics, subtopics, site nodes, pages, and the map
/// rows the graph changes). Requests from the graph run in the order they were made on
/// the store's own thread ("map-store"); the graph never waits for
/// them, except for `saveNow` and `waitUntilIdle`. A new map's id is given out at once
/// (above every id stored) and its row written in order with the rest.
///
/// Threads: the requests are made on the main thread; everything that touches the
/// database runs on the store's thread under the connection's write lock, which also
/// guards the saved-row copies (`seed` takes it too: the background load seeds them on
/// the store's thread, the synchronous load on the main thread before the store has work).
class MindmapStore final : public MindmapPersistence {
public:
    explicit MindmapStore(DatabaseManager& database);
    /// Finishes what was handed over (a write already begun), then joins its thread.
    ~MindmapStore() override;
    MindmapStore(const MindmapStore&) = delete;
    MindmapStore& operator=(const MindmapStore&) = delete;

    /// Makes this store the one every graph uses when its environment names none.
    static void install();

    void save(std::shared_ptr<std::vector<Branch>> branches, Point center, SaveDone done) override;
    MindmapSaveOutcome saveNow(std::vector<Branch> branches, Point center) override;
    void dropQueuedSaves() override;
    int queuedSaves() const override { return queued_.load(); }
    bool takeFullSaveNeeded() override { return fullSaveNeeded_.exchange(false); }
    void seed(const std::vector<Branch>& branches) override;

    MindmapStoredMap readStoredMap(bool ownConnection) override;
    MindmapStartupGraph startupGraphFrom(MindmapStoredMap read) override;
    std::vector<Map> storedMaps() override;

    void writeRows(MindmapRowWrites writes) override;
    void movePage(MindmapPageMove move) override;
    void storeBranchOrder(std::vector<Uuid> orderedIds) override;
    void storeSiteNodeOrder(Uuid branchId, std::vector<SiteNode> nodes) override;
    void deleteBranches(std::vector<Uuid> ids, RowsRemoved done = {}) override;
    void updateMap(Map map) override;
    MapInsertOutcome insertMap(const Map& map) override;
    void deleteMap(std::int64_t mapId, RowsRemoved done) override;
    void readAllDataStoreIds(std::function<void(std::optional<std::vector<Uuid>>)> done) override;

    void runInBackground(std::function<void()> job) override;
    void waitUntilIdle() override;
    bool isStoreThread() const override;

private:
    /// Rows written (or to be written) by one request, moved into the saved copies
    /// when the request succeeds.
    struct Staged;

    /// Runs on the store's thread.
    MindmapSaveOutcome writeChanges(std::vector<Branch>& branches, const Point& center, std::uint64_t generation);
    /// Runs one immediate write under the write lock, unless the stored map is not to be
    /// written. `write` stages the rows it wrote; they are settled once it returns, and a
    /// throw counts as a failure, logged after `failurePrefix` (nothing when empty).
    void writeStaged(const std::string& failurePrefix, const std::function<void(Staged&)>& write);
    void applyRowWrites(MindmapRowWrites& writes);
    void applyPageMove(MindmapPageMove& move);
    void applySiteNodeOrder(const Uuid& branchId, const std::vector<SiteNode>& nodes);
    /// Brings the saved copies in line with what the request wrote: on success the
    /// staged rows; `forget` (and on failure every attempted id) is dropped, so the next
    /// save writes those records again.
    void settle(Staged& staged, bool succeeded);
    void checkOnStoreThread() const;
    /// Before the start-up's read, off the main thread (the store's, or the lowered one
    /// the read runs on while the store's waits): the schema's update that waited for a
    /// lock, then the mending of rows naming rows that are not stored.
    void prepareFileForReading();
    /// Writes the maps handed over and not stored yet, in order; one refused (the file
    /// locked) stays, with those after it, for the next request. Store thread.
    void insertUnsavedMaps();

    DatabaseManager& db_;

    // The rows as last written (or read at load), one digest each of the values its
    // upsert binds (`RowDigest`): a save writes a record whose row would differ. A few
    // megabytes at 100,000 pages, where copies of the records took as much as the map.
    // Guarded by the database's write lock.
    std::unordered_map<Uuid, std::uint64_t> savedBranches_;
    std::unordered_map<Uuid, std::uint64_t> savedSubtopics_;
    std::unordered_map<Uuid, std::uint64_t> savedSiteNodes_;
    std::unordered_map<Uuid, std::uint64_t> savedPages_;
    std::unordered_set<Uuid> reportedPageClashes_;
    /// Maps given an id and handed over, not stored yet (store thread).
    std::vector<Map> unsavedMaps_;
    /// The next map id to give out; 0 until read (`storedMaps`, or the first `insertMap`).
    std::atomic<std::int64_t> nextMapId_{0};

    /// Given out on the main thread, one per save handed over.
    std::atomic<std::uint64_t> lastGeneration_{0};
    /// Saves with a lower generation are dropped when they come to run.
    std::atomic<std::uint64_t> minimumGeneration_{0};
    std::uint64_t lastRunGeneration_ = 0;
    std::atomic<int> queued_{0};
    std::atomic<bool> fullSaveNeeded_{false};

    // Last: destroyed first, so queued jobs finish while the state above still exists.
    std::unique_ptr<platform::SerialWorker> worker_;
};

}  // namespace ombrel::db
