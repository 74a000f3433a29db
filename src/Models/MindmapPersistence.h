#pragma once

#include "Models/Branch.h"
#include "Models/Map.h"
#include "Platform/Point.h"
#include "Platform/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace ombrel {

namespace db {
class DatabaseManager;
}

/// One row write of a `MindmapRowWrites` request.
namespace mindmap_rows {
/// The topic's own row (its lists are not written).
struct BranchRow {
    Branch branch;
};
struct SubtopicRow {
    Subtopic subtopic;
    Uuid branchId;
};
/// The site node's own row (its pages are not written). With `onItsOwn`, a failure is
/// logged and the other writes of the request still go in.
struct SiteNodeRow {
    SiteNode node;
    Uuid branchId;
    bool onItsOwn = false;
};
/// Inserted with ignore-on-conflict: a page refused because its site node already
/// holds a live page at that address stays unsaved, so the next save tries again
/// (`refusedNotice`, when set, is logged then).
struct PageRow {
    Page page;
    Uuid siteNodeId;
    std::string refusedNotice;
};
using Write = std::variant<BranchRow, SubtopicRow, SiteNodeRow, PageRow>;
}  // namespace mindmap_rows

/// Rows written outside the debounced save, in order, in one transaction with foreign
/// keys off when `transactional` (rows written here may name rows the save has not
/// written yet). On failure `failurePrefix` is logged with the error (nothing when empty).
struct MindmapRowWrites {
    std::string failurePrefix;
    bool transactional = false;
    std::vector<mindmap_rows::Write> writes;
};

/// A page that keeps its id and moves to another site node: the receiving node's row,
/// the rows of its other pages already stored, and the page's row filed under it.
/// Nothing is written when the page has no row yet (the next save writes it).
struct MindmapPageMove {
    Uuid pageId;
    Uuid branchId;
    SiteNode receiving;
    Page moved;
    std::string failurePrefix;
};

/// A new map row: the id it is given at once (its row follows on the store's queue), or
/// why no id could be given.
struct MapInsertOutcome {
    std::optional<std::int64_t> id;
    std::string error;
};

/// Runs on the store's thread when a removal has ended: empty on success, else why it failed.
using RowsRemoved = std::function<void(const std::string& error)>;

/// How a save ended.
struct MindmapSaveOutcome {
    enum class Kind { written, skipped, notOpen, failed };
    Kind kind = Kind::written;
    std::string message;
};

/// The stored map as read at start-up, before the start-up choice is made from it.
struct MindmapStoredMap {
    enum class Status { loaded, empty, notOpen, failed };
    Status status = Status::empty;
    /// When loaded: every topic of every map (closed ones included) with its subtopics,
    /// site nodes and pages, and the stored canvas centre.
    std::vector<Branch> branches;
    Point centerPosition{400.0, 300.0};
    /// Rows that could not be read: left out of `branches` and kept in the file as they
    /// are; the ids of those whose id could be read (records may still name them).
    std::size_t unreadableRows = 0;
    std::unordered_set<Uuid> unreadableIds;
    /// When failed: why.
    std::string error;
};

/// Where the graph of this run comes from, and what it starts with.
struct MindmapStartupGraph {
    enum class Source { database, legacy, empty, databaseUnreadable };
    Source source = Source::empty;
    std::vector<Branch> branches;
    Point centerPosition{400.0, 300.0};
    /// See `MindmapStoredMap::unreadableIds` (database source only).
    std::unordered_set<Uuid> unreadableIds;
};

/// Where the graph's rows go. The graph (main thread) hands every change over and never
/// waits: the implementation runs the requests one after another on a thread of its own,
/// in the order they were made, so an immediate write made after a save lands after it.
/// It keeps what the rows held when last written (a digest of each), so a save writes
/// only the rows that differ.
class MindmapPersistence {
public:
    using SaveDone = std::function<void(const MindmapSaveOutcome&)>;

    virtual ~MindmapPersistence() = default;

