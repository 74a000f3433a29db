#pragma once

// Internal to MindmapGraph: lookups and row writes shared by the graph's operations
// (bindings, collapse, reorders, moves, merges and the timeline).

#include "Models/Branch.h"
#include "Models/TopicLookups.h"
#include "Platform/Uuid.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ombrel::restructuring {

using IdMap = std::unordered_map<Uuid, Uuid>;

/// A move's refusal: logs "⚠️ <move>: <why>" (with the record's id after it, when given)
/// and gives no result.
class MoveRefusal {
public:
    explicit MoveRefusal(std::string_view move);
    std::nullopt_t operator()(const std::string& why) const;
    std::nullopt_t operator()(const std::string& why, const Uuid& id) const { return (*this)(why + id.toString()); }

private:
    std::string prefix_;
};

// The site-node lookups every part of the program shares (Models/TopicLookups.h).
using topic_lookups::findSiteNodeAt;
using topic_lookups::SiteNodeAt;
using topic_lookups::siteNodeIndex;
/// Where a page sits: its site node's place and its own position in that node.
struct PageAt {
    std::size_t branch = 0;
    std::size_t node = 0;
    std::size_t page = 0;
};
/// The page with `pageId` (deleted or not) in the first topic whose first site node with
/// `siteNodeId` (deleted or not) holds it.
std::optional<PageAt> findPageAt(const std::vector<Branch>& branches, const Uuid& siteNodeId, const Uuid& pageId);
/// Position of the first subtopic with the id; with `liveOnly`, deleted ones are passed over.
std::optional<std::size_t> subtopicIndex(const Branch& branch, const Uuid& id, bool liveOnly);
/// The subtopic and every subtopic below it through parent links (each once); with
/// `liveOnly`, deleted subtopics and what lies only below them are passed over.
std::unordered_set<Uuid> subtopicTree(const Branch& branch, const Uuid& rootId, bool liveOnly);
/// A new site node `id`, made at `timestamp`, that carries what `from` shows of itself: its
/// summary, topic, position, character and maturity, with its seed fixed to the one it
/// was drawn with (`effectiveSeed`). No pages, parent or subtopic yet.
SiteNode siteNodeCarrying(const SiteNode& from, const Uuid& id, const Date& timestamp);
/// The id's entry in the mapping; absent for an absent id or one not mapped.
std::optional<Uuid> mapped(const IdMap& mapping, const std::optional<Uuid>& id);
/// The live site nodes of the topic reached from `rootId` through live parent links,
/// the root first and then breadth first (each once; the root only when it is live).
std::vector<Uuid> liveSubtreeInOrder(const Branch& branch, const Uuid& rootId);

}  // namespace ombrel::restructuring
