#include "Database/DatabaseLoader.h"

#include "Database/BranchRepository.h"
#include "Database/PageRepository.h"
#include "Database/SiteNodeRepository.h"
#include "Database/SubtopicRepository.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <cstring>
#include <algorithm>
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

/// Steps `s`, calling `onRow` for each row; a failing step throws. The connection is
/// held through each step and the reading of its row.
template <typename F>
void forEachRow(Statement& s, F&& onRow) {
    for (;;) {
        Statement::RowHold hold(s);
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

// The statements of a load, one per table. Pages are read without their embedding
// columns (positions 9 to 12 stay NULL): the map never shows them.
const char* const DatabaseLoader::kSubtopicsQuery = "SELECT * FROM subtopics ORDER BY created_at";
const char* const DatabaseLoader::kSiteNodesQuery =
    "SELECT * FROM site_nodes ORDER BY COALESCE(sort_index, 9223372036854775807), timestamp";
const char* const DatabaseLoader::kPagesQuery =
    "SELECT id, site_node_id, url, title, description, timestamp, last_visited_at, deleted_at, tldr_summary,"
    " NULL, NULL, NULL, NULL, hero_image_url, pinned_at, load_on_startup_at, pin_sort_index, startup_sort_index"
    " FROM pages ORDER BY timestamp";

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

}  // namespace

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
        // of the map loads. Every date of a row must read: one that does not would
        // otherwise read as "no date" (a closed record as live).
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
            auto s = db_.prepare(kSubtopicsQuery);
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
            auto s = db_.prepare(kSiteNodesQuery);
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
        std::vector<std::vector<Page>> nodePages(nodeRows.size());
        {
            auto s = db_.prepare(kPagesQuery);
            forEachRow(s, [&] {
                const auto siteNodeId = s.uuid(1);
                const std::uint32_t* node = siteNodeId ? nodeAt.find(*siteNodeId) : nullptr;
                if (node) {
                    // Read in place, at the end of its node's list.
                    auto& list = nodePages[*node];
                    if (PageRepository::readPage(s, list.emplace_back(), UnreadableDate::refuseRow)) return;
                    list.pop_back();
                } else if (siteNodeId && PageRepository::pageFromStatement(s, UnreadableDate::refuseRow)) {
                    return;  // a page of a node not read: left out
                }
                unreadable(s, "pages");
            });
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