    /// Queues a save of `branches` (and the canvas centre): every record whose row
    /// differs from the one last written is written in one transaction. `done` runs on the
    /// store's thread afterwards, also for a save it did not write (`skipped`: dropped by
    /// `dropQueuedSaves`, or over a stored map that could not be read).
    virtual void save(std::shared_ptr<std::vector<Branch>> branches, Point center, SaveDone done) = 0;
    /// Writes `branches` after everything queued and waits for it (termination, tools).
    virtual MindmapSaveOutcome saveNow(std::vector<Branch> branches, Point center) = 0;
    /// Saves queued before this call are dropped when they come to run.
    virtual void dropQueuedSaves() = 0;
    /// Saves handed over and not yet finished.
    virtual int queuedSaves() const = 0;
    /// True once (then false until it happens again) when a write failed or a saved row
    /// was forgotten, so the next save must look at every record, not only changed topics.
    virtual bool takeFullSaveNeeded() = 0;

    /// Makes the saved rows exactly those of `branches` (after a load from the database,
    /// before anything changes them). Any thread; the background load calls it on the store's.
    virtual void seed(const std::vector<Branch>& branches) = 0;

    // Reading at start-up.
    /// Reads the stored map on the calling thread. With `ownConnection`, on a read-only
    /// connection of its own, so the shared one stays free for the main thread (the
    /// shared one when that cannot be opened); else on the shared connection.
    virtual MindmapStoredMap readStoredMap(bool ownConnection) = 0;
    /// The start-up choice from a read: the stored map; when nothing is stored, the
    /// legacy graph of the defaults store, else an empty one. Main thread only: a map
    /// read in part, or not at all, is told to the user, and one not read at all keeps
    /// the graph's rows from being written over in this run.
    virtual MindmapStartupGraph startupGraphFrom(MindmapStoredMap read) = 0;
    /// Every map of the map list; throws when they cannot be read.
    virtual std::vector<Map> storedMaps() = 0;

    // Immediate writes: queued behind everything handed over before.
    virtual void writeRows(MindmapRowWrites writes) = 0;
    virtual void movePage(MindmapPageMove move) = 0;
    /// Each topic id gets its position in the list as its stored order.
    virtual void storeBranchOrder(std::vector<Uuid> orderedIds) = 0;
    /// `nodes` (rows without pages, in display order) are the topic's site nodes: the ones
    /// without a row get one, then each gets its position as its stored order.
    virtual void storeSiteNodeOrder(Uuid branchId, std::vector<SiteNode> nodes) = 0;
    /// Removes the topics' rows (and, through the schema, what they hold) in one
    /// transaction: all of them or, on failure, none.
    virtual void deleteBranches(std::vector<Uuid> ids, RowsRemoved done = {}) = 0;
    virtual void updateMap(Map map) = 0;
    /// A new map row: its id is given at once, above the highest stored, and the row is
    /// queued (written again before the next request if the file refuses it).
    virtual MapInsertOutcome insertMap(const Map& map) = 0;
    /// Removes a map row and, through the schema, everything it holds (its topics, their
    /// records, its history and cached positions). The default map is refused.
    virtual void deleteMap(std::int64_t mapId, RowsRemoved done) = 0;
    /// The data-store ids of every row of the maps table (closed maps included), handed
    /// to `done` on the store's thread; absent when the table cannot be read.
    virtual void readAllDataStoreIds(std::function<void(std::optional<std::vector<Uuid>>)> done) = 0;

    /// Runs `job` on the store's thread after everything handed over (freeing a large
    /// copy, writing a dump).
    virtual void runInBackground(std::function<void()> job) = 0;
    /// Blocks until everything handed over so far has run (tests, tools and termination).
    virtual void waitUntilIdle() = 0;
    /// True on the store's own thread.
    virtual bool isStoreThread() const = 0;
};

/// Makes the store of a graph over `database` (absent: the process-wide database).
using MindmapPersistenceFactory = std::function<std::unique_ptr<MindmapPersistence>(db::DatabaseManager* database)>;

/// The factory graphs use when their environment names none. The database layer
/// installs its store; the program's start-up does it before the first graph.
void setDefaultMindmapPersistenceFactory(MindmapPersistenceFactory factory);
/// A store from the installed factory; throws `std::logic_error` when none is installed.
std::unique_ptr<MindmapPersistence> makeDefaultMindmapPersistence(db::DatabaseManager* database);

}  // namespace ombrel
