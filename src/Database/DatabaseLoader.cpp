#include "Database/DatabaseLoader.h"

#include "Database/BranchRepository.h"
#include "Database/NodePageLists.h"
#include "Database/PageRepository.h"
#include "Database/SiteNodeRepository.h"
#include "Database/SubtopicRepository.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/NamedThread.h"
#include "Platform/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace ombrel::db {

std::string DatabaseLoader::topicsQuery() {
    return std::string("SELECT ") + BranchRepository::kSelectColumns +
           " FROM branches ORDER BY COALESCE(sort_index, 9223372036854775807), created_at";
}

namespace {

using platform::logLine;

/// A step that fails part-way through a query: the stored map cannot be read whole.
struct UnreadableRows : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Steps `s`, calling `onRow` for each row (until it answers false, when it answers);
/// a failing step throws. The connection is held through each step and the reading of
/// its row.
template <typename F>
void forEachRow(Statement& s, F&& onRow) {
    for (;;) {
        Statement::RowHold hold(s);
        const auto result = s.step();
        if (result.isRow()) {
            if constexpr (std::is_same_v<std::invoke_result_t<F&>, bool>) {
                if (!onRow()) return;
            } else {
                onRow();
            }
        } else if (result.isDone()) {
            return;
        } else {
            throw UnreadableRows(DatabaseError::executeFailed(result.message).what());
        }
    }
}

std::int64_t countOf(DatabaseManager& db, const char* table) {
    auto s = db.prepare(std::string("SELECT COUNT(*) FROM ") + table);
    if (!s.step().isRow()) return 0;
    return s.int64(0).value_or(0);
}

}  // namespace

std::optional<GraphSnapshot> DatabaseLoader::loadMindmapGraph() {
    return loadMindmapGraph(platform::DefaultsStore::standard());
}

std::optional<GraphSnapshot> DatabaseLoader::loadMindmapGraph(const platform::DefaultsStore& defaults) {
    auto result = load(defaults);
    return std::move(result.graph);
}

DatabaseLoader::Reading DatabaseLoader::defaultReading() {
    Reading reading;
    reading.ownConnections = true;
    reading.twoThreadsFromPages = 4096;
    return reading;
}

// The statements of a load, one per table. Pages are read without their embedding
// columns (positions 9 to 12 stay NULL): the map never shows them. Both page statements
// walk `idx_pages_timestamp` (whose entries end with the row id), one from each end, so
// each gives exactly the other's order reversed.
const char* const DatabaseLoader::kSubtopicsQuery = "SELECT * FROM subtopics ORDER BY created_at";
const char* const DatabaseLoader::kSiteNodesQuery =
    "SELECT * FROM site_nodes ORDER BY COALESCE(sort_index, 9223372036854775807), timestamp";
const char* const DatabaseLoader::kPagesQuery =
    "SELECT id, site_node_id, url, title, description, timestamp, last_visited_at, deleted_at, tldr_summary,"
    " NULL, NULL, NULL, NULL, hero_image_url, pinned_at, load_on_startup_at, pin_sort_index, startup_sort_index,"
    " rowid FROM pages ORDER BY timestamp, rowid";
const char* const DatabaseLoader::kPagesNewestFirstQuery =
    "SELECT id, site_node_id, url, title, description, timestamp, last_visited_at, deleted_at, tldr_summary,"
    " NULL, NULL, NULL, NULL, hero_image_url, pinned_at, load_on_startup_at, pin_sort_index, startup_sort_index,"
    " rowid FROM pages ORDER BY timestamp DESC, rowid DESC";

