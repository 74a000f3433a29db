/*
 * Supplies the data handling and geometry that the layout engines share. TopicTupleList hands them
 * tuples of raw pointers, aimed either at heap entries it owns or at records the caller keeps, and
 * can turn the second form into the first. The angle order defined here also drives the division
 * of the circle into slices, so topics follow one another in the same sequence wherever it is
 * used.
 */
#include "Models/Layouts/LayoutTypes.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace ombrel {

GlobalPositions GlobalPositions::translated(double dx, double dy) const {
    GlobalPositions out;
    auto move = [dx, dy](const LayoutPositionMap& in, LayoutPositionMap& to) {
        to.reserve(in.size());
        for (const auto& [id, p] : in) to.emplace(id, Point{p.x + dx, p.y + dy});
    };
    move(topicBoxPositions, out.topicBoxPositions);
    move(subtopicPositions, out.subtopicPositions);
    move(pagePositions, out.pagePositions);
    return out;
}

// The entry must hold its final lists before tupleOf takes addresses inside them. Later additions
// move only the unique_ptrs, not the entries.
void TopicTupleList::add(Branch branch, std::vector<SiteNode> siteNodes, std::vector<Subtopic> subtopics) {
    entries_.push_back(std::make_unique<Entry>(Entry{std::move(branch), std::move(siteNodes), std::move(subtopics)}));
    tuples_.push_back(tupleOf(*entries_.back()));
}

void TopicTupleList::addLive(const Branch& branch) {
    add(branch, branch.activeSiteNodes(), branch.activeSubtopics());
}

void TopicTupleList::addBorrowed(const Branch& branch, std::vector<const SiteNode*> siteNodes,
                                 std::vector<const Subtopic*> subtopics) {
    // No entry is made, so an index into `tuples_` does not in general match one in `entries_`.
    tuples_.push_back(TopicTuple{&branch, std::move(siteNodes), std::move(subtopics)});
    ++borrowed_;
}

void TopicTupleList::sortByLastInteraction() {
    // The tuples point at storage that does not move, so sorting them is enough.
    std::stable_sort(tuples_.begin(), tuples_.end(), [](const TopicTuple& a, const TopicTuple& b) {
        return a.branch->lastInteractedAt < b.branch->lastInteractedAt;
    });
}

// Walks the tuples rather than the entries, which covers borrowed topics and keeps the sorted
// order. The copy's borrowed count stays 0, so it reports that it borrows nothing.
TopicTupleList TopicTupleList::ownedForLayout() const {
    TopicTupleList out;
    out.entries_.reserve(tuples_.size());
    out.tuples_.reserve(tuples_.size());
    for (const TopicTuple& t : tuples_) {
        auto entry = std::make_unique<Entry>();
        // The topic's scalar fields only: its lists are the heavy part and no engine reads them.
        const Branch& b = *t.branch;
        entry->branch.id = b.id;
        entry->branch.name = b.name;
        entry->branch.mapId = b.mapId;
        entry->branch.colorIndex = b.colorIndex;
        entry->branch.angle = b.angle;
        entry->branch.createdAt = b.createdAt;
        entry->branch.lastInteractedAt = b.lastInteractedAt;
        entry->branch.deletedAt = b.deletedAt;
        entry->branch.isPinned = b.isPinned;
        entry->branch.isHidden = b.isHidden;
        entry->branch.isCollapsed = b.isCollapsed;
        entry->siteNodes.reserve(t.siteNodes.size());
        for (const SiteNode* s : t.siteNodes) {
            // Copied field by field to leave the pages behind; a field that an engine starts to
            // read must be added here, or it sees the default value.
            SiteNode node;
            node.id = s->id;
            node.parentId = s->parentId;
            node.subtopicId = s->subtopicId;
            node.position = s->position;
            node.timestamp = s->timestamp;
            node.deletedAt = s->deletedAt;
            node.isCollapsed = s->isCollapsed;
            entry->siteNodes.push_back(std::move(node));
        }
        entry->subtopics.reserve(t.subtopics.size());
        for (const Subtopic* s : t.subtopics) entry->subtopics.push_back(*s);
        // The tuple is built before the move, which leaves `entry` null. Its pointers stay valid
        // because the Entry itself does not change address.
        out.tuples_.push_back(tupleOf(*entry));
        out.entries_.push_back(std::move(entry));
    }
    return out;
}

