/*
 * Shared helpers that turn small integers into ids, dates and whole topics, so that a layout test
 * can name a node by number and look its position up again with the same number. A test fills
 * TopicBuilders, then tuplesOf gathers them into the list the layouts take.
 */
#pragma once

#include <cmath>

#include "Models/Layouts/LayoutTypes.h"

namespace ombrel::testing {

/// A UUID whose first byte is `n`: ids made this way sort by `n`.
inline Uuid idOf(int n) {
    std::array<std::uint8_t, 16> bytes{};
    // Only the low eight bits of `n` survive, so numbers must stay within 0 to 255: 256 would give
    // the same id as 0.
    bytes[0] = static_cast<std::uint8_t>(n);
    bytes[15] = 0x5A;
    return Uuid::fromBytes(bytes);
}

/// Builds topics with site nodes and subtopics for the layout tests.
struct TopicBuilder {
    Branch branch;
    std::vector<SiteNode> siteNodes;
    std::vector<Subtopic> subtopics;

    explicit TopicBuilder(int n, double angle = 0.0) {
        branch.id = idOf(n);
        branch.angle = angle;
        branch.lastInteractedAt = Date::fromUnixSeconds(1000.0 + n);
    }
    TopicBuilder& collapsed(bool value = true) {
        branch.isCollapsed = value;
        return *this;
    }
    SiteNode& site(int n, std::optional<int> parent = std::nullopt, std::optional<int> subtopic = std::nullopt) {
        SiteNode node;
        node.id = idOf(n);
        node.timestamp = Date::fromUnixSeconds(2000.0 + n);
        if (parent) node.parentId = idOf(*parent);
        if (subtopic) node.subtopicId = idOf(*subtopic);
        // The returned reference points into the vector and is good only until the next call adds
        // a node, so set fields on it at once, as in `t.site(10).isCollapsed = true`.
        siteNodes.push_back(node);
        return siteNodes.back();
    }
    Subtopic& subtopic(int n, std::optional<int> parent = std::nullopt) {
        Subtopic s;
        s.id = idOf(n);
        s.createdAt = Date::fromUnixSeconds(2000.0 + n);
        if (parent) s.parentId = idOf(*parent);
        subtopics.push_back(s);
        return subtopics.back();
    }
};

inline TopicTupleList tuplesOf(const std::vector<TopicBuilder>& topics) {
    TopicTupleList list;
    for (const auto& t : topics) list.add(t.branch, t.siteNodes, t.subtopics);
    return list;
}

inline double angleOf(Point p, Point from) { return std::atan2(p.y - from.y, p.x - from.x); }

}  // namespace ombrel::testing
