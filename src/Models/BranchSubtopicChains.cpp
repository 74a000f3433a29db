/*
 * Climbs the parent links of subtopics, to find those left empty or the nearest live one, and
 * picks the site node that takes an agent's page. Parents are plain ids into a flat list, so each
 * step up searches that list again. Links that loop would keep a climb going forever, so one walk
 * remembers the ids it has collected and the other limits its steps.
 */
#include <unordered_set>

#include "Models/Branch.h"

namespace ombrel {

namespace {

const Subtopic* findLiveSubtopic(const std::vector<Subtopic>& subtopics, const Uuid& id) {
    for (const auto& s : subtopics)
        if (s.id == id && s.isActive()) return &s;
    return nullptr;
}

}  // namespace

std::vector<Uuid> Branch::emptySubtopicChain(const std::optional<Uuid>& subtopicId) const {
    std::vector<Uuid> chain;
    std::unordered_set<Uuid> collected;
    std::optional<Uuid> current = subtopicId;
    while (current) {
        // A subtopic met again means the parent links loop; the chain ends there.
        if (collected.count(*current)) break;
        const Subtopic* sub = findLiveSubtopic(subtopics, *current);
        if (!sub) break;
        bool holdsContent = false;
        for (const auto& node : siteNodes) {
            if (node.isLive() && node.subtopicId && *node.subtopicId == *current) {
                holdsContent = true;
                break;
            }
        }
        for (std::size_t i = 0; !holdsContent && i < subtopics.size(); ++i) {
            const auto& child = subtopics[i];
            // A child already in the chain counts as gone. With B under A and no live site nodes
            // in either, a walk from B collects B, then ignores it as A's child, giving B, A.
            // Another live child of A, even an empty one, would end the chain at B.
            holdsContent = child.isActive() && child.parentId && *child.parentId == *current && !collected.count(child.id);
        }
        if (holdsContent) break;
        chain.push_back(*current);
        collected.insert(*current);
        current = sub->parentId;
    }
    return chain;
}

std::optional<Uuid> Branch::resolveLiveSubtopicId(const std::optional<Uuid>& subtopicId) const {
    std::optional<Uuid> current = subtopicId;
    for (int steps = 0; current; ++steps) {
        // Looks at 64 subtopics at most, the starting one included; a longer or looping chain of
        // deleted ones gives no value.
        if (steps == 64) return std::nullopt;
        const Subtopic* found = nullptr;
        for (const auto& s : subtopics) {
            // Deleted subtopics match too, since their parent link is what the climb continues
            // from.
            if (s.id == *current) {
                found = &s;
                break;
            }
        }
        if (!found) return std::nullopt;
        if (found->isActive()) return current;
        current = found->parentId;
    }
    return std::nullopt;
}

std::optional<Uuid> Branch::agentNestFoldTarget(const std::string& host, const Uuid& parentId) const {
    const SiteNode* parent = nullptr;
    for (const auto& n : siteNodes) {
        if (n.id == parentId && n.isLive()) {
            parent = &n;
            break;
        }
    }
    if (!parent) return std::nullopt;
    // The parent wins over its children; among children with the same host, the first in list
    // order is taken.
    if (parent->url().effectiveHost() == host) return parent->id;
    for (const auto& n : siteNodes)
        if (n.isLive() && n.parentId && *n.parentId == parentId && n.url().effectiveHost() == host) return n.id;
    return std::nullopt;
}

}  // namespace ombrel
