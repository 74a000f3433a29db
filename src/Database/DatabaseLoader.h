#pragma once

#include "Database/DatabaseManager.h"
#include "Database/GraphSnapshot.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ombrel::platform {
class DefaultsStore;
}

namespace ombrel::db {

/// Rebuilds the whole mind map from the database: every topic of every map, closed
/// ones included, with subtopics, site nodes and pages, plus the stored canvas centre.
/// Reads only; runs on the calling thread.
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

    /// The statements a load runs after the topics' one, each stepped once
    /// (the benchmarks step the same ones bare).
    static const char* const kSubtopicsQuery;
    static const char* const kSiteNodesQuery;
    static const char* const kPagesQuery;
    /// The topics' statement.
    static std::string topicsQuery();

    explicit DatabaseLoader(DatabaseManager& db) : db_(db) {}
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
    DatabaseManager& db_;
};

}  // namespace ombrel::db
