#include "Database/DatabaseLoader.h"

#include "Database/BranchRepository.h"
#include "Database/PageRepository.h"
#include "Database/SiteNodeRepository.h"
#include "Database/SubtopicRepository.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>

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
    /// Keeps the first position of an id.
    void insert(const Uuid& id, std::uint32_t position) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        Slot& slot = slotFor(id);
        if (slot.filled) return;
        slot = Slot{id, position, true};
        ++used_;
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

/// One reader's share of the page rows: the pages of each node in the order read, and
/// the ids of the rows it could not read (no value: the id did not read either).
struct PageRowsRead {
    std::vector<std::vector<Page>> nodePages;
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

/// Reads the page rows of `s` (one of the loader's page statements) into `read`, each
/// into the list of its node. A page of a node that was not read is left out.
void readPageRows(Statement& s, const IdIndex& nodeAt, PageShare share, PageRowClaims* claims, PageRowsRead& read) {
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
            // Read in place, at the end of its node's list.
            auto& list = read.nodePages[*node];
            if (PageRepository::readPage(s, list.emplace_back(), UnreadableDate::refuseRow)) return true;
            list.pop_back();
        } else if (siteNodeId && PageRepository::pageFromStatement(s, UnreadableDate::refuseRow)) {
            return true;  // a page of a node not read: left out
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

        // Site nodes are kept as rows until their pages are in.
        std::vector<SiteNodeRow> nodeRows;
        std::vector<std::uint32_t> nodeBranch;
        IdIndex nodeAt;
        {
            auto s = source.prepare(kSiteNodesQuery);
            forEachRow(s, [&] {
                auto row = SiteNodeRepository::siteNodeRowFromStatement(s, UnreadableDate::refuseRow);
                if (!row) {
                    unreadable(s, "site_nodes");
                    return;
                }
                const auto parent = branchAt.find(row->branchId);
                if (parent == branchAt.end()) return;
                nodeAt.insert(row->id, static_cast<std::uint32_t>(nodeRows.size()));
                nodeBranch.push_back(parent->second);
                nodeRows.push_back(std::move(*row));
            });
        }

        // The pages, oldest first. A large map's are read by two threads on two
        // connections, this one from the oldest and a helper from the newest, until they
        // meet; each node's list is then its oldest-first share followed by the other
        // share reversed, exactly as one pass would give it.
        PageRowsRead oldest;
        oldest.nodePages.resize(nodeRows.size());
        std::optional<std::pair<std::int64_t, std::uint64_t>> span;
        if (ownReader && reading_.twoThreadsFromPages) span = pageRowIdSpan(source, *reading_.twoThreadsFromPages);
        if (!span) {
            auto s = source.prepare(kPagesQuery);
            readPageRows(s, nodeAt, PageShare::all, nullptr, oldest);
        } else {
            PageRowClaims claims(span->first, span->second);
            PageRowsRead newest;
            newest.nodePages.resize(nodeRows.size());
            std::exception_ptr newestFailure;
            // Nothing else writes pages while the map loads (their one writer is the
            // thread that loads it); a row written meanwhile may be left out, as with
            // one pass, and no row is ever read twice.
            std::optional<std::thread> helper;
            try {
                helper.emplace([&] {
                    std::unique_ptr<DatabaseManager> reader;
                    std::optional<Statement> s;
                    try {
                        // A connection of this thread's own (it takes no mutex).
                        reader = db_.openReader();
                        s.emplace(reader->prepare(kPagesNewestFirstQuery));
                    } catch (const std::exception& error) {
                        // Nothing taken: the other reader reads every row.
                        logLine(std::string("⚠️ DatabaseLoader: Reading the pages on one thread: ") + error.what());
                        return;
                    }
                    try {
                        readPageRows(*s, nodeAt, PageShare::fromNewest, &claims, newest);
                    } catch (...) {
                        newestFailure = std::current_exception();
                    }
                });
            } catch (const std::system_error& error) {
                logLine(std::string("⚠️ DatabaseLoader: Reading the pages on one thread: ") + error.what());
            }
            try {
                auto s = source.prepare(kPagesQuery);
                readPageRows(s, nodeAt, PageShare::fromOldest, &claims, oldest);
            } catch (...) {
                claims.abandoned.store(true, std::memory_order_relaxed);
                if (helper) helper->join();
                throw;
            }
            if (helper) helper->join();
            if (newestFailure) std::rethrow_exception(newestFailure);
            for (std::size_t i = 0; i < nodeRows.size(); ++i) {
                auto& later = newest.nodePages[i];
                if (later.empty()) continue;
                auto& list = oldest.nodePages[i];
                if (list.empty()) {
                    // Only newer pages (a node visited lately): its own list, turned round.
                    std::reverse(later.begin(), later.end());
                    list = std::move(later);
                    continue;
                }
                list.reserve(list.size() + later.size());
                std::move(later.rbegin(), later.rend(), std::back_inserter(list));
            }
            oldest.unreadable.insert(oldest.unreadable.end(), newest.unreadable.rbegin(), newest.unreadable.rend());
            logLine("📦 DatabaseLoader: Read the pages on two threads (" + std::to_string(oldest.rows) + " rows from the oldest, " +
                    std::to_string(newest.rows) + " from the newest)");
        }
        for (const auto& id : oldest.unreadable) noteUnreadableRow(graph, "pages", id);
        {
            std::vector<std::uint32_t> nodesOfBranch(branches.size(), 0);
            for (const auto branch : nodeBranch) ++nodesOfBranch[branch];
            for (std::size_t i = 0; i < branches.size(); ++i) branches[i].siteNodes.reserve(nodesOfBranch[i]);
        }
        for (std::size_t i = 0; i < nodeRows.size(); ++i)
            branches[nodeBranch[i]].siteNodes.push_back(std::move(nodeRows[i]).toSiteNode(std::move(oldest.nodePages[i])));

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