namespace {

/// Hashes an id by its two halves.
struct UuidKeyHash {
    std::size_t operator()(const Uuid& id) const noexcept {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        std::memcpy(&high, id.bytes().data(), 8);
        std::memcpy(&low, id.bytes().data() + 8, 8);
        return static_cast<std::size_t>((high ^ (low * 0x9e3779b97f4a7c15ULL)) * 0xbf58476d1ce4e5b9ULL);
    }
};

/// Positions by id in one flat table (open addressing): the load looks up the site
/// node of each of 100,000 pages, in an order unrelated to the nodes'.
class IdIndex {
public:
    /// Keeps the first position of an id; answers the position kept.
    std::uint32_t insert(const Uuid& id, std::uint32_t position) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        Slot& slot = slotFor(id);
        if (slot.filled) return slot.position;
        slot = Slot{id, position, true};
        ++used_;
        return position;
    }
    const std::uint32_t* find(const Uuid& id) const {
        if (slots_.empty()) return nullptr;
        const Slot& slot = const_cast<IdIndex*>(this)->slotFor(id);
        return slot.filled ? &slot.position : nullptr;
    }

private:
    struct Slot {
        Uuid id;
        std::uint32_t position = 0;
        bool filled = false;
    };
    Slot& slotFor(const Uuid& id) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = UuidKeyHash()(id) >> 20;; ++i) {
            Slot& slot = slots_[i & mask];
            if (!slot.filled || slot.id == id) return slot;
        }
    }
    void grow() {
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::max<std::size_t>(64, slots_.size() * 2)));
        used_ = 0;
        for (const Slot& slot : old)
            if (slot.filled) insert(slot.id, slot.position);
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

/// The page rows taken by the two readers of a split page load, one bit per row id over
/// the span the rows had when the load began. Each reader takes the rows it meets; the
/// first row a reader finds taken is where it met the other, which has taken every row
/// beyond it (each reads the other's order reversed).
class PageRowClaims {
public:
    enum class Claim { taken, takenByOther, outsideSpan };

    PageRowClaims(std::int64_t firstRowId, std::uint64_t span)
        : first_(firstRowId), span_(span), words_(static_cast<std::size_t>((span + 63) / 64)) {}

    Claim claim(std::int64_t rowId) {
        // Unsigned, so that a row id below the first wraps far outside the span.
        const std::uint64_t offset = static_cast<std::uint64_t>(rowId) - static_cast<std::uint64_t>(first_);
        if (offset >= span_) return Claim::outsideSpan;
        const std::uint64_t bit = std::uint64_t{1} << (offset % 64);
        const std::uint64_t before = words_[static_cast<std::size_t>(offset / 64)].fetch_or(bit, std::memory_order_relaxed);
        return (before & bit) ? Claim::takenByOther : Claim::taken;
    }

    /// Set when the other reader failed: there is no need to go on.
    std::atomic<bool> abandoned{false};

private:
    std::int64_t first_;
    std::uint64_t span_;
    std::vector<std::atomic<std::uint64_t>> words_;
};

/// The largest span of page row ids read on two threads (8 MiB of claims); a wider one,
/// which only a file with row ids set by hand has, is read on one.
constexpr std::uint64_t kMaxPageRowIdSpan = std::uint64_t{1} << 26;

/// What one reader of the page rows met besides the pages: the ids of the rows it could
/// not read (no value: the id did not read either) and how many rows it took.
struct PageRowsRead {
    std::vector<std::optional<Uuid>> unreadable;
    std::size_t rows = 0;
};

/// Which share of the rows a page reader takes.
enum class PageShare {
    /// Every row (no other reader).
    all,
    /// From the oldest, until it meets the other reader; rows outside the claims' span too.
    fromOldest,
    /// From the newest, until it meets the other reader.
    fromNewest,
};

/// Node lists that grow as pages come (one reader, counts unknown).
class GrowingPageLists {
public:
    explicit GrowingPageLists(std::size_t nodes) : lists_(nodes) {}
    Page& next(std::uint32_t node) {
        dropUnkept();
        pending_ = &lists_[node];
        return pending_->emplace_back();
    }
    /// A page of a node that was not read: read (to tell whether it reads) and left out.
    Page& nextOutside(const Uuid&) {
        dropUnkept();
        return outside_;
    }
    void keep() { pending_ = nullptr; }
    std::vector<std::vector<Page>> finish() {
        dropUnkept();
        return std::move(lists_);
    }

private:
    void dropUnkept() {
        if (pending_) pending_->pop_back();
        pending_ = nullptr;
    }
    std::vector<std::vector<Page>> lists_;
    std::vector<Page>* pending_ = nullptr;
    Page outside_;
};

