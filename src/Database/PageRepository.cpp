/*
 * Writes Page objects to the pages table and reads them back, by column position in both
 * directions. Inserts and upserts share one column list and one binding function, which the
 * graph_rows templates also use; reads rely on the same order in a SELECT *. A new page starts
 * without a vector, and updates leave the embedding columns alone. The back-fill goes its own way:
 * findPagesNeedingEmbedding offers pages, and storeEmbedding or markNothingToEmbed takes each one
 * off that list.
 */
#include "Database/PageRepository.h"

#include "Database/GraphRowWrites.h"

namespace ombrel::db {

namespace {

// Starts at INTO so that the verb can be put before it and a conflict clause after it. The 18
// columns, the 18 placeholders and the calls in bind must stay in step.
constexpr const char* kInsertBody =
    "INTO pages (id, site_node_id, url, title, description, timestamp, last_visited_at, deleted_at, tldr_summary, "
    "embedding, embedding_version, embedding_text_hash, is_pinned, hero_image_url, pinned_at, load_on_startup_at, "
    "pin_sort_index, startup_sort_index) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// std::int64_t and long long may be distinct types of the same width, so the optional is converted
// by hand; an empty one stays empty and is not turned into 0.
std::optional<long long> wide(const std::optional<std::int64_t>& v) {
    if (!v) return std::nullopt;
    return static_cast<long long>(*v);
}

}  // namespace

// Tells the shared row-writing templates how a Page is inserted. It has to stand before the
// explicit instantiation below, which uses it.
template <>
struct graph_rows::OwnedRowColumns<Page> {
    static const char* insertBody() { return kInsertBody; }