// The result points into `e`, so its lists must not grow or shrink while the tuple is in use.
TopicTuple TopicTupleList::tupleOf(const Entry& e) {
    TopicTuple t;
    t.branch = &e.branch;
    t.siteNodes.reserve(e.siteNodes.size());
    for (const auto& s : e.siteNodes) t.siteNodes.push_back(&s);
    t.subtopics.reserve(e.subtopics.size());
    for (const auto& s : e.subtopics) t.subtopics.push_back(&s);
    return t;
}

// The first finite point replaces all four infinities, giving a box of zero size that does not
// count as empty. A NaN coordinate fails both comparisons and leaves its axis unchanged.
void BoundingBox::include(Point p) {
    if (p.x < minX) minX = p.x;
    if (p.x >= maxX) maxX = p.x;
    if (p.y < minY) minY = p.y;
    if (p.y >= maxY) maxY = p.y;
}

BoundingBox BoundingBox::united(const BoundingBox& o) const {
    if (o.isEmpty()) return *this;
    if (isEmpty()) return o;
    return {std::min(minX, o.minX), std::min(minY, o.minY), std::max(maxX, o.maxX), std::max(maxY, o.maxY)};
}

BoundingBox BoundingBox::containing(const LayoutPositionMap& points) {
    BoundingBox box;
    for (const auto& [id, p] : points) box.include(p);
    return box;
}

// The id settles equal angles, so the order of distinct topics does not depend on the order in
// which they arrive.
bool topicAngleLess(const Branch& a, const Branch& b) {
    if (a.angle < b.angle) return true;
    if (b.angle < a.angle) return false;
    // The upper-case text form orders like the bytes in order.
    return a.id.bytes() < b.id.bytes();
}

namespace RadialTopicPlacement {

std::unordered_map<Uuid, Slice> sliceAngles(const std::vector<TopicTuple>& branches,
                                            const std::unordered_map<Uuid, double>* weights) {
    std::unordered_map<Uuid, Slice> out;
    if (branches.empty()) return out;
    std::vector<const TopicTuple*> sorted;
    sorted.reserve(branches.size());
    for (const auto& t : branches) sorted.push_back(&t);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TopicTuple* a, const TopicTuple* b) { return topicAngleLess(*a->branch, *b->branch); });

    std::unordered_map<Uuid, double> weightOf;
    for (const TopicTuple* t : sorted) {
        double w;
        // Without weights this is only a placeholder iterator; the test below checks `weights`
        // first and never compares it.
        auto found = weights ? weights->find(t->branch->id) : std::unordered_map<Uuid, double>::const_iterator{};
        if (weights && found != weights->end()) {
            w = found->second;
        } else {
            int n = 0;
            for (const SiteNode* s : t->siteNodes) n += s->deletedAt ? 0 : 1;
            for (const Subtopic* s : t->subtopics) n += s->deletedAt ? 0 : 1;
            // The added 1 gives an empty topic a weight, and the root dampens large ones: 8 live
            // nodes weigh 3 against 1 for none, not 9 against 1.
            w = std::sqrt(static_cast<double>(n) + 1.0);
        }
        weightOf[t->branch->id] = w;
    }
    double total = 0.0;
    for (const auto& [id, w] : weightOf) total += w;
    // The floor prevents a division by zero when all the given weights are 0.
    if (total <= 1.0) total = 1.0;

    double cursor = -kLayoutPi / 2.0;
    for (const TopicTuple* t : sorted) {
        const double width = (weightOf[t->branch->id] * kLayoutTwoPi) / total;
        // The cursor is a slice's leading edge, so half the width is added for its centre. Weights
        // 3 and 1 give widths 3π/2 and π/2, centred at π/4 and 5π/4.
        out[t->branch->id] = Slice{cursor + width * 0.5, width};
        cursor += width;
    }
    return out;
}

}  // namespace RadialTopicPlacement

}  // namespace ombrel
