/*
 * Looks up records by id in the topics' lists, collects the trees that parent links form, and
 * builds the pieces that moves need. The functions keep no state and leave the topics they are
 * given unchanged. Positions they return are plain indexes, so they hold only until the list is
 * next changed. An absent result means nothing was found, and callers must test for it.
 */
#include "Models/MindmapGraphRestructuring.h"

#include "Platform/Log.h"


#include <deque>
#include <string>

namespace ombrel::restructuring {

MoveRefusal::MoveRefusal(std::string_view move) : prefix_("⚠️ " + std::string(move) + ": ") {}

// Returning `nullopt` lets a function with an optional result log and leave in one statement.
std::nullopt_t MoveRefusal::operator()(const std::string& why) const {
    platform::logLine(prefix_ + why);
    return std::nullopt;
}

std::optional<PageAt> findPageAt(const std::vector<Branch>& branches, const Uuid& siteNodeId, const Uuid& pageId) {
    for (std::size_t b = 0; b < branches.size(); ++b) {
        const auto n = siteNodeIndex(branches[b], siteNodeId, false);
        if (!n) continue;
        const auto& pages = branches[b].siteNodes[*n].pages;
        for (std::size_t p = 0; p < pages.size(); ++p)
            if (pages[p].id == pageId) return PageAt{b, *n, p};
    }
    return std::nullopt;
}

std::optional<std::size_t> subtopicIndex(const Branch& branch, const Uuid& id, bool liveOnly) {
    for (std::size_t i = 0; i < branch.subtopics.size(); ++i) {
        const Subtopic& subtopic = branch.subtopics[i];
        if (subtopic.id == id && (!liveOnly || !subtopic.deletedAt)) return i;
    }
    return std::nullopt;
}

std::unordered_set<Uuid> subtopicTree(const Branch& branch, const Uuid& rootId, bool liveOnly) {
    // The root goes in without a lookup, so the result holds it even when it is deleted or not in
    // the topic.
    std::unordered_set<Uuid> set{rootId};
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& subtopic : branch.subtopics) {
            if (liveOnly && subtopic.deletedAt) continue;
            // Passes repeat until none adds an id, as a child may be listed before its parent; ids
            // already in the set stop loops.
            if (!subtopic.parentId || !set.count(*subtopic.parentId) || set.count(subtopic.id)) continue;
            set.insert(subtopic.id);
            grew = true;
        }
    }
    return set;
}

SiteNode siteNodeCarrying(const SiteNode& from, const Uuid& id, const Date& timestamp) {
    SiteNode copy;
    copy.id = id;
    copy.contentSummary = from.contentSummary;
    copy.topic = from.topic;
    copy.position = from.position;
    copy.character = from.character;
    copy.maturity = from.maturity;
    copy.seedCharacter = from.effectiveSeed();
    copy.timestamp = timestamp;
    return copy;
}

std::optional<Uuid> mapped(const IdMap& mapping, const std::optional<Uuid>& id) {
    if (!id) return std::nullopt;
    const auto found = mapping.find(*id);
    if (found == mapping.end()) return std::nullopt;
    return found->second;
}

std::vector<Uuid> liveSubtreeInOrder(const Branch& branch, const Uuid& rootId) {
    std::vector<Uuid> order;
    if (!siteNodeIndex(branch, rootId, true)) return order;
    std::unordered_set<Uuid> seen{rootId};
    order.push_back(rootId);
    std::deque<Uuid> queue{rootId};
    while (!queue.empty()) {
        // Copied, not referenced, because `pop_front` destroys the element.
        const Uuid current = queue.front();
        queue.pop_front();
        for (const auto& node : branch.siteNodes) {
            if (node.deletedAt || node.parentId != current) continue;
            // A node enters the queue once, so looped links end. With A and B under the root and C
            // under A, the order is root, A, B, C.
            if (!seen.insert(node.id).second) continue;
            order.push_back(node.id);
            queue.push_back(node.id);
        }
    }
    return order;
}

}  // namespace ombrel::restructuring
