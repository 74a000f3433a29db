/*
 * Derives the display order of one topic's rows from its stored arrays. Parent links between the
 * site nodes of one scope are turned into child lists, which are walked depth-first into flat
 * rows; those rows are then grouped into one block per root and merged with the scope's subtopics
 * by stored position. Subtopic trees are collected by a separate walk that serves both the merge
 * and the node count. Each function works from the topic passed in and returns new values, so no
 * state is kept between calls.
 */
#include "App/Sidebar/SidebarRowModel.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace ombrel::sidebar {

std::string FlatRow::id() const {
    return siteNode.id.toString() + "-" + std::to_string(indent) + "-" + (hasChildren ? "1" : "0");
}

// A block is named after its first row, so it gets a new id when that root gains its first child,
// but not when a deeper row changes. An empty block has no first row to read and gives just
// "node-".
std::string RootItem::id() const {
    if (isSubtopic()) return "sub-" + subtopic().id.toString();
    const auto& block = rows();
    return block.empty() ? std::string("node-") : "node-" + block.front().id();
}

std::vector<FlatRow> flattenedSiteNodes(const Branch& branch, const std::optional<Uuid>& scope) {
    // Pointers into the topic's own array. The indexes used below count within this list, not
    // within branch.siteNodes.
    std::vector<const SiteNode*> inScope;
    for (const auto& node : branch.siteNodes)
        if (node.isLive() && node.subtopicId == scope) inScope.push_back(&node);

    std::unordered_map<Uuid, std::size_t> position;  // first in-scope position of an id
    position.reserve(inScope.size());
    // try_emplace keeps the first entry, so with a duplicate id the children hang on the earlier
    // node.
    for (std::size_t i = 0; i < inScope.size(); ++i) position.try_emplace(inScope[i]->id, i);
    std::vector<std::vector<std::size_t>> children(inScope.size());
    std::vector<std::size_t> roots;
    for (std::size_t i = 0; i < inScope.size(); ++i) {
        const auto& parent = inScope[i]->parentId;
        // With A, B (child of A) and C (parent not in scope) at 0, 1 and 2, the roots are 0 and 2
        // and children[0] holds 1.
        const auto found = parent ? position.find(*parent) : position.end();
        if (found == position.end() || found->second == i)  // a node of its own is a root
            roots.push_back(i);
        else
            children[found->second].push_back(i);
    }

    // Every node some root reaches, collapsed or not; whatever no root reaches hangs on
    // a loop of parent links, and its first node in stored order stands as a root, so
    // every live node keeps a row.
    std::vector<bool> reached(inScope.size(), false);
    // Nodes are marked when pushed, so each is queued at most once and a loop of links ends.
    const auto reach = [&](std::size_t root) {
        std::vector<std::size_t> pending{root};
        reached[root] = true;
        while (!pending.empty()) {
            const auto index = pending.back();
            pending.pop_back();
            for (const auto child : children[index])
                if (!reached[child]) {
                    reached[child] = true;
                    pending.push_back(child);
                }
        }
    };
    for (const auto root : roots) reach(root);
    // If X and Y are each other's parent, neither is a root yet. X, stored first, becomes one and
    // reaches Y, so Y is not added as a second root but shows below X at indent 1.
    for (std::size_t i = 0; i < inScope.size(); ++i)
        if (!reached[i]) {
            roots.push_back(i);
            reach(i);
        }

    std::vector<FlatRow> rows;
    rows.reserve(inScope.size());
    std::vector<bool> visited(inScope.size(), false);
    // Depth-first with an explicit stack, so a deep chain cannot exhaust the C++ stack.
    for (const auto root : roots) {
        std::vector<std::pair<std::size_t, int>> stack{{root, 0}};
        while (!stack.empty()) {
            const auto [index, indent] = stack.back();
            stack.pop_back();
            // In a loop of links the walk can come back to a node that already has its row.
            if (visited[index]) continue;
            visited[index] = true;
            const auto& node = *inScope[index];
            // Read from the child list rather than the rows shown, so a collapsed node still
            // reports its children.
            rows.push_back(FlatRow{node, indent, !children[index].empty()});
            if (node.isCollapsed) continue;
            // Pushed last to first, because the stack hands back the latest entry: children 1 and
            // 4 go on as 4, 1 and come off as 1, 4.
            for (auto it = children[index].rbegin(); it != children[index].rend(); ++it)
                if (!visited[*it]) stack.emplace_back(*it, indent + 1);
        }
    }
    return rows;
}

