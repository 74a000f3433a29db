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
