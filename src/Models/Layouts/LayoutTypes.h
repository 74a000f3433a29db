#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Models/Branch.h"
#include "Platform/CanvasRect.h"
#include "Platform/Point.h"
#include "Platform/Size.h"
#include "Models/SiteNode.h"
#include "Models/Subtopic.h"
#include "Platform/Uuid.h"

namespace ombrel {

inline constexpr double kLayoutPi = std::numbers::pi;
inline constexpr double kLayoutTwoPi = 2.0 * std::numbers::pi;

using LayoutPositionMap = std::unordered_map<Uuid, Point>;

/// What every layout engine returns: the centre of each topic box, subtopic box and
/// site-node box, in canvas points of the canvas size the layout was made for. A node
/// without an entry has no position.
struct GlobalPositions {
    LayoutPositionMap topicBoxPositions;
    LayoutPositionMap subtopicPositions;
    /// Keyed by site-node id.
    LayoutPositionMap pagePositions;

    bool operator==(const GlobalPositions&) const = default;
    bool empty() const { return topicBoxPositions.empty() && subtopicPositions.empty() && pagePositions.empty(); }
    /// Every point moved by (dx, dy).
    GlobalPositions translated(double dx, double dy) const;
};

/// One visible topic with the site nodes and subtopics to lay out and draw for it.
/// The engines walk these lists, never the lists inside the topic. Pointers refer to
/// storage the caller keeps alive for the call (see `TopicTupleList`).
struct TopicTuple {
    const Branch* branch = nullptr;
    std::vector<const SiteNode*> siteNodes;
    std::vector<const Subtopic*> subtopics;
};

/// A list of topic tuples. Either owning (`add`, `addLive`: a copy of the topics and of
/// the site nodes and subtopics chosen for each, the tuples pointing into it) or borrowing
/// (`addBorrowed`: the tuples point into records the caller keeps, such as the graph's
/// own, valid until the caller changes them). A list read away from the thread that
/// owns those records must own them: `ownedForLayout` makes such a copy.
class TopicTupleList {
public:
    TopicTupleList() = default;
    TopicTupleList(const TopicTupleList&) = delete;
    TopicTupleList& operator=(const TopicTupleList&) = delete;
    TopicTupleList(TopicTupleList&&) = default;
    TopicTupleList& operator=(TopicTupleList&&) = default;

    /// Adds a topic with the given site nodes and subtopics (copied).
    void add(Branch branch, std::vector<SiteNode> siteNodes, std::vector<Subtopic> subtopics);
    /// A topic with its live site nodes and live subtopics.
    void addLive(const Branch& branch);
    /// Adds a topic by reference: nothing is copied, the records must outlive the list's use.
    void addBorrowed(const Branch& branch, std::vector<const SiteNode*> siteNodes,
                     std::vector<const Subtopic*> subtopics);
    /// Stable sort of the tuples by the topic's last interaction, oldest first.
    void sortByLastInteraction();

    const std::vector<TopicTuple>& tuples() const { return tuples_; }
    std::size_t size() const { return tuples_.size(); }
    /// Some tuples point into records the list does not own.
    bool borrows() const { return borrowed_ > 0; }
    /// An owning copy of what a layout engine reads, in the same order: the topics with
    /// their chosen site nodes and subtopics, leaving out the pages of the site nodes and
    /// the topics' own lists (the engines walk the tuples' lists, never those).
    TopicTupleList ownedForLayout() const;

private:
    struct Entry {
        Branch branch;
        std::vector<SiteNode> siteNodes;
        std::vector<Subtopic> subtopics;
    };
    static TopicTuple tupleOf(const Entry& entry);
    // Entries live behind unique_ptr so tuple pointers survive growth of the list.
    std::vector<std::unique_ptr<Entry>> entries_;
    std::vector<TopicTuple> tuples_;
    std::size_t borrowed_ = 0;
};

/// Extent of a set of points; the empty box has min = +∞ and max = −∞.
struct BoundingBox {
    double minX = std::numeric_limits<double>::infinity();
    double minY = std::numeric_limits<double>::infinity();
    double maxX = -std::numeric_limits<double>::infinity();
    double maxY = -std::numeric_limits<double>::infinity();

    bool isEmpty() const { return maxX < minX || maxY < minY; }
    void include(Point p);
    /// Union, skipping empty boxes.
    BoundingBox united(const BoundingBox& other) const;
    static BoundingBox containing(const LayoutPositionMap& points);
    bool operator==(const BoundingBox&) const = default;
};

/// A box of a topic as the compact and constellations layouts collect it.
struct PositionedBox {
    Uuid id;
    std::optional<Uuid> parentId;
    Uuid branchId;
    Point center;
    double width = 0.0;
    double height = 0.0;
    bool isTopicBox = false;
};

/// Topics ordered by angle, ties by id text (the order of every topic ring).
bool topicAngleLess(const Branch& a, const Branch& b);

namespace RadialTopicPlacement {

/// A topic's share of the circle around the canvas centre.
struct Slice {
    double center = 0.0;
    double width = 0.0;
    bool operator==(const Slice&) const = default;
};

/// Divides the full circle, clockwise from straight up, among the topics in
/// proportion to their weights (default √(live site nodes + live subtopics + 1)).
std::unordered_map<Uuid, Slice> sliceAngles(const std::vector<TopicTuple>& branches,
                                            const std::unordered_map<Uuid, double>* weights);

}  // namespace RadialTopicPlacement

}  // namespace ombrel
