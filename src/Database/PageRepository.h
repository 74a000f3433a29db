#pragma once

#include "Database/DatabaseManager.h"
#include "Database/GraphRowWrites.h"
#include "Models/Page.h"
#include "Models/PageEmbeddingTask.h"

#include <optional>
#include <string_view>
#include <vector>

namespace ombrel::db {

using ombrel::PageEmbeddingTask;

/// Rows of `pages`. The full-text index follows every write through the schema's triggers.
/// `insertOrIgnore` skips, and succeeds, a row that would repeat an id or a live address
/// of the site node.
class PageRepository : public graph_rows::OwnedRowWrites<Page> {
public:
    explicit PageRepository(DatabaseManager& db) : OwnedRowWrites(db) {}

    /// Changes everything but the owner, the creation time and the embedding columns.
    void update(const Page& page);
    /// Changes an existing row as `update` does, or inserts it under `siteNodeId`; an
    /// insert that would repeat a live address of the site node is skipped. True when a
    /// row was written. The statement is compiled on first use and kept.
    bool upsert(const Page& page, const Uuid& siteNodeId);
    /// Whether a row with the id exists. The statement is compiled on first use and kept.
    bool exists(const Uuid& id);
    /// Files the existing row under another site node.
    void moveToSiteNode(const Uuid& pageId, const Uuid& siteNodeId);
    void softDelete(const Uuid& id);
    /// Removes the row (the only removal of a page).
    void hardDelete(const Uuid& id);
    /// No page for a missing or unreadable row; throws only when the query cannot be prepared.
    std::optional<Page> findById(const Uuid& id);
    /// Live pages of live site nodes without a vector, not given up on (version -1).
    /// A negative limit sets no bound.
    std::vector<PageEmbeddingTask> findPagesNeedingEmbedding(long long limit);
    /// Its statement (one parameter, the limit): read through the index of the pages
    /// without a vector.
    static std::string_view pagesNeedingEmbeddingQuery();
    /// Stores the page's vector (version 1, no text hash). False when the page has no
    /// row (yet). Throws DatabaseError.
    bool storeEmbedding(const Uuid& pageId, const std::vector<float>& vector);
    /// Marks a page that still has no vector as having nothing to embed (version -1),
    /// so that the back-fill does not offer it again.
    void markNothingToEmbed(const Uuid& pageId);

    /// Decodes the current row of a `SELECT *` over `pages`; no page when a required
    /// column is missing or unreadable (with `refuseRow`, also any date that does not read).
    static std::optional<Page> pageFromStatement(const Statement& statement,
                                                 UnreadableDate dates = UnreadableDate::absent);
    /// The same, into `page` (every field set); false when the row is not read, `page`
    /// then holding part of it.
    static bool readPage(const Statement& statement, Page& page, UnreadableDate dates);

private:
    std::optional<Statement> exists_;
};

extern template class graph_rows::OwnedRowWrites<Page>;

}  // namespace ombrel::db
