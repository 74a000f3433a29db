#include "Database/MindmapStore.h"

#include "Database/BranchRepository.h"
#include "Database/DatabaseLoader.h"
#include "Database/GraphSnapshot.h"
#include "Database/MapRepository.h"
#include "Database/NavigationHistoryRepository.h"
#include "Database/PageRepository.h"
#include "Database/SiteNodeRepository.h"
#include "Database/SubtopicRepository.h"
#include "Models/TopicCopies.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/ThreadCheck.h"

#include <chrono>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

namespace ombrel::db {

using platform::logLine;

namespace {

/// The digest of each saved row by id, for one table.
using SavedRows = std::unordered_map<Uuid, std::uint64_t>;

/// Whether the row as it would be written now is the one saved last.
bool unchanged(const SavedRows& saved, const Uuid& id, std::uint64_t digest) {
    const auto found = saved.find(id);
    return found != saved.end() && found->second == digest;
}

/// Writes a row (`write`) unless it is the one saved last, staging the digest it was
/// written with.
template <typename Write>
void writeIfChanged(const SavedRows& saved, const Uuid& id, std::uint64_t digest,
                    std::vector<std::pair<Uuid, std::uint64_t>>& staged, Write write) {
    if (unchanged(saved, id, digest)) return;
    write();
    staged.emplace_back(id, digest);
}

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

namespace {
// A topic whose map has no row (its insert refused, the file locked) stays a topic: its
// cleared map id reads back as the default map, where removing it would lose it and every
// site node and page in it.
const std::vector<DatabaseManager::ClearedReference> kTopicKeptWithoutItsMap = {{"branches", "map_id"}};
}  // namespace

struct MindmapStore::Staged {
    /// The digests of the rows written, by table.
    std::vector<std::pair<Uuid, std::uint64_t>> branches;
    std::vector<std::pair<Uuid, std::uint64_t>> subtopics;
    std::vector<std::pair<Uuid, std::uint64_t>> siteNodes;
    std::vector<std::pair<Uuid, std::uint64_t>> pages;
    /// Every id written or attempted, in order.
    std::vector<Uuid> attempted;
    /// Rows changed by other means than a whole-row write: their digests are dropped.
    std::vector<Uuid> forget;
    /// Rows whose reference the write cleared: their digests are dropped, so the next
    /// save of their topic writes them again (naming the row then, once it is stored).
    std::vector<Uuid> cleared;
    /// A row that named a missing row was removed, with whatever its removal took along:
    /// every digest is dropped, so the next save writes again what the graph still holds.
    bool forgetEverything = false;

    /// Takes in the rows the write's transaction mended.
    void addMended(const std::vector<DatabaseManager::DanglingReference>& mended) {
        for (const auto& row : mended) {
            if (row.removed) forgetEverything = true;
            if (auto id = Uuid::parse(row.id)) cleared.push_back(*id);
        }
    }