/// Reads the page rows of `s` (one of the loader's page statements), each in place into
/// the record `lists.next(node)` gives for its node (`node` its position in `nodeAt`), or
/// `lists.nextOutside(id)` for a node `nodeAt` does not hold.
template <typename Lists>
void readPageRows(Statement& s, const IdIndex& nodeAt, PageShare share, PageRowClaims* claims, Lists& lists,
                  PageRowsRead& read) {
    forEachRow(s, [&]() -> bool {
        if (share != PageShare::all) {
            if (claims->abandoned.load(std::memory_order_relaxed)) return false;
            switch (claims->claim(s.int64(18).value_or(0))) {
                case PageRowClaims::Claim::taken: break;
                case PageRowClaims::Claim::takenByOther: return false;
                case PageRowClaims::Claim::outsideSpan:
                    // Written after the span was read: the oldest-first reader takes it.
                    if (share == PageShare::fromNewest) return true;
                    break;
            }
        }
        ++read.rows;
        const auto siteNodeId = s.uuid(1);
        const std::uint32_t* node = siteNodeId ? nodeAt.find(*siteNodeId) : nullptr;
        if (node) {
            if (PageRepository::readPage(s, lists.next(*node), UnreadableDate::refuseRow)) {
                lists.keep();
                return true;
            }
        } else if (siteNodeId && PageRepository::readPage(s, lists.nextOutside(*siteNodeId), UnreadableDate::refuseRow)) {
            lists.keep();
            return true;
        }
        read.unreadable.push_back(s.uuid(0));
        return true;
    });
}

/// Notes a row the load leaves out, in the graph and the log.
void noteUnreadableRow(GraphSnapshot& graph, const char* table, const std::optional<Uuid>& id) {
    ++graph.unreadableRows;
    if (id) graph.unreadableIds.insert(*id);
    logLine(std::string("⚠️ DatabaseLoader: Skipped an unreadable row of ") + table +
            (id ? " (" + shortId(*id) + ")" : std::string()));
}

/// The span of the page row ids, when the pages are worth reading on two threads.
std::optional<std::pair<std::int64_t, std::uint64_t>> pageRowIdSpan(DatabaseManager& reader, std::int64_t fromPages) {
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> last;
    try {
        auto s = reader.prepare("SELECT (SELECT min(rowid) FROM pages), (SELECT max(rowid) FROM pages)");
        if (!s.step().isRow()) return std::nullopt;
        first = s.int64(0);
        last = s.int64(1);
    } catch (const DatabaseError&) {
        return std::nullopt;  // read on one thread, which reports what is wrong
    }
    if (!first || !last) return std::nullopt;
    const std::uint64_t span = static_cast<std::uint64_t>(*last) - static_cast<std::uint64_t>(*first) + 1;
    if (span == 0 || span > kMaxPageRowIdSpan || span < static_cast<std::uint64_t>(std::max<std::int64_t>(fromPages, 1)))
        return std::nullopt;
    return std::make_pair(*first, span);
}

/// How many pages each node id names (either letter case counts as one id).
const char* const kPageCountsQuery = "SELECT site_node_id, COUNT(*) FROM pages GROUP BY site_node_id";

/// The second reader of a split page load, on a thread and a connection of its own. It
/// starts with the load: it counts the pages of each node id and makes the lists they
/// go into (one per node id, each made once at its size when a reader first needs it),
/// then reads the pages from the newest while the loading thread reads the topics and
/// site nodes, and from then on the pages from the oldest, until the two meet.
class PageReadHelper {
public:
    PageReadHelper(DatabaseManager& db, std::int64_t firstRowId, std::uint64_t span) : claims_(firstRowId, span) {
        try {
            thread_.emplace(platform::startThread("map-read-pages", [this, &db] { run(db); }));
        } catch (const std::system_error& error) {
            logLine(std::string("⚠️ DatabaseLoader: Reading the pages on one thread: ") + error.what());
        }
    }
    ~PageReadHelper() { stop(); }
    PageReadHelper(const PageReadHelper&) = delete;
    PageReadHelper& operator=(const PageReadHelper&) = delete;

    /// Waits for the lists: false when the helper does not read (the loading thread then
    /// reads every page on its own).
    bool waitForLists() {
        if (!thread_) return false;
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stage_ != Stage::counting; });
        return stage_ == Stage::reading;
    }

    // Once `waitForLists` answered true:
    /// Positions of the lists by node id.
    const IdIndex& listAt() const { return listAt_; }
    NodePageLists& lists() { return *lists_; }
    PageRowClaims& claims() { return claims_; }

    /// Ends the helper's read at its next row and waits for it; once.
    void stop() {
        claims_.abandoned.store(true, std::memory_order_relaxed);
        if (!thread_) return;
        thread_->join();
        thread_.reset();
    }
    /// After the loading thread's own share: waits for the helper's and throws its failure.
    void join() {
        if (thread_) {
            thread_->join();
            thread_.reset();
        }
        if (failure_) std::rethrow_exception(failure_);
    }
    /// The helper's filler (the lists' back) and what it met, once joined.
    NodePageLists::Filler& back() { return *back_; }
    const PageRowsRead& read() const { return read_; }

