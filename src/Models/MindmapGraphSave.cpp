// The debounced save, the flush and the immediate row writes: the graph copies what
// changed on the main thread and hands it to its store (`MindmapPersistence`), which
// writes on a thread of its own, in order, so the main thread never waits for it.

#include "Models/MindmapGraph.h"
#include "Models/MindmapGraphSaveState.h"
#include "Models/TopicCopies.h"
#include "Platform/ThreadCheck.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

namespace ombrel {


namespace {

/// A save starts this long after the last call when no call follows meanwhile...
constexpr double kSaveQuietSeconds = 0.1;
/// ...and no later than this after the first call since the last copy was handed over,
/// however many calls follow: a page filed while the filing goes on is handed to the
/// store within it and committed a moment later, which leaves a margin for a busy
/// machine (the copy's slices and the commit wait for the cores too): a process killed
/// loses at most what was filed in the last half second.
constexpr double kSaveLongestWaitSeconds = 0.15;
/// Restarts of a snapshot because the graph changed under it, before the copy is
/// made in one go.
constexpr int kMaxSnapshotRestarts = 5;
/// Copies the store may hold (one being written, one waiting its turn) before the next
/// copy waits for it: the store writes them one after another, so a further copy would
/// be written no sooner, and while a long write goes on (a large map's first save after
/// its start-up repairs) a copy made at every change would pile up, each as large as
/// what changed, the whole map when every topic did.
constexpr int kCopiesHeldByStore = 2;
/// Failed saves in a row before the user is told.
constexpr int kFailuresBeforeTellingUser = 3;
constexpr double kRetryAfterFailureSeconds = 5.0;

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

}  // namespace

// ---- Scheduling ---------------------------------------------------------------------------

void MindmapGraph::save() {
    OMBREL_ASSERT_MAIN_THREAD();
    if (snapshot_) {
        // The copy under way starts over when the topics change under it, so a change
        // noted since it began is in it; a call with none noted (the change made in place)
        // gets a save of its own once the copy is handed over.
        if (snapshot_->revision == revision_) saveAfterSnapshot_ = true;
        return;
    }
    auto& main = platform::Scheduler::main();
    const double now = main.monotonicNow();
    if (!saveTimer_.isScheduled()) firstUnsavedCallAt_ = now;
    const double due = std::min(now + kSaveQuietSeconds, firstUnsavedCallAt_ + kSaveLongestWaitSeconds);
    saveTimer_ = platform::ScopedTimer(main, main.postDelayed(std::max(0.0, due - now), alive_.guard([this] {
                                           saveTimer_ = {};
                                           if (store_->queuedSaves() >= kCopiesHeldByStore) {
                                               // The changes wait, noted, for the store's answer.
                                               saveWaitsForStore_ = true;
                                               return;
                                           }
                                           startSnapshot();
                                       })));
}

void MindmapGraph::cancelPendingSave() {
    saveTimer_.cancel();
    saveAfterSnapshot_ = false;
    saveWaitsForStore_ = false;
    discardSnapshot();
    ++snapshotToken_;
}

void MindmapGraph::discardSnapshot() {
    if (!snapshot_) return;
    // A half-copied graph takes milliseconds to free: the store's thread frees it, and
    // gives a large one's memory back (the allocator would keep it for the process).
    const std::size_t siteNodes = topic_copies::siteNodeCount(snapshot_->branches);
    std::shared_ptr<SnapshotBuilder> discarded(std::move(snapshot_));
    store_->runInBackground([discarded = std::move(discarded), siteNodes]() mutable {
        discarded.reset();
        topic_copies::afterFreeing(siteNodes);
    });
}

bool MindmapGraph::hasPendingSave() const {
    return saveTimer_.isScheduled() || saveWaitsForStore_ || snapshot_ != nullptr || store_->queuedSaves() > 0;
}

void MindmapGraph::noteBranchChanged(const Uuid& branchId) {
    changedBranches_.insert(branchId);
    ++revision_;
    changed_.emit();
}

bool MindmapGraph::inSnapshot(const Branch& branch) const {
    return snapshotAll_ || changedBranches_.count(branch.id) > 0;
}

void MindmapGraph::beginSnapshot(int restarts) {
    // A failed write, or a saved copy the store dropped: every record is looked at.
    if (store_->takeFullSaveNeeded()) allBranchesChanged_ = true;
    snapshot_ = std::make_unique<SnapshotBuilder>();
    snapshot_->restarts = restarts;
    snapshot_->revision = revision_;
    snapshotAll_ = allBranchesChanged_;
    snapshot_->branches.reserve(snapshotAll_ ? branches_.size() : changedBranches_.size());
}

void MindmapGraph::saveNowThen(SaveWaiter done) {
    OMBREL_ASSERT_MAIN_THREAD();
    saveWaiters_.push_back(std::move(done));
    if (snapshot_) {
        // The copy under way may have begun before the caller's change: a new one follows it.
        saveAfterSnapshot_ = true;
        return;
    }
    saveTimer_.cancel();
    startSnapshot();
}

void MindmapGraph::startSnapshot() {
    for (auto& waiter : saveWaiters_) snapshotWaiters_.push_back(std::move(waiter));
    saveWaiters_.clear();
    beginSnapshot(0);
    continueSnapshot(++snapshotToken_);
}

void MindmapGraph::continueSnapshot(std::uint64_t token) {
    if (!snapshot_ || token != snapshotToken_) return;
    if (snapshot_->revision != revision_) {
        // The topics changed between two slices: start over, so that the copy never
        // mixes two states of the list.
        const int restarts = snapshot_->restarts + 1;
        discardSnapshot();
        beginSnapshot(restarts);
    }
    SnapshotBuilder& current = *snapshot_;
    // A graph that keeps changing under the copy is copied whole in this turn.
    const auto deadline = current.restarts >= kMaxSnapshotRestarts
                              ? std::chrono::steady_clock::time_point::max()
                              : std::chrono::steady_clock::now() + env_.snapshotSliceBudget;
    while (current.branchCursor < branches_.size()) {
        Branch& source = branches_[current.branchCursor];
        if (!current.branchStarted && !inSnapshot(source)) {
            // Unchanged since the last save: its rows are as saved.
            ++current.branchCursor;
            continue;
        }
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
        platform::Scheduler::main().post(alive_.guard([this, token] { continueSnapshot(token); }));
        return;
    }

    // The copy is complete: hand it to the store. What changed is now in its hands.
    auto branches = std::make_shared<std::vector<Branch>>(std::move(current.branches));
    snapshot_.reset();
    changedBranches_.clear();
    allBranchesChanged_ = false;
    std::vector<SaveWaiter> waiters = std::move(snapshotWaiters_);
    snapshotWaiters_.clear();
    store_->save(std::move(branches), centerPosition.get(),
                 [this, alive = alive_.token(), waiters = std::move(waiters)](const MindmapSaveOutcome& outcome) {
                     platform::Scheduler::main().post([this, alive, waiters, outcome] {
                         if (alive.expired()) return;
                         if (outcome.kind != MindmapSaveOutcome::Kind::skipped)
                             handleSaveOutcome(outcome.kind != MindmapSaveOutcome::Kind::failed, outcome.message);
                         answerSaveWaiters(waiters, outcome);
                         // The store holds one copy fewer: a save that waited for it starts.
                         if (saveWaitsForStore_ && !snapshot_ && !saveTimer_.isScheduled()) {
                             saveWaitsForStore_ = false;
                             startSnapshot();
                         }
                     });
                 });
    if (saveAfterSnapshot_) {
        saveAfterSnapshot_ = false;
        if (saveWaiters_.empty()) {
            save();
        } else {
            saveTimer_.cancel();
            startSnapshot();
        }
    }
}

void MindmapGraph::flushPendingSave() {
    OMBREL_ASSERT_MAIN_THREAD();
    cancelPendingSave();
    changedBranches_.clear();
    allBranchesChanged_ = false;
    const MindmapSaveOutcome outcome = store_->saveNow(branches_, centerPosition.get());
    if (outcome.kind != MindmapSaveOutcome::Kind::skipped)
        handleSaveOutcome(outcome.kind != MindmapSaveOutcome::Kind::failed, outcome.message);
    std::vector<SaveWaiter> waiters = std::move(snapshotWaiters_);
    for (auto& waiter : saveWaiters_) waiters.push_back(std::move(waiter));
    snapshotWaiters_.clear();
    saveWaiters_.clear();
    answerSaveWaiters(waiters, outcome);
}

void MindmapGraph::answerSaveWaiters(const std::vector<SaveWaiter>& waiters, const MindmapSaveOutcome& outcome) {
    const bool written = outcome.kind == MindmapSaveOutcome::Kind::written;
    std::string error = outcome.message;
    if (!written && error.empty())
        error = outcome.kind == MindmapSaveOutcome::Kind::notOpen ? "the database is not open"
                                                                   : "the stored map is not written over";
    for (const auto& waiter : waiters)
        if (waiter) waiter(written, written ? std::string() : error);
}

void MindmapGraph::handleSaveOutcome(bool succeeded, const std::string& message) {
    if (succeeded) {
        consecutiveSaveFailures_ = 0;
        const bool recovered = saveFailureReported_;
        saveFailureReported_ = false;
        retryTimer_.cancel();
        if (recovered) platform::NotificationCenter::defaultCenter().post(graph_notifications::mindmapSaveRecovered);
        saved_.emit();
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
    retryTimer_ = platform::ScopedTimer(platform::Scheduler::main(),
                                        platform::Scheduler::main().postDelayed(kRetryAfterFailureSeconds, alive_.guard([this] {
                                            retryTimer_ = {};
                                            if (!saveTimer_.isScheduled() && !snapshot_) save();
                                        })));
}

void MindmapGraph::waitForSaveWorker() { store_->waitUntilIdle(); }

// ---- Caches ----------------------------------------------------------------------------------

void MindmapGraph::seedSaveCache(const std::vector<Branch>& branches) { store_->seed(branches); }

// ---- Immediate writes ---------------------------------------------------------------------------

void MindmapGraph::ImmediateRowWriter::branch(const Branch& branch) {
    writes_.emplace_back(mindmap_rows::BranchRow{rowCopyOf(branch)});
}

void MindmapGraph::ImmediateRowWriter::subtopic(const Subtopic& subtopic, const Uuid& branchId) {
    writes_.emplace_back(mindmap_rows::SubtopicRow{subtopic, branchId});
}

void MindmapGraph::ImmediateRowWriter::siteNode(const SiteNode& node, const Uuid& branchId, bool onItsOwn) {
    writes_.emplace_back(mindmap_rows::SiteNodeRow{node, branchId, onItsOwn});
}

void MindmapGraph::ImmediateRowWriter::page(const Page& page, const Uuid& siteNodeId, std::string refusedNotice) {
    writes_.emplace_back(mindmap_rows::PageRow{page, siteNodeId, std::move(refusedNotice)});
}

bool MindmapGraph::writeRowsImmediately(const std::string& failurePrefix, bool transactional,
                                        const std::function<void(ImmediateRowWriter&)>& body) {
    OMBREL_ASSERT_MAIN_THREAD();
    ImmediateRowWriter rows;
    body(rows);
    if (rows.empty()) return true;
    store_->writeRows(MindmapRowWrites{failurePrefix, transactional, rows.take()});
    return true;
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
                             rows.page(page, siteNodeId,
                                       "⚠️ MindmapGraph: immediate page persist skipped for " + shortId(page.id) +
                                           ": its site node already holds a live page at that address");
                         });
}