    void addBranch(const Branch& branch) { branches.emplace_back(branch.id, BranchRepository::rowDigest(branch)); }
    void addSubtopic(const Subtopic& subtopic, const Uuid& branchId) {
        subtopics.emplace_back(subtopic.id, SubtopicRepository::rowDigest(subtopic, branchId));
    }
    void addSiteNode(const SiteNode& node, const Uuid& branchId) {
        siteNodes.emplace_back(node.id, SiteNodeRepository::rowDigest(node, branchId));
    }
    void addPage(const Page& page, const Uuid& siteNodeId) {
        pages.emplace_back(page.id, PageRepository::rowDigest(page, siteNodeId));
    }
};

MindmapStore::MindmapStore(DatabaseManager& database)
    : db_(database),
      worker_(std::make_unique<platform::SerialWorker>("map-store")) {}

MindmapStore::~MindmapStore() {
    // Requests still queued finish first: they check their thread through the worker.
    worker_->waitUntilIdle();
    worker_.reset();
}

void MindmapStore::install() {
    setDefaultMindmapPersistenceFactory([](DatabaseManager* database) -> std::unique_ptr<MindmapPersistence> {
        return std::make_unique<MindmapStore>(database ? *database : DatabaseManager::shared());
    });
}

void MindmapStore::checkOnStoreThread() const { OMBREL_ASSERT_THREAD(worker_->isWorkerThread(), "the map's store"); }

// ---- Requests (main thread) ------------------------------------------------------------------

void MindmapStore::save(std::shared_ptr<std::vector<Branch>> branches, Point center, SaveDone done) {
    const std::uint64_t generation = ++lastGeneration_;
    ++queued_;
    worker_->submit([this, branches = std::move(branches), center, generation, done = std::move(done)]() mutable {
        const MindmapSaveOutcome outcome = writeChanges(*branches, center, generation);
        const std::size_t siteNodes = topic_copies::siteNodeCount(*branches);
        branches.reset();  // freed here, before the save counts as finished
        topic_copies::afterFreeing(siteNodes);
        --queued_;
        if (done) done(outcome);
    });
}

MindmapSaveOutcome MindmapStore::saveNow(std::vector<Branch> branches, Point center) {
    const std::uint64_t generation = ++lastGeneration_;
    auto finished = std::make_shared<std::promise<MindmapSaveOutcome>>();
    auto result = finished->get_future();
    worker_->submit([this, finished, branches = std::move(branches), center, generation]() mutable {
        finished->set_value(writeChanges(branches, center, generation));
    });
    return result.get();
}

void MindmapStore::dropQueuedSaves() { minimumGeneration_ = lastGeneration_.load() + 1; }

void MindmapStore::writeRows(MindmapRowWrites writes) {
    worker_->submit([this, writes = std::move(writes)]() mutable { applyRowWrites(writes); });
}

void MindmapStore::movePage(MindmapPageMove move) {
    worker_->submit([this, move = std::move(move)]() mutable { applyPageMove(move); });
}

void MindmapStore::storeBranchOrder(std::vector<Uuid> orderedIds) {
    worker_->submit([this, orderedIds = std::move(orderedIds)] {
        try {
            BranchRepository(db_).updateSortIndexes(orderedIds);
        } catch (const std::exception& error) {
            logLine(std::string("⚠️ MindmapGraph: persisting branch order failed: ") + error.what());
        }
    });
}

void MindmapStore::storeSiteNodeOrder(Uuid branchId, std::vector<SiteNode> nodes) {
    worker_->submit([this, branchId, nodes = std::move(nodes)] { applySiteNodeOrder(branchId, nodes); });
}

void MindmapStore::deleteBranches(std::vector<Uuid> ids, RowsRemoved done) {
    worker_->submit([this, ids = std::move(ids), done = std::move(done)] {
        std::string failure;
        try {
            std::lock_guard<std::recursive_mutex> lock(db_.writeLock());
            BranchRepository branches(db_);
            // All or nothing: a reset that fails half-way would leave memory and file apart.
            db_.transaction([&] {
                for (const auto& id : ids) branches.hardDelete(id);
            });
        } catch (const std::exception& error) {
            failure = error.what();
            logLine("❌ Failed to delete " + std::to_string(ids.size()) + " topic(s): " + failure);
        }
        if (done) done(failure);
    });
}

void MindmapStore::updateMap(Map map) {
    worker_->submit([this, map = std::move(map)] {
        std::lock_guard<std::recursive_mutex> lock(db_.writeLock());
        // A map not stored yet is written with these values.
        for (auto& unsaved : unsavedMaps_)
            if (unsaved.id == map.id) {
                unsaved = map;
                insertUnsavedMaps();
                return;
            }
        try {
            MapRepository(db_).update(map);
        } catch (const std::exception& error) {
            logLine(std::string("⚠️ MindmapGraph.switchToMap: Failed to update lastAccessedAt: ") + error.what());
        }
    });
}

MapInsertOutcome MindmapStore::insertMap(const Map& map) {
    MapInsertOutcome outcome;
    if (nextMapId_.load() == 0) {
        try {
            const std::int64_t highest = MapRepository(db_).highestMapId();
            std::int64_t unset = 0;
            nextMapId_.compare_exchange_strong(unset, highest + 1);
        } catch (const std::exception& error) {
            logLine(std::string("⚠️ Failed to insert map: ") + error.what());
            outcome.error = error.what();
            return outcome;
        }
    }
    Map stored = map;
    stored.id = nextMapId_++;
    worker_->submit([this, stored] {
        std::lock_guard<std::recursive_mutex> lock(db_.writeLock());
        unsavedMaps_.push_back(stored);
        insertUnsavedMaps();
    });
    outcome.id = stored.id;
    return outcome;
}

void MindmapStore::insertUnsavedMaps() {
    checkOnStoreThread();
    std::lock_guard<std::recursive_mutex> lock(db_.writeLock());
    std::size_t written = 0;
    for (; written < unsavedMaps_.size(); ++written) {
        try {
            MapRepository(db_).insertWithId(unsavedMaps_[written]);
        } catch (const std::exception& error) {
            logLine(std::string("⚠️ upgradeBranchToMap: failed to insert map: ") + error.what());
            break;
        }
    }
    unsavedMaps_.erase(unsavedMaps_.begin(), unsavedMaps_.begin() + static_cast<std::ptrdiff_t>(written));
}

void MindmapStore::deleteMap(std::int64_t mapId, RowsRemoved done) {
    worker_->submit([this, mapId, done = std::move(done)] {
        std::string failure;
        try {
            std::lock_guard<std::recursive_mutex> lock(db_.writeLock());
            MapRepository(db_).remove(mapId);
        } catch (const std::exception& error) {
            failure = error.what();
            logLine("❌ Failed to delete map " + std::to_string(mapId) + ": " + failure);
        }
        if (done) done(failure);
    });
}

void MindmapStore::readAllDataStoreIds(std::function<void(std::optional<std::vector<Uuid>>)> done) {
    worker_->submit([this, done = std::move(done)] {
        std::optional<std::vector<Uuid>> ids;
        try {
            ids = MapRepository(db_).allDataStoreIds();
        } catch (const std::exception& error) {
            logLine(std::string("⚠️ Could not read the maps' data-store ids: ") + error.what());
        }
        done(std::move(ids));
    });
}

void MindmapStore::runInBackground(std::function<void()> job) { worker_->submit(std::move(job)); }

void MindmapStore::waitUntilIdle() { worker_->waitUntilIdle(); }

bool MindmapStore::isStoreThread() const { return worker_->isWorkerThread(); }

void MindmapStore::seed(const std::vector<Branch>& branches) {
    std::lock_guard<std::recursive_mutex> lock(db_.writeLock());
    savedBranches_.clear();
    savedSubtopics_.clear();
    savedSiteNodes_.clear();
    savedPages_.clear();
    std::size_t nodes = 0;
    std::size_t pages = 0;
    for (const auto& branch : branches) {
        nodes += branch.siteNodes.size();
        for (const auto& node : branch.siteNodes) pages += node.pages.size();
    }
    savedBranches_.reserve(branches.size());
    savedSiteNodes_.reserve(nodes);
    savedPages_.reserve(pages);
    for (const auto& branch : branches) {
        for (const auto& subtopic : branch.subtopics)
            savedSubtopics_.insert_or_assign(subtopic.id, SubtopicRepository::rowDigest(subtopic, branch.id));
        for (const auto& node : branch.siteNodes) {
            for (const auto& page : node.pages)
                savedPages_.insert_or_assign(page.id, PageRepository::rowDigest(page, node.id));
            savedSiteNodes_.insert_or_assign(node.id, SiteNodeRepository::rowDigest(node, branch.id));
        }
        savedBranches_.insert_or_assign(branch.id, BranchRepository::rowDigest(branch));
    }
}

// ---- Reading at start-up ---------------------------------------------------------------------

void MindmapStore::prepareFileForReading() {
    // A file another program holds so that it cannot be read is waited for here, off the
    // main thread (the saves and writes queue behind), rather than read as failed. An
    // update of the file that waited for the lock is tried again first, so the map is
    // read, and then written, on the current schema.
    if (db_.isOpen()) db_.waitWhileUnreadable();
    // The update itself may meet the lock again (another program reading the file as it
    // was being made, say): the map is read only once it is made, never from a file
    // still on an older schema, which would read as no map and keep the session's
    // changes from being saved.
    while (db_.isOpen() && !db_.updateSchemaIfWaiting()) {
        if (!db_.schemaUpdateWaiting() || db_.stoppedWaitingForLocks()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // each try already waited for the lock
        db_.waitWhileUnreadable();
    }
    if (!db_.isOpen() || db_.graphWriteBlock()) return;
    // Rows an earlier session left naming rows that are not stored (written before such
    // rows were mended at each write) are mended once here, as a save mends its own.
    try {
        db_.mendStoredReferences(kTopicKeptWithoutItsMap);
    } catch (const std::exception& error) {
        logLine(std::string("⚠️ MindmapGraph: rows naming rows that are not stored could not be mended: ") +
                error.what());
    }
}

MindmapStoredMap MindmapStore::readStoredMap(bool ownConnection) {
    // The start-up's read runs on the store's thread, or on a lowered thread of its own
    // the store's waits for; a read on the main thread (tests) leaves the file as it is.
    if (!platform::isMainThread()) prepareFileForReading();
    const auto& defaults = platform::DefaultsStore::standard();
    // On connections of the load's own (read-only, taking no connection mutex), so that
    // every query of the main thread does not wait for the load's statements.
    DatabaseLoader::Reading reading = DatabaseLoader::defaultReading();
    if (!ownConnection) {
        reading.ownConnections = false;
        reading.twoThreadsFromPages.reset();
    }
    DatabaseLoader::LoadResult result = DatabaseLoader(db_, reading).load(defaults);
    MindmapStoredMap read;
    switch (result.status) {
        case DatabaseLoader::LoadResult::Status::loaded: read.status = MindmapStoredMap::Status::loaded; break;
        case DatabaseLoader::LoadResult::Status::empty: read.status = MindmapStoredMap::Status::empty; break;
        case DatabaseLoader::LoadResult::Status::notOpen: read.status = MindmapStoredMap::Status::notOpen; break;
        case DatabaseLoader::LoadResult::Status::failed: read.status = MindmapStoredMap::Status::failed; break;
    }
    if (result.graph) {
        read.branches = std::move(result.graph->branches);
        read.centerPosition = result.graph->centerPosition;
        read.unreadableRows = result.graph->unreadableRows;
        read.unreadableIds = std::move(result.graph->unreadableIds);
    }
    read.error = std::move(result.error);
    return read;
}

MindmapStartupGraph MindmapStore::startupGraphFrom(MindmapStoredMap read) {
    OMBREL_ASSERT_MAIN_THREAD();
    DatabaseLoader::LoadResult result;
    switch (read.status) {
        case MindmapStoredMap::Status::loaded: result.status = DatabaseLoader::LoadResult::Status::loaded; break;
        case MindmapStoredMap::Status::empty: result.status = DatabaseLoader::LoadResult::Status::empty; break;
        case MindmapStoredMap::Status::notOpen: result.status = DatabaseLoader::LoadResult::Status::notOpen; break;
        case MindmapStoredMap::Status::failed: result.status = DatabaseLoader::LoadResult::Status::failed; break;
    }
    if (read.status == MindmapStoredMap::Status::loaded) {
        GraphSnapshot snapshot;
        snapshot.branches = std::move(read.branches);
        snapshot.centerPosition = read.centerPosition;
        snapshot.unreadableRows = read.unreadableRows;
        snapshot.unreadableIds = std::move(read.unreadableIds);
        result.graph = std::move(snapshot);
    }
    result.error = std::move(read.error);
    auto chosen = DatabaseLoader(db_).startupGraphFrom(std::move(result), platform::DefaultsStore::standard());
    MindmapStartupGraph startup;
    switch (chosen.source) {
        case DatabaseLoader::StartupGraph::Source::database: startup.source = MindmapStartupGraph::Source::database; break;
        case DatabaseLoader::StartupGraph::Source::legacy: startup.source = MindmapStartupGraph::Source::legacy; break;
        case DatabaseLoader::StartupGraph::Source::empty: startup.source = MindmapStartupGraph::Source::empty; break;
        case DatabaseLoader::StartupGraph::Source::databaseUnreadable:
            startup.source = MindmapStartupGraph::Source::databaseUnreadable;
            break;
    }
    startup.branches = std::move(chosen.snapshot.branches);
    startup.centerPosition = chosen.snapshot.centerPosition;
    startup.unreadableIds = std::move(chosen.snapshot.unreadableIds);
    return startup;
}

std::vector<Map> MindmapStore::storedMaps() {
    MapRepository maps(db_);
    auto all = maps.findAll();
    std::int64_t unset = 0;
    nextMapId_.compare_exchange_strong(unset, maps.highestMapId() + 1);
    return all;
}

// ---- The debounced save (store thread) --------------------------------------------------------

MindmapSaveOutcome MindmapStore::writeChanges(std::vector<Branch>& branches, const Point& center,
                                              std::uint64_t generation) {
    checkOnStoreThread();
    if (!db_.isOpen()) {
        logLine("⚠️ MindmapGraph: Database not open, skipping SQLite save");
        fullSaveNeeded_ = true;
        return {MindmapSaveOutcome::Kind::notOpen, {}};
    }
    std::lock_guard<std::recursive_mutex> lock(db_.writeLock());
    if (!unsavedMaps_.empty()) insertUnsavedMaps();
    if (generation < minimumGeneration_.load() || generation < lastRunGeneration_)
        return {MindmapSaveOutcome::Kind::skipped, {}};
    lastRunGeneration_ = generation;
    if (db_.graphWriteBlock()) {
        // The stored map could not be read, or is from a newer version or an older
        // schema that could not be brought up to date: writing over it would lose it.
        return {MindmapSaveOutcome::Kind::skipped, {}};
    }

    Staged staged;
    try {
        staged.addMended(db_.transactionMendingReferences([&] {
            BranchRepository branchRows(db_);
            SubtopicRepository subtopicRows(db_);
            SiteNodeRepository siteNodeRows(db_);
            PageRepository pageRows(db_);

            for (auto& branch : branches) {
                writeIfChanged(savedBranches_, branch.id, BranchRepository::rowDigest(branch), staged.branches,
                               [&] { branchRows.upsert(branch); });
            }
            for (auto& branch : branches) {
                for (auto& subtopic : branch.subtopics) {
                    writeIfChanged(savedSubtopics_, subtopic.id, SubtopicRepository::rowDigest(subtopic, branch.id),
                                   staged.subtopics, [&] { subtopicRows.upsert(subtopic, branch.id); });
                }
            }
            for (auto& branch : branches) {
                for (auto& node : branch.siteNodes) {
                    writeIfChanged(savedSiteNodes_, node.id, SiteNodeRepository::rowDigest(node, branch.id),
                                   staged.siteNodes, [&] { siteNodeRows.upsert(node, branch.id); });
                }
            }
            std::vector<std::pair<const Page*, Uuid>> clashing;
            for (auto& branch : branches) {
                for (auto& node : branch.siteNodes) {
                    for (auto& page : node.pages) {
                        const std::uint64_t digest = PageRepository::rowDigest(page, node.id);
                        if (unchanged(savedPages_, page.id, digest)) continue;
                        if (pageRows.upsert(page, node.id))
                            staged.pages.emplace_back(page.id, digest);
                        else
                            clashing.emplace_back(&page, node.id);  // another live page holds the address
                    }
                }
            }
            // A clash may have been with a page that this save has since closed: try once
            // more. A page still refused stays unsaved, so it is written as soon as the
            // clash is gone, with its latest values.
            for (const auto& [page, siteNodeId] : clashing) {
                if (pageRows.upsert(*page, siteNodeId)) {
                    staged.addPage(*page, siteNodeId);
                    continue;
                }
                if (reportedPageClashes_.insert(page->id).second) {
                    logLine("⚠️ MindmapGraph: page " + shortId(page->id) + " not saved yet: its site node " +
                            shortId(siteNodeId) + " already holds a live page at " + page->url.redactedForLog());
                }
            }
        }, kTopicKeptWithoutItsMap));
    } catch (const std::exception& error) {
        logLine(std::string("⚠️ MindmapGraph: SQLite save failed: ") + error.what());
        // The copies still describe what the database holds, so a save of every record
        // writes everything this one did not.
        fullSaveNeeded_ = true;
        return {MindmapSaveOutcome::Kind::failed, error.what()};
    }

    staged.attempted.clear();
    settle(staged, true);
    platform::DefaultsStore::standard().set(GraphSnapshot::kCenterPositionKey,
                                            nlohmann::json::array({center.x, center.y}));
    return {MindmapSaveOutcome::Kind::written, {}};
}

// ---- Immediate writes (store thread) ----------------------------------------------------------

void MindmapStore::writeStaged(const std::string& failurePrefix, const std::function<void(Staged&)>& write) {
    checkOnStoreThread();
    // The stored map is not to be written (unreadable, or from a newer version): every
    // row would be refused.
    if (db_.graphWriteBlock()) return;
    std::lock_guard<std::recursive_mutex> lock(db_.writeLock());
    if (!unsavedMaps_.empty()) insertUnsavedMaps();
    Staged staged;
    bool succeeded = true;
    try {
        write(staged);
    } catch (const std::exception& error) {
        if (!failurePrefix.empty()) logLine(failurePrefix + error.what());
        succeeded = false;
    }
    settle(staged, succeeded);
}

void MindmapStore::applyRowWrites(MindmapRowWrites& writes) {
    writeStaged(writes.failurePrefix, [&](Staged& staged) {
        const auto body = [&] {
            BranchRepository branchRows(db_);
            SubtopicRepository subtopicRows(db_);
            SiteNodeRepository siteNodeRows(db_);
            PageRepository pageRows(db_);
            for (auto& write : writes.writes) {
                std::visit(Overloaded{
                               [&](mindmap_rows::BranchRow& row) {
                                   staged.attempted.push_back(row.branch.id);
                                   branchRows.upsert(row.branch);
                                   staged.addBranch(row.branch);
                               },
                               [&](mindmap_rows::SubtopicRow& row) {
                                   staged.attempted.push_back(row.subtopic.id);
                                   subtopicRows.upsert(row.subtopic, row.branchId);
                                   staged.addSubtopic(row.subtopic, row.branchId);
                               },
                               [&](mindmap_rows::SiteNodeRow& row) {
                                   staged.attempted.push_back(row.node.id);
                                   try {
                                       siteNodeRows.upsert(row.node, row.branchId);
                                   } catch (const std::exception& error) {
                                       if (!row.onItsOwn) throw;
                                       logLine("⚠️ MindmapGraph: immediate sitenode persist failed for " +
                                               shortId(row.node.id) + ": " + error.what());
                                       return;
                                   }
                                   staged.addSiteNode(row.node, row.branchId);
                               },
                               [&](mindmap_rows::PageRow& row) {
                                   staged.attempted.push_back(row.page.id);
                                   if (!pageRows.upsert(row.page, row.siteNodeId)) {
                                       if (!row.refusedNotice.empty()) logLine(row.refusedNotice);
                                       return;
                                   }
                                   staged.addPage(row.page, row.siteNodeId);
                               },
                           },
                           write);
            }
        };
        if (writes.transactional)
            staged.addMended(db_.transactionMendingReferences(body, kTopicKeptWithoutItsMap));
        else
            body();
    });
}

void MindmapStore::applyPageMove(MindmapPageMove& move) {
    writeStaged(move.failurePrefix, [&](Staged& staged) {
        staged.addMended(db_.transactionMendingReferences([&] {
            PageRepository pageRows(db_);
            SiteNodeRepository siteNodeRows(db_);
            if (!pageRows.exists(move.pageId)) return;
            staged.attempted.push_back(move.receiving.id);
            siteNodeRows.upsert(move.receiving, move.branchId);
            staged.addSiteNode(move.receiving, move.branchId);
            for (const auto& page : move.receiving.pages) {
                if (page.id == move.pageId || !pageRows.exists(page.id)) continue;
                staged.attempted.push_back(page.id);
                if (pageRows.upsert(page, move.receiving.id)) staged.addPage(page, move.receiving.id);
            }
            pageRows.moveToSiteNode(move.pageId, move.receiving.id);
            staged.forget.push_back(move.pageId);
            staged.attempted.push_back(move.moved.id);
            if (pageRows.upsert(move.moved, move.receiving.id)) staged.addPage(move.moved, move.receiving.id);
        }, kTopicKeptWithoutItsMap));
    });
}

void MindmapStore::applySiteNodeOrder(const Uuid& branchId, const std::vector<SiteNode>& nodes) {
    checkOnStoreThread();
    SiteNodeRepository siteNodeRows(db_);
    const std::string failurePrefix = "❌ persistSiteNodeOrder failed for " + branchId.toString() + ": ";
    std::unordered_set<Uuid> stored;
    try {
        stored = siteNodeRows.idsInBranch(branchId);
    } catch (const std::exception& error) {
        logLine(failurePrefix + error.what());
        return;
    }
    // Every node needs its row before its index can be stored; a row that cannot be
    // written is reported and the others still go in.
    MindmapRowWrites missing{failurePrefix, true, {}};
    std::vector<Uuid> order;
    order.reserve(nodes.size());
    for (const auto& node : nodes) {
        order.push_back(node.id);
        if (!stored.count(node.id)) missing.writes.push_back(mindmap_rows::SiteNodeRow{node, branchId, true});
    }
    if (!missing.writes.empty()) applyRowWrites(missing);
    try {
        siteNodeRows.updateSortIndexes(order);
    } catch (const std::exception& error) {
        logLine(failurePrefix + error.what());
    }
}

void MindmapStore::settle(Staged& staged, bool succeeded) {
    std::lock_guard<std::recursive_mutex> lock(db_.writeLock());
    if (succeeded) {
        for (const auto& [id, digest] : staged.branches) savedBranches_.insert_or_assign(id, digest);
        for (const auto& [id, digest] : staged.subtopics) savedSubtopics_.insert_or_assign(id, digest);
        for (const auto& [id, digest] : staged.siteNodes) savedSiteNodes_.insert_or_assign(id, digest);
        for (const auto& [id, digest] : staged.pages) savedPages_.insert_or_assign(id, digest);
    }
    const auto dropDigest = [this](const Uuid& id) {
        savedBranches_.erase(id);
        savedSubtopics_.erase(id);
        savedSiteNodes_.erase(id);
        savedPages_.erase(id);
    };
    for (const auto& id : staged.cleared) dropDigest(id);
    if (staged.forgetEverything) {
        savedBranches_.clear();
        savedSubtopics_.clear();
        savedSiteNodes_.clear();
        savedPages_.clear();
        fullSaveNeeded_ = true;
    }
    // What the rows hold after a failure is not known: the next save writes them.
    std::vector<Uuid> forget = staged.forget;
    if (!succeeded) forget.insert(forget.end(), staged.attempted.begin(), staged.attempted.end());
    for (const auto& id : forget) dropDigest(id);
    if (!forget.empty()) fullSaveNeeded_ = true;
}

}  // namespace ombrel::db