private:
    enum class Stage { counting, reading, notReading };

    void run(DatabaseManager& db) {
        std::unique_ptr<DatabaseManager> reader;
        std::optional<Statement> pages;
        try {
            // A connection of this thread's own (it takes no mutex).
            reader = db.openReader();
            pages.emplace(reader->prepare(DatabaseLoader::kPagesNewestFirstQuery));
            std::vector<std::uint32_t> counts;
            auto s = reader->prepare(kPageCountsQuery);
            forEachRow(s, [&] {
                const auto id = s.uuid(0);
                const std::int64_t count = s.int64(1).value_or(0);
                if (!id || count <= 0) return;
                // Ids that differ only in letter case share a list.
                const std::uint32_t at = listAt_.insert(*id, static_cast<std::uint32_t>(counts.size()));
                if (at == counts.size()) counts.push_back(0);
                counts[at] = static_cast<std::uint32_t>(std::min<std::int64_t>(std::int64_t{counts[at]} + count, UINT32_MAX));
            });
            lists_.emplace(std::move(counts));
            back_.emplace(lists_->filler(NodePageLists::End::back));
        } catch (const std::exception& error) {
            // Nothing taken: the loading thread reads every row.
            logLine(std::string("⚠️ DatabaseLoader: Reading the pages on one thread: ") + error.what());
            setStage(Stage::notReading);
            return;
        }
        setStage(Stage::reading);
        try {
            readPageRows(*pages, listAt_, PageShare::fromNewest, &claims_, *back_, read_);
        } catch (...) {
            failure_ = std::current_exception();
        }
    }
    void setStage(Stage stage) {
        std::lock_guard lock(mutex_);
        stage_ = stage;
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    Stage stage_ = Stage::counting;
    PageRowClaims claims_;
    IdIndex listAt_;
    std::optional<NodePageLists> lists_;
    std::optional<NodePageLists::Filler> back_;
    PageRowsRead read_;
    std::exception_ptr failure_;
    std::optional<std::thread> thread_;
};

/// The readable site-node rows of the table in the order of the loader's statement, their
/// list made at the table's size (a count is cheap; growing the list would write every row
/// twice), and the ids of the rows that do not read. Stops early when `stop` is set.
void readSiteNodeRows(DatabaseManager& reader, std::vector<SiteNodeRow>& rows,
                      std::vector<std::optional<Uuid>>& unreadable, const std::atomic<bool>& stop) {
    rows.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(countOf(reader, "site_nodes"), 0, 1 << 22)));
    auto s = reader.prepare(DatabaseLoader::kSiteNodesQuery);
    forEachRow(s, [&]() -> bool {
        if (stop.load(std::memory_order_relaxed)) return false;
        if (auto row = SiteNodeRepository::siteNodeRowFromStatement(s, UnreadableDate::refuseRow))
            rows.push_back(std::move(*row));
        else
            unreadable.push_back(s.uuid(0));
        return true;
    });
}

/// Reads the site-node rows on a thread and a connection of its own, while the loading
/// thread reads the topics and pages (a large map's load).
class SiteNodeReadThread {
public:
    explicit SiteNodeReadThread(DatabaseManager& db) {
        try {
            thread_.emplace(platform::startThread("map-read-nodes", [this, &db] { run(db); }));
        } catch (const std::system_error& error) {
            logLine(std::string("⚠️ DatabaseLoader: Reading the site nodes on the loading thread: ") + error.what());
        }
    }
    ~SiteNodeReadThread() {
        stop_.store(true, std::memory_order_relaxed);
        if (thread_) thread_->join();
    }
    SiteNodeReadThread(const SiteNodeReadThread&) = delete;
    SiteNodeReadThread& operator=(const SiteNodeReadThread&) = delete;

    /// Waits for the rows and throws the read's failure; false when they were not read
    /// (no connection or no thread: the loading thread reads them).
    bool join() {
        if (thread_) {
            thread_->join();
            thread_.reset();
        }
        if (failure_) std::rethrow_exception(failure_);
        return read_;
    }

