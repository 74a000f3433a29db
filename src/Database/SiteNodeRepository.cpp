/*
 * Writes and reads the rows of site_nodes and turns a read row into a site node. One binder
 * supplies the columns for insert, upsert and update, so their SQL must keep its order. The shared
 * row code gets this table's SQL and binder through a template specialization, and the binder
 * accepts a statement or a digest. In the other direction a row is decoded by column position, and
 * toSiteNode then joins it with its pages or gives it a single placeholder page.
 */
#include "Database/SiteNodeRepository.h"

#include "Database/BranchRepository.h"
#include "Database/GraphRowWrites.h"
#include "Platform/Crypto.h"

#include <array>

namespace ombrel::db {

namespace {

// Starts at INTO, leaving the verb to the code that uses it. The 17 question marks are the id plus
// the 16 values bindNodeColumns gives with the timestamp.
constexpr const char* kInsertBody =
    "INTO site_nodes (id, branch_id, subtopic_id, parent_id, url, topic, position_x, position_y, content_summary, "
    "timestamp, deleted_at, last_viewed_page_id, is_collapsed, origin_search_query, character, maturity, "
    "seed_character) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

std::optional<NodeCharacter> readCharacter(const Statement& s, int at) {
    const auto raw = s.text(at);
    if (!raw) return std::nullopt;
    return nodeCharacterFromRaw(*raw);
}

/// Binds the node's columns from branch_id to seed_character, in table order; without
/// the timestamp for an update, which leaves the stored one.
template <typename Sink>
void bindNodeColumns(Sink& s, const SiteNode& node, const Uuid& branchId, bool withTimestamp) {
    s.bind(branchId)
        .bind(node.subtopicId)
        .bind(node.parentId)
        .bind(node.url())
        .bind(node.topic)
        .bind(node.position.x)
        .bind(node.position.y)
        .bind(node.contentSummary);
    // The SQL of update has no timestamp, so binding one there would push every later value one
    // place along.
    if (withTimestamp) s.bind(node.timestamp);
    s.bind(node.deletedAt)
        .bind(node.lastViewedPageId)
        .bind(node.isCollapsed)
        .bind(node.originSearchQuery)
        .bind(graph_rows::rawText(node.character))
        .bind(static_cast<long long>(node.maturity))
        .bind(graph_rows::rawText(node.seedCharacter));
}

}  // namespace

template <>
struct graph_rows::OwnedRowColumns<SiteNode> {
    static const char* insertBody() { return kInsertBody; }

