#pragma once

#include "Database/DatabaseManager.h"
#include "Database/GraphSnapshot.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ombrel::platform {
class DefaultsStore;
}

namespace ombrel::db {

/// Rebuilds the whole mind map from the database: every topic of every map, closed
/// ones included, with subtopics, site nodes and pages, plus the stored canvas centre.
/// Reads only, on the calling thread; a large map's pages are read by the calling thread
/// and one helper thread of the load's own, and its site nodes by a third, all joined
/// before `load` returns.
class DatabaseLoader {
public:
    /// Posted (user info {"error": text}) when the database holds a map that could not
    /// be loaded. The file is then left as it is and the graph tables refuse writes.
    static constexpr const char* kLoadFailedNotification = "DatabaseLoadFailed";

    struct Counts {
        std::int64_t branches = 0;
        std::int64_t siteNodes = 0;
        std::int64_t pages = 0;
        bool operator==(const Counts&) const = default;
    };

    struct LoadResult {
        enum class Status { loaded, empty, notOpen, failed };
        Status status = Status::empty;
        std::optional<GraphSnapshot> graph;  // set when loaded
        std::string error;                   // set when failed
    };

    /// Where the graph of this run comes from.
    struct StartupGraph {
        enum class Source { database, legacy, empty, databaseUnreadable };
        Source source = Source::empty;
        GraphSnapshot snapshot;
        std::optional<std::string> failure;  // set for databaseUnreadable
    };

    /// Which connections a load reads on.
    struct Reading {
        /// Read-only connections of the load's own, which take no connection mutex
        /// (`DatabaseManager::Access::readOnlyOneThread`), so that other threads' queries on
        /// the given connection never wait for the load. The load uses the given one when
        /// a reader cannot be opened or a transaction is open on it (a reader would not
        /// see its writes).
        bool ownConnections = true;
        /// With own connections, from how many page rows (told by the span of their row
        /// ids) the pages are read on two threads: a helper from the newest, from the
        /// start of the load, and the calling one from the oldest once it has read the
        /// topics, until they meet; the site nodes meanwhile on a third. No value: never.
        std::optional<std::int64_t> twoThreadsFromPages;
    };
    /// The default: own connections, two threads from 4,096 page rows.
    static Reading defaultReading();

    /// The statements a load runs after the topics' one, each stepped once
    /// (the benchmarks step the same ones bare).
    static const char* const kSubtopicsQuery;
    static const char* const kSiteNodesQuery;
    /// Pages without their embeddings (positions 9 to 12 read NULL) and with their row id
    /// last (position 18), oldest first (ties by row id); the newest first when read from
    /// the end.
    static const char* const kPagesQuery;
    static const char* const kPagesNewestFirstQuery;
    /// The topics' statement.
    static std::string topicsQuery();

    explicit DatabaseLoader(DatabaseManager& db) : DatabaseLoader(db, defaultReading()) {}
    DatabaseLoader(DatabaseManager& db, Reading reading) : db_(db), reading_(reading) {}
    /// A loader on the process-wide connection.
    static DatabaseLoader shared() { return DatabaseLoader(DatabaseManager::shared()); }

    /// The graph, or no value (database not open, no topics, or a failure; each logged).
    std::optional<GraphSnapshot> loadMindmapGraph(const platform::DefaultsStore& defaults);
    std::optional<GraphSnapshot> loadMindmapGraph();
    /// The same, telling "nothing stored" apart from "stored but unreadable".
    LoadResult load(const platform::DefaultsStore& defaults);

    /// Whether `branches` holds any row (closed topics count); false when not open or unreadable.
    bool hasData();
    /// Row counts of branches, site nodes and pages (soft-deleted rows count); no value
    /// when not open or a count query cannot be prepared.
    std::optional<Counts> getCounts();

    /// The start-up choice: the database's graph; when the database holds nothing, the
    /// legacy graph of the defaults store, else an empty graph. When the database
    /// holds a map that cannot be loaded, never the legacy graph: an empty graph, the
    /// failure recorded on the connection (graph writes refused), logged and posted.
    StartupGraph loadStartupGraph(const platform::DefaultsStore& defaults);
    StartupGraph loadStartupGraph();
    /// The same choice from a `load` already made (on another thread): main thread
    /// only, as it posts the failures.
    StartupGraph startupGraphFrom(LoadResult result, const platform::DefaultsStore& defaults);

private:
    /// The load's own reader, or nothing when it reads on `db_`.
    std::unique_ptr<DatabaseManager> openOwnReader();

    DatabaseManager& db_;
    Reading reading_;
};

}  // namespace ombrel::db