    std::vector<SiteNodeRow> rows;
    std::vector<std::optional<Uuid>> unreadable;

private:
    void run(DatabaseManager& db) {
        std::unique_ptr<DatabaseManager> reader;
        try {
            reader = db.openReader();
        } catch (const std::exception& error) {
            logLine(std::string("⚠️ DatabaseLoader: Reading the site nodes on the loading thread: ") + error.what());
            return;
        }
        try {
            readSiteNodeRows(*reader, rows, unreadable, stop_);
            read_ = true;
        } catch (...) {
            failure_ = std::current_exception();
        }
    }

    std::atomic<bool> stop_{false};
    bool read_ = false;
    std::exception_ptr failure_;
    std::optional<std::thread> thread_;
};

}  // namespace

std::unique_ptr<DatabaseManager> DatabaseLoader::openOwnReader() {
    // A transaction open on the given connection holds writes no other connection sees yet.
    if (!reading_.ownConnections || db_.inTransaction()) return nullptr;
    try {
        return db_.openReader();
    } catch (const std::exception& error) {
        logLine(std::string("⚠️ DatabaseLoader: Reading on the shared connection: ") + error.what());
        return nullptr;
    }
}

DatabaseLoader::LoadResult DatabaseLoader::load(const platform::DefaultsStore& defaults) {
    LoadResult result;
    if (!db_.isOpen()) {
        logLine("⚠️ DatabaseLoader: Database not open");
        result.status = LoadResult::Status::notOpen;
        return result;
    }
    try {
        const std::unique_ptr<DatabaseManager> ownReader = openOwnReader();
        DatabaseManager& source = ownReader ? *ownReader : db_;
        GraphSnapshot graph;
        // A row that cannot be read is left out (and left alone in the file); the rest
        // of the map loads. Every date of a row must read: one that does not would
        // otherwise read as "no date" (a closed record as live).
        auto unreadable = [&](const Statement& s, const char* table) { noteUnreadableRow(graph, table, s.uuid(0)); };
        // Site nodes by id, for their pages.
        IdIndex nodeAt;
        // A large map's pages are read by two threads on two connections, a helper from
        // the newest and this one from the oldest, until they meet. The helper starts now
        // and reads while this thread reads the topics and site nodes.
        std::optional<PageReadHelper> helper;
        std::optional<SiteNodeReadThread> nodeReader;
        if (ownReader && reading_.twoThreadsFromPages) {
            if (const auto span = pageRowIdSpan(source, *reading_.twoThreadsFromPages)) {
                helper.emplace(db_, span->first, span->second);
                // The site nodes too, on a third: the pages do not need them until the end.
                nodeReader.emplace(db_);
            }
        }
        std::vector<Branch> branches;
        std::optional<DatabaseError> firstTopicError;
        {
            auto s = source.prepare(topicsQuery());
            forEachRow(s, [&] {
                try {
                    branches.push_back(BranchRepository::branchFromStatement(s, UnreadableDate::refuseRow));
                } catch (const DatabaseError& error) {
                    if (!firstTopicError) firstTopicError = error;
                    unreadable(s, "branches");
                }
            });
        }
        if (branches.empty() && firstTopicError) {
            // Rows are stored but none can be read: that is a map that failed to load,
            // not an empty one.
            throw *firstTopicError;
        }
        if (branches.empty()) {
            logLine("📦 DatabaseLoader: No branches found in database");
            result.status = LoadResult::Status::empty;
            return result;
        }

        // One pass over each table; each record goes straight into the list of its
        // parent, in the order of the query (the order each parent's own query would
        // give). Records whose parent was not read are left out.
        std::unordered_map<Uuid, std::uint32_t, UuidKeyHash> branchAt;
        branchAt.reserve(branches.size());
        for (std::uint32_t i = 0; i < branches.size(); ++i) branchAt.emplace(branches[i].id, i);

        {
            auto s = source.prepare(kSubtopicsQuery);
            forEachRow(s, [&] {
                auto subtopic = SubtopicRepository::subtopicFromStatement(s, UnreadableDate::refuseRow);
                const auto branchId = s.uuid(1);
                if (!subtopic || !branchId) {
                    unreadable(s, "subtopics");
                    return;
                }
                if (const auto parent = branchAt.find(*branchId); parent != branchAt.end())
                    branches[parent->second].subtopics.push_back(std::move(*subtopic));
            });
        }

        // Site nodes are kept as rows until their pages are in: those of a topic that was
        // read, found by id (the first row of an id).
        std::vector<SiteNodeRow> nodeRows;
        std::vector<std::uint32_t> nodeBranch;
        auto readSiteNodes = [&] {
            std::vector<std::optional<Uuid>> unreadableNodes;
            if (nodeReader && nodeReader->join()) {
                nodeRows = std::move(nodeReader->rows);
                unreadableNodes = std::move(nodeReader->unreadable);
            } else {
                const std::atomic<bool> never{false};
                readSiteNodeRows(source, nodeRows, unreadableNodes, never);
            }
            for (const auto& id : unreadableNodes) noteUnreadableRow(graph, "site_nodes", id);
            nodeBranch.reserve(nodeRows.size());
            std::size_t kept = 0;
            for (std::size_t i = 0; i < nodeRows.size(); ++i) {
                const auto parent = branchAt.find(nodeRows[i].branchId);
                if (parent == branchAt.end()) continue;
                if (kept != i) nodeRows[kept] = std::move(nodeRows[i]);
                nodeAt.insert(nodeRows[kept].id, static_cast<std::uint32_t>(kept));
                nodeBranch.push_back(parent->second);
                ++kept;
            }
            nodeRows.erase(nodeRows.begin() + static_cast<std::ptrdiff_t>(kept), nodeRows.end());
        };

        // The pages, oldest first, each read in place into its node's list. Split between
        // two readers, the lists are those the helper made, one per node id, each filled
        // from both ends: the oldest-first share from the front, the other from the back,
        // which gives exactly the order of one pass.
        std::vector<std::vector<Page>> nodePages;
        PageRowsRead oldest;
        if (helper && helper->waitForLists()) {
            auto front = helper->lists().filler(NodePageLists::End::front);
            try {
                auto s = source.prepare(kPagesQuery);
                readPageRows(s, helper->listAt(), PageShare::fromOldest, &helper->claims(), front, oldest);
            } catch (...) {
                helper->stop();
                throw;
            }
            helper->join();
            readSiteNodes();
            auto& back = helper->back();
            auto lists = helper->lists().finish(front, back);
            nodePages.resize(nodeRows.size());
            for (std::size_t i = 0; i < nodeRows.size(); ++i) {
                // A node whose id another row repeats in another letter case gets no pages (as
                // with one pass): the list goes to the first.
                if (const std::uint32_t* first = nodeAt.find(nodeRows[i].id); !first || *first != i) continue;
                if (const std::uint32_t* list = helper->listAt().find(nodeRows[i].id)) nodePages[i] = std::move(lists[*list]);
            }
            // Pages of node ids the count did not see (written since): each id's pages all
            // came this way, oldest-first share first.
            for (auto& [id, page] : front.outside())
                if (const std::uint32_t* node = nodeAt.find(id)) nodePages[*node].push_back(std::move(page));
            for (auto it = back.outside().rbegin(); it != back.outside().rend(); ++it)
                if (const std::uint32_t* node = nodeAt.find(it->first)) nodePages[*node].push_back(std::move(it->second));
            oldest.unreadable.insert(oldest.unreadable.end(), helper->read().unreadable.rbegin(), helper->read().unreadable.rend());
            graph.pageReadSplit = GraphSnapshot::PageReadSplit{oldest.rows, helper->read().rows};
            logLine("📦 DatabaseLoader: Read the pages on two threads (" + std::to_string(oldest.rows) + " rows from the oldest, " +
                    std::to_string(helper->read().rows) + " from the newest)");
        } else {
            helper.reset();
            readSiteNodes();
            GrowingPageLists lists(nodeRows.size());
            auto s = source.prepare(kPagesQuery);
            readPageRows(s, nodeAt, PageShare::all, nullptr, lists, oldest);
            nodePages = lists.finish();
        }
        for (const auto& id : oldest.unreadable) noteUnreadableRow(graph, "pages", id);
        {
            std::vector<std::uint32_t> nodesOfBranch(branches.size(), 0);
            for (const auto branch : nodeBranch) ++nodesOfBranch[branch];
            for (std::size_t i = 0; i < branches.size(); ++i) branches[i].siteNodes.reserve(nodesOfBranch[i]);
        }
        for (std::size_t i = 0; i < nodeRows.size(); ++i)
            branches[nodeBranch[i]].siteNodes.push_back(std::move(nodeRows[i]).toSiteNode(std::move(nodePages[i])));

        graph.branches = std::move(branches);
        if (auto center = GraphSnapshot::storedCenter(defaults)) graph.centerPosition = *center;
        logLine("📦 DatabaseLoader: Loaded " + std::to_string(graph.branches.size()) + " branches from database");
        if (graph.unreadableRows > 0)
            logLine("⚠️ DatabaseLoader: " + std::to_string(graph.unreadableRows) +
                    " rows could not be read and are left as they are");
        result.status = LoadResult::Status::loaded;
        result.graph = std::move(graph);
    } catch (const std::exception& error) {
        logLine(std::string("⚠️ DatabaseLoader: Failed to load mindmap: ") + error.what());
        result.status = LoadResult::Status::failed;
        result.error = error.what();
    }
    return result;
}

