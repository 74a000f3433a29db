#pragma once

#include "Models/Branch.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

namespace ombrel::sidebar {

/// The sidebar's rows of one topic, derived from the topic value alone (no date, no
/// settings). A scope is a subtopic id: absent for the topic's top level, present for
/// the inside of that subtopic. Deleted records are left out; siblings keep the stored
/// order of the topic's arrays.

/// One visible site node row.
struct FlatRow {
    SiteNode siteNode;
    /// Depth below the scope's root: 0 for a root.
    int indent = 0;
    /// The node has a child in the same scope, shown or not.
    bool hasChildren = false;

    /// "<UUID>-<indent>-<1|0>": changes with the depth and with the first child.
    std::string id() const;
};

/// One item of a scope's list: a block of site node rows (a root and its visible
/// descendants) or a subtopic whose parent is the scope.
struct RootItem {
    std::variant<std::vector<FlatRow>, Subtopic> value;

    bool isSubtopic() const { return std::holds_alternative<Subtopic>(value); }
    const std::vector<FlatRow>& rows() const { return std::get<std::vector<FlatRow>>(value); }
    const Subtopic& subtopic() const { return std::get<Subtopic>(value); }
    /// "node-<first row id>" for a block, "sub-<UUID>" for a subtopic.
    std::string id() const;
};

/// The scope's live site nodes in display order: roots (no parent, or a parent that is
/// deleted, in another scope or unknown) each followed depth-first by its children,
/// those under a collapsed node left out. Nodes whose parent links run in a loop, and
/// so reach no root, still get rows: the first of them in stored order stands as a
/// root.
std::vector<FlatRow> flattenedSiteNodes(const Branch& branch, const std::optional<Uuid>& scope);

/// The scope's items: blocks and subtopics, each subtopic standing where the earliest
/// live site node of its whole subtree stands in the topic's stored order (those with
/// none last, in stored order).
std::vector<RootItem> mergedRootItems(const Branch& branch, const std::optional<Uuid>& scope);

/// The given id and the ids of every live subtopic below it (a deleted subtopic stops
/// the walk; a parent-link cycle ends it).
std::unordered_set<Uuid> subtopicAndDescendantIds(const Branch& branch, const Uuid& root);

/// Live site nodes filed in the subtopic or any live subtopic below it.
int sitenodeCountInSubtopicTree(const Branch& branch, const Uuid& root);

}  // namespace ombrel::sidebar
