#pragma once

// Internal to MindmapGraph: the pieces of its save pipeline.

#include "Models/MindmapGraph.h"
#include "Models/MindmapPersistence.h"

#include <string>
#include <vector>

namespace ombrel {

/// Gathers the rows of one immediate write (see `writeRowsImmediately`); the store
/// writes them in order, on its own thread, after everything handed to it before.
class MindmapGraph::ImmediateRowWriter {
public:
    /// The topic's own row (its lists are not written).
    void branch(const Branch& branch);
    void subtopic(const Subtopic& subtopic, const Uuid& branchId);
    /// The site node's own row (its pages are not written). With `onItsOwn`, a failure
    /// is logged and the other rows still go in.
    void siteNode(const SiteNode& node, const Uuid& branchId, bool onItsOwn = false);
    /// Inserted with ignore-on-conflict: a page refused because its site node already
    /// holds a live page at that address stays unsaved, so the next save tries again;
    /// `refusedNotice` is logged then.
    void page(const Page& page, const Uuid& siteNodeId, std::string refusedNotice = {});

    bool empty() const { return writes_.empty(); }
    std::vector<mindmap_rows::Write> take() { return std::move(writes_); }

private:
    std::vector<mindmap_rows::Write> writes_;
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
