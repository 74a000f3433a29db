#pragma once

// Internal to MindmapGraph: lookups and row writes shared by the restructuring
// operations (reorders, moves, merges and the timeline).

#include "Models/Branch.h"
#include "Platform/Uuid.h"

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace ombrel::db {
class DatabaseManager;
}

namespace ombrel::restructuring {

using IdMap = std::unordered_map<Uuid, Uuid>;

/// Position of the first site node with the id; with `liveOnly`, deleted ones are passed over.
std::optional<std::size_t> siteNodeIndex(const Branch& branch, const Uuid& id, bool liveOnly);
/// Position of the first subtopic with the id; with `liveOnly`, deleted ones are passed over.
std::optional<std::size_t> subtopicIndex(const Branch& branch, const Uuid& id, bool liveOnly);
/// The id's entry in the mapping; absent for an absent id or one not mapped.
std::optional<Uuid> mapped(const IdMap& mapping, const std::optional<Uuid>& id);
/// The live site nodes of the topic reached from `rootId` through live parent links,
/// the root first and then breadth first (each once; the root only when it is live).
std::vector<Uuid> liveSubtreeInOrder(const Branch& branch, const Uuid& rootId);

// Row writes for callers that hold the write lock inside a transaction; they throw
// `DatabaseError` on failure.
/// Whether a row with the id exists in `table` (a fixed table name, never outside input).
bool rowExists(db::DatabaseManager& db, const char* table, const Uuid& id);
/// Updates the site node's row (moving it to `branchId`), or inserts it.
void upsertSiteNodeRow(db::DatabaseManager& db, const SiteNode& node, const Uuid& branchId);
/// Updates the page's row, or inserts it under `siteNodeId` (skipped on an address clash).
void upsertPageRow(db::DatabaseManager& db, const Page& page, const Uuid& siteNodeId);
/// Files the page's existing row under another site node.
void reassignPageRow(db::DatabaseManager& db, const Uuid& pageId, const Uuid& siteNodeId);

}  // namespace ombrel::restructuring