    /// In the insert's order, to a statement or a digest.
    static void bind(auto& s, const Page& page, const Uuid& siteNodeId) {
        // Binding is purely positional. The three fixed values are the embedding columns: no
        // vector, version 1, no text hash. Since the version is not -1, the back-fill will offer
        // the new page.
        s.bind(page.id)
            .bind(siteNodeId)
            .bind(page.url)
            .bind(page.title)
            .bind(page.description)
            .bind(page.timestamp)
            .bind(page.lastVisitedAt)
            .bind(page.deletedAt)
            .bind(page.tldrSummary)
            .bindNull()
            .bind(1)
            .bindNull()
            .bind(page.isPinned())
            .bind(page.heroImageURL)
            .bind(page.pinnedAt)
            .bind(page.loadOnStartupAt)
            .bind(wide(page.pinSortIndex))
            .bind(wide(page.startupSortIndex));
    }
};

// Counterpart of the extern template in the header: the member functions are compiled here once,
// and other users link to them.
template class graph_rows::OwnedRowWrites<Page>;

// Binds the insert's values once; on a repeated id the update takes them from "excluded". The site
// node, the timestamp and the embedding columns are missing from the SET list, so an existing row
// keeps its own, whatever siteNodeId says.
bool PageRepository::upsert(const Page& page, const Uuid& siteNodeId) {
    // The second clause catches the live-address index: that insert is skipped.
    return graph_rows::upsert(
        db_, upsert_, kInsertBody,
        "ON CONFLICT(id) DO UPDATE SET url = excluded.url, title = excluded.title, "
        "description = excluded.description, last_visited_at = excluded.last_visited_at, "
        "deleted_at = excluded.deleted_at, tldr_summary = excluded.tldr_summary, is_pinned = excluded.is_pinned, "
        "hero_image_url = excluded.hero_image_url, pinned_at = excluded.pinned_at, "
        "load_on_startup_at = excluded.load_on_startup_at, pin_sort_index = excluded.pin_sort_index, "
        "startup_sort_index = excluded.startup_sort_index "
        "ON CONFLICT DO NOTHING",
        [&](auto& s) { graph_rows::OwnedRowColumns<Page>::bind(s, page, siteNodeId); });
}

bool PageRepository::exists(const Uuid& id) {
    if (!exists_) exists_.emplace(db_.prepare("SELECT 1 FROM pages WHERE id = ?"));
    // The previous call may have left the kept statement standing on its row, and SQLite refuses
    // new bindings until it is reset.
    exists_->reset();
    exists_->bind(id);
    return exists_->step().isRow();
}

void PageRepository::moveToSiteNode(const Uuid& pageId, const Uuid& siteNodeId) {
    db_.checkGraphWritable();
    // An id without a row changes nothing and is not an error in SQL; the same holds for update
    // and hardDelete.
    auto s = db_.prepare("UPDATE pages SET site_node_id = ? WHERE id = ?");
    s.bind(siteNodeId).bind(pageId);
    s.stepWrite();
}

void PageRepository::update(const Page& page) {
    db_.checkGraphWritable();
    auto s = db_.prepare(
        "UPDATE pages SET url = ?, title = ?, description = ?, last_visited_at = ?, deleted_at = ?, tldr_summary = ?, "
        "is_pinned = ?, hero_image_url = ?, pinned_at = ?, load_on_startup_at = ?, pin_sort_index = ?, "
        "startup_sort_index = ? WHERE id = ?");
    // This order differs from the insert's, so OwnedRowColumns::bind cannot serve here. Twelve
    // values fill the SET list and the id comes thirteenth, for the WHERE.
    s.bind(page.url)
        .bind(page.title)
        .bind(page.description)
        .bind(page.lastVisitedAt)
        .bind(page.deletedAt)
        .bind(page.tldrSummary)
        .bind(page.isPinned())
        .bind(page.heroImageURL)
        .bind(page.pinnedAt)
        .bind(page.loadOnStartupAt)
        .bind(wide(page.pinSortIndex))
        .bind(wide(page.startupSortIndex))
        .bind(page.id);
    s.stepWrite();
}

void PageRepository::softDelete(const Uuid& id) { graph_rows::softDelete(db_, "pages", id); }

void PageRepository::hardDelete(const Uuid& id) {
    db_.checkGraphWritable();
    auto s = db_.prepare("DELETE FROM pages WHERE id = ?");
    s.bind(id);
    s.stepWrite();
}

std::optional<Page> PageRepository::findById(const Uuid& id) {
    return graph_rows::findById(db_, "SELECT * FROM pages WHERE id = ?", id,
                                [](const Statement& s) { return pageFromStatement(s); });
}

// IFNULL matters for rows whose version is NULL: compared directly with -1 they would yield NULL
// and be left out, whereas 0 lets them through.
std::string_view PageRepository::pagesNeedingEmbeddingQuery() {
    // Pages first (CROSS JOIN keeps that order), through the partial index of the pages
    // without a vector, whose condition these terms repeat: the query reads only the
    // rows that are missing, not the table.
    return "SELECT p.id, p.title, p.description, s.branch_id, p.url FROM pages p CROSS JOIN site_nodes s "
           "ON p.site_node_id = s.id "
           "WHERE p.embedding IS NULL AND IFNULL(p.embedding_version, 0) != -1 AND p.deleted_at IS NULL "
           "AND s.deleted_at IS NULL LIMIT ?";
}

std::vector<PageEmbeddingTask> PageRepository::findPagesNeedingEmbedding(long long limit) {
    auto s = db_.prepare(std::string(pagesNeedingEmbeddingQuery()));
    s.bind(limit);
    std::vector<PageEmbeddingTask> tasks;
    while (s.step().isRow()) {
        auto pageId = s.uuid(0);
        auto title = s.string(1);
        auto branchId = s.uuid(3);
        // A row lacking its id, title or branch is passed over but has already used up part of the
        // limit, so a short list does not prove that no pages are left.
        if (!pageId || !title || !branchId) continue;
        tasks.push_back({*pageId, std::move(*title), s.string(2), *branchId, s.string(4).value_or("")});
    }
    return tasks;
}

// RETURNING yields a row only if the UPDATE matched one, which is how a page without a row is told
// apart.
bool PageRepository::storeEmbedding(const Uuid& pageId, const std::vector<float>& vector) {
    auto s = db_.prepare(
        "UPDATE pages SET embedding = ?, embedding_version = 1, embedding_text_hash = NULL WHERE id = ? RETURNING id");
    s.bind(vector);
    s.bind(pageId);
    const bool stored = s.step().isRow();
    // Runs the statement to its end, since outside a transaction SQLite commits only when the
    // statement finishes. Without a first row it is already finished and is not stepped again.
    while (stored && s.step().isRow()) {
    }
    return stored;
}

void PageRepository::markNothingToEmbed(const Uuid& pageId) {
    // The NULL test lets a vector stored in the meantime win over the mark. A later storeEmbedding
    // sets the version back to 1.
    auto s = db_.prepare("UPDATE pages SET embedding_version = -1 WHERE id = ? AND embedding IS NULL");
    s.bind(pageId);
    s.step();
}

std::optional<Page> PageRepository::pageFromStatement(const Statement& s, UnreadableDate dates) {
    Page page;
    if (!readPage(s, page, dates)) return std::nullopt;
    return page;
}

// Column numbers follow the table's order, so a column added anywhere but at the end shifts them.
// Column 12, is_pinned, is not read.
bool PageRepository::readPage(const Statement& s, Page& page, UnreadableDate dates) {
    bool refused = false;
    auto id = s.uuid(0);
    auto title = s.text(3);
    auto timestamp = s.date(5, dates, refused);
    auto lastVisitedAt = s.date(6, dates, refused);
    // The required columns, and the address after them, are checked before page is touched; a
    // failure here leaves it as it was.
    if (!id || !title || !timestamp || !lastVisitedAt) return false;
    auto url = s.url(2);
    if (!url) return false;
    page.id = *id;
    page.url = std::move(*url);
    page.title.assign(*title);
    // The page may carry values from an earlier row, so a missing text has to clear the field, not
    // just skip it.
    if (const auto description = s.text(4))
        page.description.emplace(*description);
    else
        page.description.reset();
    page.timestamp = *timestamp;
    page.lastVisitedAt = *lastVisitedAt;
    page.deletedAt = s.date(7, dates, refused);
    if (const auto summary = s.text(8))
        page.tldrSummary.emplace(*summary);
    else
        page.tldrSummary.reset();
    page.heroImageURL = s.url(13);
    page.pinnedAt = s.date(14, dates, refused);
    page.loadOnStartupAt = s.date(15, dates, refused);
    page.pinSortIndex = s.int64(16);
    page.startupSortIndex = s.int64(17);
    // Not a column of the table; cleared so that a reused page does not keep the value of the one
    // before.
    page.boundWebViewId.reset();
    // The date reads share this flag, and it is looked at only now, so a refused row has already
    // filled page.
    return !refused;
}

}  // namespace ombrel::db