    /// In the insert's order, to a statement or a digest.
    static void bind(auto& s, const SiteNode& node, const Uuid& branchId) {
        s.bind(node.id);
        bindNodeColumns(s, node, branchId, true);
    }
};

// The header's extern template keeps other files from instantiating these members, so this is
// where they are compiled. It has to come after the specialization above.
template class graph_rows::OwnedRowWrites<SiteNode>;

// Shapes the first 16 bytes of a SHA-256 into a UUID. The prefix is part of the result: with
// another one, a placeholder page already stored would no longer match the id computed on the next
// load.
Uuid SiteNodeRow::placeholderPageId(const Uuid& siteNodeId) {
    const auto digest = crypto::sha256("ombrel.placeholder-page." + siteNodeId.toString());
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = digest[i];
    // Keeps the low four bits and sets the high ones, so 0xAB becomes 0x5B; the next line keeps
    // the low six, so 0xFF becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);  // name-based (version 5 layout)
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return Uuid::fromBytes(bytes);
}

SiteNode SiteNodeRow::toSiteNode(std::vector<Page> pages) const& {
    SiteNodeRow copy = *this;
    return std::move(copy).toSiteNode(std::move(pages));
}

// Moves the texts out, so the row should not be read afterwards. The owning topic's id is not
// carried into the node; upsert and update take it as a separate argument.
SiteNode SiteNodeRow::toSiteNode(std::vector<Page> pages) && {
    SiteNode node;
    node.id = id;
    node.contentSummary = std::move(contentSummary);
    node.topic = std::move(topic);
    node.timestamp = timestamp;
    node.position = Point{positionX, positionY};
    node.parentId = parentId;
    node.subtopicId = subtopicId;
    node.deletedAt = deletedAt;
    node.lastViewedPageId = lastViewedPageId;
    node.isCollapsed = isCollapsed;
    node.originSearchQuery = std::move(originSearchQuery);
    node.character = character;
    node.maturity = maturity;
    node.seedCharacter = seedCharacter;
    // The row's own url is used only for the placeholder; when pages are given it is dropped.
    if (!pages.empty()) {
        node.pages = std::move(pages);
    } else {
        Page placeholder;
        placeholder.id = placeholderPageId(id);
        placeholder.url = std::move(url);
        placeholder.timestamp = timestamp;
        placeholder.lastVisitedAt = timestamp;
        node.pages.push_back(std::move(placeholder));
    }
    return node;
}

// The conflict clause sets every bound column except id and timestamp. The timestamp is therefore
// stored for a new row and ignored for an existing one, which keeps its creation time.
void SiteNodeRepository::upsert(const SiteNode& node, const Uuid& branchId) {
    graph_rows::upsert(
        db_, upsert_, kInsertBody,
        "ON CONFLICT(id) DO UPDATE SET branch_id = excluded.branch_id, subtopic_id = excluded.subtopic_id, "
        "parent_id = excluded.parent_id, url = excluded.url, topic = excluded.topic, "
        "position_x = excluded.position_x, position_y = excluded.position_y, "
        "content_summary = excluded.content_summary, deleted_at = excluded.deleted_at, "
        "last_viewed_page_id = excluded.last_viewed_page_id, is_collapsed = excluded.is_collapsed, "
        "origin_search_query = excluded.origin_search_query, character = excluded.character, "
        "maturity = excluded.maturity, seed_character = excluded.seed_character",
        [&](auto& s) { graph_rows::OwnedRowColumns<SiteNode>::bind(s, node, branchId); });
}

void SiteNodeRepository::update(const SiteNode& node, const Uuid& branchId) {
    db_.checkGraphWritable();
    auto s = db_.prepare(
        "UPDATE site_nodes SET branch_id = ?, subtopic_id = ?, parent_id = ?, url = ?, topic = ?, position_x = ?, "
        "position_y = ?, content_summary = ?, deleted_at = ?, last_viewed_page_id = ?, is_collapsed = ?, "
        "origin_search_query = ?, character = ?, maturity = ?, seed_character = ? WHERE id = ?");
    // The binder follows the SET list; the id comes last, for the WHERE. An id without a row
    // matches nothing, and no row is inserted.
    bindNodeColumns(s, node, branchId, false);
    s.bind(node.id);
    s.stepWrite();
}

// Rows with a deletion date are included, since the query does not filter on it; findById does not
// either.
std::unordered_set<Uuid> SiteNodeRepository::idsInBranch(const Uuid& branchId) {
    std::unordered_set<Uuid> ids;
    auto s = db_.prepare("SELECT id FROM site_nodes WHERE branch_id = ?");
    s.bind(branchId);
    while (s.step().isRow())
        if (const auto id = s.uuid(0)) ids.insert(*id);
    return ids;
}

void SiteNodeRepository::softDelete(const Uuid& id) { graph_rows::softDelete(db_, "site_nodes", id); }

std::optional<SiteNodeRow> SiteNodeRepository::findById(const Uuid& id) {
    return graph_rows::findById(db_, "SELECT * FROM site_nodes WHERE id = ?", id,
                                [](const Statement& s) { return siteNodeRowFromStatement(s); });
}

void SiteNodeRepository::updateSortIndexes(const std::vector<Uuid>& orderedIds) {
    db_.checkGraphWritable();
    updateSortIndexesIn(db_, "site_nodes", orderedIds);
}

// The indexes are the table's own column positions, not those of kInsertBody: last_viewed_page_id
// is 14 here but 11 in that list. A column inserted before another in the table would shift these
// reads.
std::optional<SiteNodeRow> SiteNodeRepository::siteNodeRowFromStatement(const Statement& s, UnreadableDate dates) {
    bool refused = false;
    auto id = s.uuid(0);
    auto branchId = s.uuid(1);
    auto timestamp = s.date(9, dates, refused);
    if (!id || !branchId || !timestamp) return std::nullopt;
    auto url = s.url(4);
    if (!url) return std::nullopt;
    SiteNodeRow row;
    row.id = *id;
    row.branchId = *branchId;
    row.subtopicId = s.uuid(2);
    row.parentId = s.uuid(3);
    row.url = std::move(*url);
    row.topic = std::string(s.text(5).value_or(std::string_view()));
    row.positionX = s.real(6).value_or(0.0);
    row.positionY = s.real(7).value_or(0.0);
    row.contentSummary = std::string(s.text(8).value_or(std::string_view()));
    row.timestamp = *timestamp;
    // Shares the refused flag with the timestamp read above. The flag is looked at once, at the
    // end, so a bad deletion date can drop the row instead of passing the node off as not deleted.
    row.deletedAt = s.date(10, dates, refused);
    row.isCollapsed = s.boolean(12).value_or(false);
    if (const auto query = s.text(13)) row.originSearchQuery = std::string(*query);
    row.lastViewedPageId = s.uuid(14);
    row.character = readCharacter(s, 16);
    row.maturity = s.int64(17).value_or(1);
    row.seedCharacter = readCharacter(s, 18);
    if (refused) return std::nullopt;
    return row;
}

}  // namespace ombrel::db
