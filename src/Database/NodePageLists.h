#pragma once

#include "Models/Page.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace ombrel::db {

/// The page lists of a load's site nodes, filled in place by two readers at once: one
/// reads the rows oldest first and fills each list from its front, the other reads them
/// newest first and fills it from its back. Each list is made once, at the size its
/// node's page count gives (by the first reader that needs it), so no page record is
/// written twice and no list grows.
///
/// The counts may be wrong (rows written or removed since they were taken, rows that do
/// not read): a reader that finds no free slot keeps the page aside, and `finish` drops
/// the slots no row filled and puts the pages kept aside between the two readers'
/// shares. The lists then hold the oldest-first reader's pages in its order followed by
/// the other's in the reverse of its order, whatever the counts said.
///
/// Thread use: one `Filler` per reader thread, each used by its thread only; `finish`
/// after both readers are done (joined).
class NodePageLists {
public:
    enum class End { front, back };

    /// One reader's handle.
    class Filler {
    public:
        /// The record to read the next page of `node` into: a slot of its list or one
        /// kept aside. It holds a page only once `keep()` is called; a record not kept is
        /// reused or dropped.
        Page& next(std::uint32_t node);
        /// The record to read a page of a node the lists do not hold into (kept aside with
        /// `node`, for the caller to place); held once `keep()` is called.
        Page& nextOutside(const Uuid& node);
        /// The record `next` or `nextOutside` gave holds a page of its node.
        void keep();
        /// The pages `nextOutside` kept, in the order read, with their nodes.
        std::vector<std::pair<Uuid, Page>>& outside() { return outside_; }
    private:
        friend class NodePageLists;
        Filler(NodePageLists& lists, End end);
        void dropUnkept();

        enum class Pending { none, slot, aside, outside };
        NodePageLists* lists_;
        End end_;
        std::vector<std::uint32_t> placed_;
        std::vector<std::pair<std::uint32_t, Page>> aside_;
        std::vector<std::pair<Uuid, Page>> outside_;
        Pending pending_ = Pending::none;
        std::uint32_t pendingNode_ = 0;
    };

    /// `counts[i]`: how many pages node `i` is expected to have.
    explicit NodePageLists(std::vector<std::uint32_t> counts);
    NodePageLists(const NodePageLists&) = delete;
    NodePageLists& operator=(const NodePageLists&) = delete;

    std::size_t nodeCount() const { return counts_.size(); }
    Filler filler(End end) { return Filler(*this, end); }

    /// The lists, node by node: the front filler's pages in the order kept, then the back
    /// filler's in the reverse of theirs. The fillers' `outside()` pages stay with them.
    std::vector<std::vector<Page>> finish(Filler& front, Filler& back);

private:
    /// Makes the list of `node` at its count, once.
    void make(std::uint32_t node);

    std::vector<std::uint32_t> counts_;
    std::vector<std::atomic<std::uint32_t>> taken_;
    /// 0: not made, 1: being made, 2: made, 3: making failed.
    std::vector<std::atomic<std::uint8_t>> made_;
    std::vector<std::vector<Page>> lists_;
};

}  // namespace ombrel::db
