// The debounced diff save, the flush, the immediate single-row writes and the
// saved-row caches.

#include "Models/MindmapGraph.h"
#include "Models/MindmapGraphSaveState.h"

#include "Database/BranchRepository.h"
#include "Database/DatabaseManager.h"
#include "Database/GraphSnapshot.h"
#include "Database/PageRepository.h"
#include "Database/SiteNodeRepository.h"
#include "Database/SubtopicRepository.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"

#include <chrono>

namespace ombrel {

using platform::logLine;

namespace {

constexpr double kSaveDebounceSeconds = 0.5;
/// Restarts of a snapshot because the graph changed under it, before the copy is
/// made in one go.
constexpr int kMaxSnapshotRestarts = 5;
/// Failed saves in a row before the user is told.
constexpr int kFailuresBeforeTellingUser = 3;
constexpr double kRetryAfterFailureSeconds = 5.0;

enum class Table { branches, subtopics, siteNodes, pages };

const char* existsSql(Table table) {
    switch (table) {
        case Table::branches: return "SELECT 1 FROM branches WHERE id = ?";
        case Table::subtopics: return "SELECT 1 FROM subtopics WHERE id = ?";
        case Table::siteNodes: return "SELECT 1 FROM site_nodes WHERE id = ?";
        case Table::pages: return "SELECT 1 FROM pages WHERE id = ?";
    }
    return "";
}

/// Whether a row with the id exists. A step that fails counts as no row (the insert
/// that follows then fails if the row does exist); a failed prepare throws.
bool rowExists(db::DatabaseManager& db, Table table, const Uuid& id) {
    auto statement = db.prepare(existsSql(table));
    statement.bind(id);
    return statement.step().isRow();
}

/// The topic as its row holds it: without its lists. The lists are set aside while
/// the rest is copied, so they are not copied.
Branch rowOf(Branch& branch) {
    std::vector<SiteNode> nodes;
    std::vector<Subtopic> subtopics;
    std::swap(nodes, branch.siteNodes);
    std::swap(subtopics, branch.subtopics);
    Branch row = branch;
    std::swap(nodes, branch.siteNodes);
    std::swap(subtopics, branch.subtopics);
    return row;
}

/// The site node as its row holds it: without its pages.
SiteNode rowOf(SiteNode& node) {
    std::vector<Page> pages;
    std::swap(pages, node.pages);
    SiteNode row = node;
    std::swap(pages, node.pages);
    return row;
}

bool sameRow(Branch& current, const Branch& saved) {
    std::vector<SiteNode> nodes;
    std::vector<Subtopic> subtopics;
    std::swap(nodes, current.siteNodes);
    std::swap(subtopics, current.subtopics);
    const bool same = current == saved;
    std::swap(nodes, current.siteNodes);
    std::swap(subtopics, current.subtopics);
    return same;
}

bool sameRow(SiteNode& current, const SiteNode& saved) {
    std::vector<Page> pages;
    std::swap(pages, current.pages);
    const bool same = current == saved;
    std::swap(pages, current.pages);
    return same;
}

template <typename Record>
bool unchanged(const std::unordered_map<Uuid, Record>& cache, Record& record) {
    const auto found = cache.find(record.id);
    if (found == cache.end()) return false;
    if constexpr (std::is_same_v<Record, Branch> || std::is_same_v<Record, SiteNode>) {
        return sameRow(record, found->second);
    } else {
        return record == found->second;
    }
}

/// The topic as its row holds it, copied without its lists (a topic may hold thousands
/// of pages; this runs on the main thread at every touch). A field missed here only
/// makes the next save write the row once more.
Branch rowCopyOf(const Branch& branch) {
    Branch row;
    row.id = branch.id;
    row.mapId = branch.mapId;
    row.name = branch.name;
    row.colorIndex = branch.colorIndex;
    row.createdAt = branch.createdAt;
    row.lastInteractedAt = branch.lastInteractedAt;
    row.isActive = branch.isActive;
    row.isHidden = branch.isHidden;
    row.isPinned = branch.isPinned;
    row.isCollapsed = branch.isCollapsed;
    row.angle = branch.angle;
    row.contentSummary = branch.contentSummary;
    row.summaryLastUpdated = branch.summaryLastUpdated;
    row.semanticKeywords = branch.semanticKeywords;
    row.nameLastRefined = branch.nameLastRefined;
    row.pendingNaming = branch.pendingNaming;
    row.needsRefinement = branch.needsRefinement;
    row.deletedAt = branch.deletedAt;
    row.resurrectedFromBranchId = branch.resurrectedFromBranchId;
    row.character = branch.character;
    row.branchStyle = branch.branchStyle;
    row.prunedSiteNodeIdsAtClose = branch.prunedSiteNodeIdsAtClose;
    return row;
}

struct SaveOutcome {
    enum class Kind { written, skipped, notOpen, failed };
    Kind kind = Kind::written;
    std::string message;
};

}  // namespace


namespace {

/// Writes every record of `branches` whose row differs from its saved copy, in one
/// transaction, then the centre. Runs on the save worker, or on the main thread for a
/// flush. The caches change only when the transaction commits.
SaveOutcome saveToSQLite(db::DatabaseManager& db, MindmapGraph::SaveState& state, std::vector<Branch>& branches,
                         const Point& center, std::uint64_t generation) {
    if (!db.isOpen()) {
        logLine("⚠️ MindmapGraph: Database not open, skipping SQLite save");
        return {SaveOutcome::Kind::notOpen, {}};
    }
    std::lock_guard<std::recursive_mutex> lock(db.writeLock());
    if (generation < state.minimumGeneration.load() || generation < state.lastRunGeneration)
        return {SaveOutcome::Kind::skipped, {}};
    state.lastRunGeneration = generation;
    if (db.graphWriteBlock()) {
        // The stored map could not be read, or is from a newer version or an older
        // schema that could not be brought up to date: writing over it would lose it.
        return {SaveOutcome::Kind::skipped, {}};
    }

    db::BranchRepository branchRepository(db);
    db::SubtopicRepository subtopicRepository(db);
    db::SiteNodeRepository siteNodeRepository(db);
    db::PageRepository pageRepository(db);

    std::vector<Branch> stagedBranches;
    std::vector<Subtopic> stagedSubtopics;
    std::vector<SiteNode> stagedSiteNodes;
    std::vector<Page> stagedPages;
    bool began = false;
    try {
        db.execute("PRAGMA foreign_keys=OFF");
        db.execute("BEGIN TRANSACTION");
        began = true;

        for (auto& branch : branches) {
            if (unchanged(state.savedBranches, branch)) continue;
            const Branch row = rowOf(branch);
            if (rowExists(db, Table::branches, row.id))
                branchRepository.update(row);
            else
                branchRepository.insert(row);
            stagedBranches.push_back(row);
        }
        for (auto& branch : branches) {
            for (auto& subtopic : branch.subtopics) {
                if (unchanged(state.savedSubtopics, subtopic)) continue;
                if (rowExists(db, Table::subtopics, subtopic.id))
                    subtopicRepository.update(subtopic);
                else
                    subtopicRepository.insert(subtopic, branch.id);
                stagedSubtopics.push_back(subtopic);
            }
        }
        for (auto& branch : branches) {
            for (auto& node : branch.siteNodes) {
                if (unchanged(state.savedSiteNodes, node)) continue;
                if (rowExists(db, Table::siteNodes, node.id))
                    siteNodeRepository.update(node, branch.id);
                else
                    siteNodeRepository.insert(node, branch.id);
                stagedSiteNodes.push_back(rowOf(node));
            }
        }
        std::vector<std::pair<Page, Uuid>> clashing;
        for (auto& branch : branches) {
            for (auto& node : branch.siteNodes) {
                for (auto& page : node.pages) {
                    page.boundWebViewId.reset();
                    if (unchanged(state.savedPages, page)) continue;
                    if (rowExists(db, Table::pages, page.id)) {
                        pageRepository.update(page);
                        stagedPages.push_back(page);
                        continue;
                    }
                    const auto before = db.totalChanges();
                    pageRepository.insertOrIgnore(page, node.id);
                    if (db.totalChanges() == before)
                        clashing.emplace_back(page, node.id);  // another live page holds the address
                    else
                        stagedPages.push_back(page);
                }
            }
        }
        // A clash may have been with a page that this save has since closed: try once
        // more. A page still refused stays unsaved, so it is written as soon as the
        // clash is gone, with its latest values.
        for (const auto& [page, siteNodeId] : clashing) {
            const auto before = db.totalChanges();
            pageRepository.insertOrIgnore(page, siteNodeId);
            if (db.totalChanges() != before) {
                stagedPages.push_back(page);
                continue;
            }
            if (state.reportedPageClashes.insert(page.id).second) {
                logLine("⚠️ MindmapGraph: page " + shortId(page.id) + " not saved yet: its site node " +
                        shortId(siteNodeId) + " already holds a live page at " + page.url.redactedForLog());
            }
        }

        db.execute("COMMIT");
        began = false;
        db.execute("PRAGMA foreign_keys=ON");
    } catch (const std::exception& error) {
        if (began) {
            try {
                db.execute("ROLLBACK");
            } catch (const std::exception&) {
            }
        }
        try {
            db.execute("PRAGMA foreign_keys=ON");
        } catch (const std::exception&) {
        }
        logLine(std::string("⚠️ MindmapGraph: SQLite save failed: ") + error.what());
        // The caches still describe what the database holds, so the next save writes
        // everything this one did not.
        return {SaveOutcome::Kind::failed, error.what()};
    }

    for (auto& row : stagedBranches) state.savedBranches.insert_or_assign(row.id, std::move(row));
    for (auto& row : stagedSubtopics) state.savedSubtopics.insert_or_assign(row.id, std::move(row));
    for (auto& row : stagedSiteNodes) state.savedSiteNodes.insert_or_assign(row.id, std::move(row));
    for (auto& row : stagedPages) state.savedPages.insert_or_assign(row.id, std::move(row));

    platform::DefaultsStore::standard().set(db::GraphSnapshot::kCenterPositionKey, nlohmann::json::array({center.x, center.y}));
    return {SaveOutcome::Kind::written, {}};
}

}  // namespace

// ---- Scheduling ---------------------------------------------------------------------------

void MindmapGraph::save() {
    cancelPendingSave();
    std::weak_ptr<bool> alive = alive_;
    saveTimer_ = platform::ScopedTimer(platform::Scheduler::main(),
                                       platform::Scheduler::main().postDelayed(kSaveDebounceSeconds, [this, alive] {
                                           if (!alive.lock()) return;
                                           saveTimer_ = {};
                                           startSnapshot();
                                       }));
}

void MindmapGraph::cancelPendingSave() {
    saveTimer_.cancel();
    discardSnapshot();
    ++snapshotToken_;
}

void MindmapGraph::discardSnapshot() {
    if (!snapshot_) return;
    // A half-copied graph takes milliseconds to free: the worker frees it.
    std::shared_ptr<SnapshotBuilder> discarded(std::move(snapshot_));
    saveWorker_->submit([discarded] {});
}

bool MindmapGraph::hasPendingSave() const {
    return saveTimer_.isScheduled() || snapshot_ != nullptr || saveState_->queued.load() > 0;
}

void MindmapGraph::startSnapshot() {
    snapshot_ = std::make_unique<SnapshotBuilder>();
    snapshot_->revision = revision_;
    snapshot_->branches.reserve(branches_.size());
    continueSnapshot(++snapshotToken_);
}

void MindmapGraph::continueSnapshot(std::uint64_t token) {
    if (!snapshot_ || token != snapshotToken_) return;
    if (snapshot_->revision != revision_) {
        // The topics changed between two slices: start over, so that the copy never
        // mixes two states of the list.
        const int restarts = snapshot_->restarts + 1;
        discardSnapshot();
        snapshot_ = std::make_unique<SnapshotBuilder>();
        snapshot_->restarts = restarts;
        snapshot_->revision = revision_;
        snapshot_->branches.reserve(branches_.size());
    }
    SnapshotBuilder& current = *snapshot_;
    // A graph that keeps changing under the copy is copied whole in this turn.
    const auto deadline = current.restarts >= kMaxSnapshotRestarts
                              ? std::chrono::steady_clock::time_point::max()
                              : std::chrono::steady_clock::now() + env_.snapshotSliceBudget;
    while (current.branchCursor < branches_.size()) {
        Branch& source = branches_[current.branchCursor];
        if (!current.branchStarted) {
            // Copy the topic without its site nodes, which follow in slices.
            std::vector<SiteNode> nodes;
            std::swap(nodes, source.siteNodes);
            current.branches.push_back(source);
            std::swap(nodes, source.siteNodes);
            current.branches.back().siteNodes.reserve(source.siteNodes.size());
            current.branchStarted = true;
            current.nodeCursor = 0;
        }
        auto& target = current.branches.back().siteNodes;
        while (current.nodeCursor < source.siteNodes.size()) {
            target.push_back(source.siteNodes[current.nodeCursor++]);
            if (std::chrono::steady_clock::now() >= deadline) break;
        }
        if (current.nodeCursor < source.siteNodes.size()) break;
        current.branchStarted = false;
        ++current.branchCursor;
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    if (current.branchCursor < branches_.size()) {
        std::weak_ptr<bool> alive = alive_;
        platform::Scheduler::main().post([this, alive, token] {
            if (alive.lock()) continueSnapshot(token);
        });
        return;
    }

    // The copy is complete: hand it to the worker.
    auto branches = std::make_shared<std::vector<Branch>>(std::move(current.branches));
    snapshot_.reset();
    const Point center = centerPosition.get();
    auto state = saveState_;
    db::DatabaseManager* db = &database();
    const std::uint64_t generation = state->nextGeneration();
    ++state->queued;
    std::weak_ptr<bool> alive = alive_;
    saveWorker_->submit([this, alive, state, db, branches, center, generation]() mutable {
        const SaveOutcome outcome = saveToSQLite(*db, *state, *branches, center, generation);
        branches.reset();  // freed here, before the save counts as finished
        --state->queued;
        if (outcome.kind == SaveOutcome::Kind::skipped) return;
        const bool ok = outcome.kind != SaveOutcome::Kind::failed;
        platform::Scheduler::main().post([this, alive, ok, message = outcome.message] {
            if (alive.lock()) handleSaveOutcome(ok, message);
        });
    });
}

void MindmapGraph::flushPendingSave() {
    cancelPendingSave();
    std::vector<Branch> branches = branches_;
    const SaveOutcome outcome =
        saveToSQLite(database(), *saveState_, branches, centerPosition.get(), saveState_->nextGeneration());
    if (outcome.kind != SaveOutcome::Kind::skipped)
        handleSaveOutcome(outcome.kind != SaveOutcome::Kind::failed, outcome.message);
}

void MindmapGraph::handleSaveOutcome(bool succeeded, const std::string& message) {
    if (succeeded) {
        consecutiveSaveFailures_ = 0;
        saveFailureReported_ = false;
        retryTimer_.cancel();
        return;
    }
    ++consecutiveSaveFailures_;
    if (consecutiveSaveFailures_ >= kFailuresBeforeTellingUser && !saveFailureReported_) {
        saveFailureReported_ = true;
        platform::NotificationCenter::defaultCenter().post(
            graph_notifications::mindmapSaveFailing,
            {{"message", "Ombrel could not save your map. Recent changes are kept in memory and will be saved "
                         "again automatically. (" +
                             message + ")"}});
    }
    // Try again later even if nothing else changes.
    std::weak_ptr<bool> alive = alive_;
    retryTimer_ = platform::ScopedTimer(platform::Scheduler::main(),
                                        platform::Scheduler::main().postDelayed(kRetryAfterFailureSeconds, [this, alive] {
                                            if (!alive.lock()) return;
                                            retryTimer_ = {};
                                            if (!saveTimer_.isScheduled() && !snapshot_) save();
                                        }));
}

void MindmapGraph::waitForSaveWorker() { saveWorker_->waitUntilIdle(); }

// ---- Caches ----------------------------------------------------------------------------------

void MindmapGraph::seedSaveCache(const std::vector<Branch>& branches) {
    std::vector<Branch> copy = branches;
    seedSaveCacheFrom(copy);
}

void MindmapGraph::seedSaveCacheFrom(std::vector<Branch>& branches) {
    std::lock_guard<std::recursive_mutex> lock(database().writeLock());
    SaveState& state = *saveState_;
    state.savedBranches.clear();
    state.savedSubtopics.clear();
    state.savedSiteNodes.clear();
    state.savedPages.clear();
    state.savedBranches.reserve(branches.size());
    for (auto& branch : branches) {
        for (const auto& subtopic : branch.subtopics) state.savedSubtopics.insert_or_assign(subtopic.id, subtopic);
        for (auto& node : branch.siteNodes) {
            for (const auto& page : node.pages) {
                Page row = page;
                row.boundWebViewId.reset();
                state.savedPages.insert_or_assign(row.id, std::move(row));
            }
            state.savedSiteNodes.insert_or_assign(node.id, rowOf(node));
        }
        state.savedBranches.insert_or_assign(branch.id, rowOf(branch));
    }
}

// ---- Immediate writes ---------------------------------------------------------------------------

void MindmapGraph::ImmediateRowWriter::branch(const Branch& branch) {
    attempted.push_back(branch.id);
    db::BranchRepository repository(db_);
    if (rowExists(db_, Table::branches, branch.id))
        repository.update(branch);
    else
        repository.insert(branch);
    branches.push_back(rowCopyOf(branch));
}

void MindmapGraph::ImmediateRowWriter::subtopic(const Subtopic& subtopic, const Uuid& branchId) {
    attempted.push_back(subtopic.id);
    db::SubtopicRepository repository(db_);
    if (rowExists(db_, Table::subtopics, subtopic.id))
        repository.update(subtopic);
    else
        repository.insert(subtopic, branchId);
    subtopics.push_back(subtopic);
}

void MindmapGraph::ImmediateRowWriter::siteNode(const SiteNode& node, const Uuid& branchId) {
    attempted.push_back(node.id);
    db::SiteNodeRepository repository(db_);
    if (rowExists(db_, Table::siteNodes, node.id))
        repository.update(node, branchId);
    else
        repository.insert(node, branchId);
    SiteNode copy = node;
    siteNodes.push_back(rowOf(copy));
}

bool MindmapGraph::ImmediateRowWriter::page(const Page& page, const Uuid& siteNodeId) {
    attempted.push_back(page.id);
    db::PageRepository repository(db_);
    if (rowExists(db_, Table::pages, page.id)) {
        repository.update(page);
    } else {
        const auto before = db_.totalChanges();
        repository.insertOrIgnore(page, siteNodeId);
        if (db_.totalChanges() == before) return false;
    }
    Page row = page;
    row.boundWebViewId.reset();
    pages.push_back(std::move(row));
    return true;
}

bool MindmapGraph::writeRowsImmediately(const std::string& failurePrefix, bool transactional,
                                        const std::function<void(ImmediateRowWriter&)>& body) {
    auto& db = database();
    // The stored map is not to be written (unreadable, or from a newer version): every
    // row would be refused.
    if (db.graphWriteBlock()) return false;
    ImmediateRowWriter rows(db);
    bool succeeded = true;
    {
        std::lock_guard<std::recursive_mutex> lock(db.writeLock());
        bool began = false;
        try {
            if (transactional) {
                // Rows written here may name rows the debounced save has not written yet.
                db.execute("PRAGMA foreign_keys=OFF");
                db.execute("BEGIN TRANSACTION");
                began = true;
            }
            body(rows);
            if (transactional) {
                db.execute("COMMIT");
                began = false;
                db.execute("PRAGMA foreign_keys=ON");
            }
        } catch (const std::exception& error) {
            if (began) {
                try {
                    db.execute("ROLLBACK");
                } catch (const std::exception&) {
                }
            }
            if (transactional) {
                try {
                    db.execute("PRAGMA foreign_keys=ON");
                } catch (const std::exception&) {
                }
            }
            if (!failurePrefix.empty()) logLine(failurePrefix + error.what());
            succeeded = false;
        }

        // Still under the lock, so no save compares against a copy that the database no
        // longer holds.
        SaveState& state = *saveState_;
        if (succeeded) {
            for (auto& row : rows.branches) state.savedBranches.insert_or_assign(row.id, std::move(row));
            for (auto& row : rows.subtopics) state.savedSubtopics.insert_or_assign(row.id, std::move(row));
            for (auto& row : rows.siteNodes) state.savedSiteNodes.insert_or_assign(row.id, std::move(row));
            for (auto& row : rows.pages) state.savedPages.insert_or_assign(row.id, std::move(row));
        }
        // What the rows hold after a failure is not known: the next save writes them.
        std::vector<Uuid> forget = rows.touchedIds();
        if (!succeeded) forget.insert(forget.end(), rows.attempted.begin(), rows.attempted.end());
        for (const auto& id : forget) {
            state.savedBranches.erase(id);
            state.savedSubtopics.erase(id);
            state.savedSiteNodes.erase(id);
            state.savedPages.erase(id);
        }
    }
    // A save already handed to the worker carries a snapshot from before this write and
    // may put the older values back: make sure a newer save follows it.
    if (saveState_->queued.load() > 0 && !saveTimer_.isScheduled() && !snapshot_) save();
    return succeeded;
}

void MindmapGraph::persistBranchImmediately(const Branch& branch) {
    writeRowsImmediately("⚠️ MindmapGraph: immediate branch persist failed for " + shortId(branch.id) + ": ", false,
                         [&](ImmediateRowWriter& rows) { rows.branch(branch); });
}

void MindmapGraph::persistSiteNodeImmediately(const SiteNode& siteNode, const Uuid& branchId) {
    writeRowsImmediately("⚠️ MindmapGraph: immediate sitenode persist failed for " + shortId(siteNode.id) + ": ",
                         false, [&](ImmediateRowWriter& rows) { rows.siteNode(siteNode, branchId); });
}

void MindmapGraph::persistPageImmediately(const Page& page, const Uuid& siteNodeId) {
    writeRowsImmediately("⚠️ MindmapGraph: immediate page persist failed for " + shortId(page.id) + ": ", false,
                         [&](ImmediateRowWriter& rows) {
                             if (!rows.page(page, siteNodeId))
                                 logLine("⚠️ MindmapGraph: immediate page persist skipped for " + shortId(page.id) +
                                         ": its site node already holds a live page at that address");
                         });
}

}  // namespace ombrel