bool DatabaseLoader::hasData() {
    if (!db_.isOpen()) return false;
    try {
        auto s = db_.prepare("SELECT COUNT(*) FROM branches");
        if (!s.step().isRow()) return false;
        return s.int64(0).value_or(0) > 0;
    } catch (const DatabaseError&) {
        return false;
    }
}

std::optional<DatabaseLoader::Counts> DatabaseLoader::getCounts() {
    if (!db_.isOpen()) return std::nullopt;
    try {
        Counts counts;
        counts.branches = countOf(db_, "branches");
        counts.siteNodes = countOf(db_, "site_nodes");
        counts.pages = countOf(db_, "pages");
        return counts;
    } catch (const DatabaseError&) {
        return std::nullopt;
    }
}

DatabaseLoader::StartupGraph DatabaseLoader::loadStartupGraph() {
    return loadStartupGraph(platform::DefaultsStore::standard());
}

DatabaseLoader::StartupGraph DatabaseLoader::loadStartupGraph(const platform::DefaultsStore& defaults) {
    return startupGraphFrom(load(defaults), defaults);
}

DatabaseLoader::StartupGraph DatabaseLoader::startupGraphFrom(LoadResult result,
                                                              const platform::DefaultsStore& defaults) {
    StartupGraph startup;
    std::optional<std::string> failure;
    switch (result.status) {
        case LoadResult::Status::loaded:
            startup.source = StartupGraph::Source::database;
            startup.snapshot = std::move(*result.graph);
            if (const std::size_t skipped = startup.snapshot.unreadableRows; skipped > 0) {
                const std::string rows = skipped == 1 ? "1 entry" : std::to_string(skipped) + " entries";
                postDatabaseProblem("Part of your map could not be read",
                                    rows + " of your map could not be read and " + (skipped == 1 ? "is" : "are") +
                                        " not shown. " + (skipped == 1 ? "It is" : "They are") +
                                        " kept unchanged in the database.");
            }
            return startup;
        case LoadResult::Status::failed:
            failure = result.error;
            break;
        case LoadResult::Status::notOpen: {
            // A database file that holds something but could not be opened is not "empty".
            std::error_code ec;
            const auto path = db_.databasePath();
            const auto size = std::filesystem::file_size(path, ec);
            if (!ec && size > 0) failure = "The database at " + path.string() + " could not be opened";
            break;
        }
        case LoadResult::Status::empty:
            break;
    }

    if (failure) {
        startup.source = StartupGraph::Source::databaseUnreadable;
        startup.failure = failure;
        db_.setGraphLoadFailure(failure);
        logLine("❌ DatabaseLoader: The stored map could not be loaded; the database file is left as it is: " +
                *failure);
        platform::NotificationCenter::defaultCenter().post(
            kLoadFailedNotification,
            {{"error", *failure},
             {"title", "Your map could not be loaded"},
             {"message", "Ombrel could not read the stored map. It is kept unchanged on disk, and nothing is saved "
                         "over it in this session. (" + *failure + ")"}});
        return startup;
    }

    if (auto bytes = GraphSnapshot::legacyBytes(defaults)) {
        if (auto legacy = GraphSnapshot::decodeLegacy(*bytes)) {
            startup.source = StartupGraph::Source::legacy;
            startup.snapshot = std::move(*legacy);
            return startup;
        }
    }
    startup.source = StartupGraph::Source::empty;
    return startup;
}

}  // namespace ombrel::db