// The root is included without checking that it exists or is active. A subtopic is queued only
// when its id is new to the result, which is what ends a cycle.
std::unordered_set<Uuid> subtopicAndDescendantIds(const Branch& branch, const Uuid& root) {
    std::unordered_set<Uuid> result{root};
    std::vector<Uuid> pending{root};
    while (!pending.empty()) {
        const Uuid current = pending.back();
        pending.pop_back();
        for (const auto& subtopic : branch.subtopics) {
            if (!subtopic.isActive() || subtopic.parentId != current) continue;
            if (result.insert(subtopic.id).second) pending.push_back(subtopic.id);
        }
    }
    return result;
}

int sitenodeCountInSubtopicTree(const Branch& branch, const Uuid& root) {
    const auto ids = subtopicAndDescendantIds(branch, root);
    return static_cast<int>(std::count_if(branch.siteNodes.begin(), branch.siteNodes.end(), [&](const SiteNode& n) {
        return n.isLive() && n.subtopicId && ids.contains(*n.subtopicId);
    }));
}

// Gives each item a key, its position in branch.siteNodes, and sorts by it. With A at the top
// level, B inside subtopic S and C at the top level, stored in that order, the keys are 0, 1 and 2
// and the items come out as A, S, C.
std::vector<RootItem> mergedRootItems(const Branch& branch, const std::optional<Uuid>& scope) {
    constexpr auto kNone = std::numeric_limits<std::size_t>::max();
    std::unordered_map<Uuid, std::size_t> storedPosition;
    storedPosition.reserve(branch.siteNodes.size());
    // Covers all stored nodes, deleted ones and other scopes included, so that block keys and
    // subtopic keys count on the same scale.
    for (std::size_t i = 0; i < branch.siteNodes.size(); ++i) storedPosition.try_emplace(branch.siteNodes[i].id, i);

    std::vector<std::pair<std::size_t, RootItem>> keyed;
    for (auto& row : flattenedSiteNodes(branch, scope)) {
        // A row at indent 0 opens a new block and deeper rows join the latest one; the test for an
        // empty list keeps back() valid.
        if (row.indent == 0 || keyed.empty()) {
            const auto found = storedPosition.find(row.siteNode.id);
            keyed.emplace_back(found == storedPosition.end() ? kNone : found->second,
                               RootItem{std::vector<FlatRow>{}});
        }
        std::get<std::vector<FlatRow>>(keyed.back().second.value).push_back(std::move(row));
    }
    for (const auto& subtopic : branch.subtopics) {
        if (!subtopic.isActive() || subtopic.parentId != scope) continue;
        const auto ids = subtopicAndDescendantIds(branch, subtopic.id);
        std::size_t key = kNone;
        for (std::size_t i = 0; i < branch.siteNodes.size() && key == kNone; ++i) {
            const auto& node = branch.siteNodes[i];
            if (node.isLive() && node.subtopicId && ids.contains(*node.subtopicId)) key = i;
        }
        keyed.emplace_back(key, RootItem{subtopic});
    }
    // Subtopics without live nodes share the largest key, so they sort last, and the stable sort
    // keeps them in stored order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RootItem> items;
    items.reserve(keyed.size());
    for (auto& entry : keyed) items.push_back(std::move(entry.second));
    return items;
}

}  // namespace ombrel::sidebar
