#include "Database/DatabaseLoader.h"

#include "Database/BranchRepository.h"
#include "Database/PageRepository.h"
#include "Database/SiteNodeRepository.h"
#include "Database/SubtopicRepository.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <filesystem>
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

/// Steps `s`, calling `onRow` for each row; a failing step throws.
template <typename F>
void forEachRow(Statement& s, F&& onRow) {
    for (;;) {
        const auto result = s.step();
        if (result.isRow()) {
            onRow();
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

namespace {

/// Whether every one of the date columns holds a readable date or NULL. A date that
/// does not parse would otherwise read as "no date" (a closed record as live).
bool datesReadable(const Statement& s, std::initializer_list<int> columns) {
    for (const int column : columns)
        if (!s.isNull(column) && !s.date(column)) return false;
    return true;
}

/// Column positions of the date columns of each table, in its stored column order.
constexpr std::initializer_list<int> kBranchDates = {5, 6, 7, 9, 15};  // of BranchRepository::kSelectColumns
constexpr std::initializer_list<int> kSubtopicDates = {5, 6, 8, 9};
constexpr std::initializer_list<int> kSiteNodeDates = {9, 10};
constexpr std::initializer_list<int> kPageDates = {5, 6, 7, 14, 15};

}  // namespace

// The statements of a load, one per table. Pages are read without their embedding
// columns (positions 9 to 12 stay NULL): the map never shows them.
const char* const DatabaseLoader::kSubtopicsQuery = "SELECT * FROM subtopics ORDER BY created_at";
const char* const DatabaseLoader::kSiteNodesQuery =
    "SELECT * FROM site_nodes ORDER BY COALESCE(sort_index, 9223372036854775807), timestamp";
const char* const DatabaseLoader::kPagesQuery =
    "SELECT id, site_node_id, url, title, description, timestamp, last_visited_at, deleted_at, tldr_summary,"
    " NULL, NULL, NULL, NULL, hero_image_url, pinned_at, load_on_startup_at, pin_sort_index, startup_sort_index"
    " FROM pages ORDER BY timestamp";

DatabaseLoader::LoadResult DatabaseLoader::load(const platform::DefaultsStore& defaults) {
    LoadResult result;
    if (!db_.isOpen()) {
        logLine("⚠️ DatabaseLoader: Database not open");
        result.status = LoadResult::Status::notOpen;
        return result;
    }
    try {
        GraphSnapshot graph;
        // A row that cannot be read is left out (and left alone in the file); the rest
        // of the map loads.
        auto unreadable = [&](const Statement& s, const char* table) {
            ++graph.unreadableRows;
            const auto id = s.uuid(0);
            if (id) graph.unreadableIds.insert(*id);
            logLine(std::string("⚠️ DatabaseLoader: Skipped an unreadable row of ") + table +
                    (id ? " (" + shortId(*id) + ")" : std::string()));
        };
        std::vector<Branch> branches;
        std::optional<DatabaseError> firstTopicError;
        {
            auto s = db_.prepare(topicsQuery());
            forEachRow(s, [&] {
                try {
                    Branch branch = BranchRepository::branchFromStatement(s);
                    if (!datesReadable(s, kBranchDates))
                        throw DatabaseError::executeFailed("Unreadable date in a branch row");
                    branches.push_back(std::move(branch));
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
        // One pass over each table, children filed under their parent's id in the
        // order of the query (the order each parent's own query would give).
        // The records of a table whose second column names their parent, read with `read`.
        const auto filedByParent = [&](const char* query, std::initializer_list<int> dates, const char* table,
                                       auto read, std::size_t parents) {
            auto s = db_.prepare(query);
            std::unordered_map<Uuid, std::vector<typename decltype(read(s))::value_type>> filed;
            filed.reserve(parents);
            forEachRow(s, [&] {
                decltype(read(s)) record;
                if (datesReadable(s, dates)) record = read(s);
                const auto parentId = s.uuid(1);
                if (record && parentId)
                    filed[*parentId].push_back(std::move(*record));
                else
                    unreadable(s, table);
            });
            return filed;
        };
        auto subtopicsOf =
            filedByParent(kSubtopicsQuery, kSubtopicDates, "subtopics", &SubtopicRepository::subtopicFromStatement, 0);
        std::unordered_map<Uuid, std::vector<SiteNodeRow>> nodesOf;
        std::size_t nodeCount = 0;
        {
            auto s = db_.prepare(kSiteNodesQuery);
            forEachRow(s, [&] {
                std::optional<SiteNodeRow> row;
                if (datesReadable(s, kSiteNodeDates)) row = SiteNodeRepository::siteNodeRowFromStatement(s);
                if (row) {
                    nodesOf[row->branchId].push_back(std::move(*row));
                    ++nodeCount;
                } else {
                    unreadable(s, "site_nodes");
                }
            });
        }
        auto pagesOf = filedByParent(kPagesQuery, kPageDates, "pages", &PageRepository::pageFromStatement, nodeCount);
        for (auto& branch : branches) {
            if (auto found = subtopicsOf.find(branch.id); found != subtopicsOf.end())
                branch.subtopics = std::move(found->second);
            else
                branch.subtopics.clear();
            std::vector<SiteNode> nodes;
            if (auto found = nodesOf.find(branch.id); found != nodesOf.end()) {
                nodes.reserve(found->second.size());
                for (const auto& row : found->second) {
                    std::vector<Page> pages;
                    if (auto own = pagesOf.find(row.id); own != pagesOf.end()) pages = std::move(own->second);
                    nodes.push_back(row.toSiteNode(std::move(pages)));
                }
            }
            branch.siteNodes = std::move(nodes);
        }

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