void MindmapGraph::persistRowsBeforeReference(const Uuid& siteNodeId, const std::optional<Uuid>& pageId) {
    for (const auto& branch : branches_) {
        const auto node = std::find_if(branch.siteNodes.begin(), branch.siteNodes.end(),
                                       [&](const SiteNode& candidate) { return candidate.id == siteNodeId; });
        if (node == branch.siteNodes.end()) continue;
        writeRowsImmediately("⚠️ MindmapGraph: immediate persist of " + shortId(siteNodeId) + " failed: ", true,
                             [&](ImmediateRowWriter& rows) {
                                 rows.branch(branch);
                                 for (const auto& subtopic : branch.subtopics) rows.subtopic(subtopic, branch.id);
                                 // The node's parents first: its row names them.
                                 std::vector<const SiteNode*> chain{&*node};
                                 while (chain.size() <= branch.siteNodes.size() && chain.back()->parentId) {
                                     const auto parent = std::find_if(
                                         branch.siteNodes.begin(), branch.siteNodes.end(),
                                         [&](const SiteNode& c) { return c.id == *chain.back()->parentId; });
                                     if (parent == branch.siteNodes.end()) break;
                                     chain.push_back(&*parent);
                                 }
                                 for (auto it = chain.rbegin(); it != chain.rend(); ++it) rows.siteNode(**it, branch.id);
                                 for (const auto& page : node->pages)
                                     if (!pageId || page.id == *pageId) rows.page(page, node->id);
                             });
        return;
    }
}

void MindmapGraph::persistSiteNodeWithPagesImmediately(const SiteNode& siteNode, const Uuid& branchId,
                                                       const std::vector<Uuid>& pageIds) {
    writeRowsImmediately("⚠️ MindmapGraph: immediate sitenode persist failed for " + shortId(siteNode.id) + ": ",
                         true, [&](ImmediateRowWriter& rows) {
                             rows.siteNode(siteNode, branchId);
                             for (const auto& page : siteNode.pages)
                                 if (std::find(pageIds.begin(), pageIds.end(), page.id) != pageIds.end())
                                     rows.page(page, siteNode.id);
                         });
}

MindmapPersistence& MindmapGraph::persistence() { return *store_; }

}  // namespace ombrel
