#pragma once

// Internal to MindmapGraph: the state its save shares with the save worker.

#include "Models/MindmapGraph.h"

#include <atomic>
#include <unordered_map>
#include <unordered_set>

namespace ombrel {

/// The rows as last written (or read at load), the generation bookkeeping that keeps
/// an older save from running after a newer one, and the page clashes already
/// reported. Everything but the atomics is read and written only with the database's
/// write lock held.
struct MindmapGraph::SaveState {
    /// Topics without their lists, site nodes without their pages, pages without
    /// their web-view binding: exactly what the rows hold.
    std::unordered_map<Uuid, Branch> savedBranches;
    std::unordered_map<Uuid, Subtopic> savedSubtopics;
    std::unordered_map<Uuid, SiteNode> savedSiteNodes;
    std::unordered_map<Uuid, Page> savedPages;

    /// Given out on the main thread, one per save handed over.
    std::atomic<std::uint64_t> lastGeneration{0};
    /// Saves with a lower generation are dropped when they come to run.
    std::atomic<std::uint64_t> minimumGeneration{0};
    std::uint64_t lastRunGeneration = 0;
    /// Saves handed to the worker and not yet finished.
    std::atomic<int> queued{0};

    std::unordered_set<Uuid> reportedPageClashes;

    std::uint64_t nextGeneration() { return ++lastGeneration; }
    /// Every save handed over so far is dropped when it comes to run.
    void invalidateQueuedSaves() { minimumGeneration = lastGeneration.load() + 1; }
};

/// Writes graph rows outside the debounced save (see `writeRowsImmediately`). Each
/// call inserts or updates one row and notes what the row now holds, so the saved-row
/// caches can be brought in line with the database once the writes are done.
class MindmapGraph::ImmediateRowWriter {
public:
    explicit ImmediateRowWriter(db::DatabaseManager& db) : db_(db) {}

    db::DatabaseManager& database() { return db_; }
    /// The topic's own row (its lists are not written).
    void branch(const Branch& branch);
    void subtopic(const Subtopic& subtopic, const Uuid& branchId);
    /// The site node's own row (its pages are not written).
    void siteNode(const SiteNode& node, const Uuid& branchId);
    /// Inserted with ignore-on-conflict: a page refused because its site node already
    /// holds a live page at that address stays unsaved, so the next save tries again.
    /// False when it was refused.
    bool page(const Page& page, const Uuid& siteNodeId);
    /// A row changed by other means (raw SQL): its saved copy is dropped afterwards, so
    /// the next save writes the record again.
    void touched(const Uuid& id) { touched_.push_back(id); }

    std::vector<Branch> branches;
    std::vector<Subtopic> subtopics;
    std::vector<SiteNode> siteNodes;
    std::vector<Page> pages;
    /// Every id written or attempted, in order.
    std::vector<Uuid> attempted;
    const std::vector<Uuid>& touchedIds() const { return touched_; }

private:
    db::DatabaseManager& db_;
    std::vector<Uuid> touched_;
};

/// The snapshot of the topic list being copied, slice by slice, on the main thread.
struct MindmapGraph::SnapshotBuilder {
    std::vector<Branch> branches;
    std::size_t branchCursor = 0;
    std::size_t nodeCursor = 0;
    bool branchStarted = false;
    std::uint64_t revision = 0;
    int restarts = 0;
};

}  // namespace ombrel
