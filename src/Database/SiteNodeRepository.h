#pragma once

#include "Database/DatabaseManager.h"
#include "Database/GraphRowWrites.h"
#include "Models/SiteNode.h"

#include <optional>
#include <unordered_set>
#include <vector>

namespace ombrel::db {

/// The stored form of one site node: its columns, with the topic that owns it.
struct SiteNodeRow {
    Uuid id;
    Uuid branchId;
    std::optional<Uuid> subtopicId;
    std::optional<Uuid> parentId;
    Url url;
    std::string topic;
    double positionX = 0.0;
    double positionY = 0.0;
    std::string contentSummary;
    Date timestamp;
    std::optional<Date> deletedAt;
    std::optional<Uuid> lastViewedPageId;
    bool isCollapsed = false;
    std::optional<std::string> originSearchQuery;
    std::optional<NodeCharacter> character;
    std::int64_t maturity = 1;
    std::optional<NodeCharacter> seedCharacter;

    /// The site node with `pages` in the given order. A row without readable pages
    /// gets one placeholder page at the node's address, with an empty title, the
    /// node's creation time and an id derived from the node's id, so every load of
    /// the same row yields the same page (the save then stores it once).
    SiteNode toSiteNode(std::vector<Page> pages) const&;
    /// The same, taking the row's values.
    SiteNode toSiteNode(std::vector<Page> pages) &&;

    /// The id of a row's placeholder page: the same for the same site node, always.
    static Uuid placeholderPageId(const Uuid& siteNodeId);
};

/// Rows of `site_nodes`.
class SiteNodeRepository : public graph_rows::OwnedRowWrites<SiteNode> {
public:
    explicit SiteNodeRepository(DatabaseManager& db) : OwnedRowWrites(db) {}

    /// Rewrites the row (and may move it to another topic); creation time and order stay.
    void update(const SiteNode& node, const Uuid& branchId);
    /// Inserts the row, or rewrites an existing one as `update` does. The statement is
    /// compiled on first use and kept for the repository's life.
    void upsert(const SiteNode& node, const Uuid& branchId);
    /// Stamps this row's `deleted_at`; its pages and child nodes are left as they are.
    void softDelete(const Uuid& id);
    std::optional<SiteNodeRow> findById(const Uuid& id);
    /// Ids of the topic's rows.
    std::unordered_set<Uuid> idsInBranch(const Uuid& branchId);
    /// Stores the order of nodes: each id gets its 0-based position, in one transaction.
    void updateSortIndexes(const std::vector<Uuid>& orderedIds);

    /// Decodes the current row of a `SELECT *` over `site_nodes`; no row when a
    /// required column is missing or unreadable (with `refuseRow`, also any date that
    /// does not read).
    static std::optional<SiteNodeRow> siteNodeRowFromStatement(const Statement& statement,
                                                               UnreadableDate dates = UnreadableDate::absent);
};

extern template class graph_rows::OwnedRowWrites<SiteNode>;

}  // namespace ombrel::db
