/*
 * Maps one page record to and from its row in generated_pages, keyed by page id. The two writes
 * run under the connection's write lock through bestEffortWrite, while the read goes through
 * bestEffortRead without taking it here. A failed read gives an empty optional, so callers can't
 * tell it from a page without a row.
 */
#include "Database/AgentPageRepository.h"

#include "Database/BestEffortStatements.h"
#include "Database/WholeSeconds.h"

#include <mutex>

namespace ombrel::db {

void AgentPageRepository::upsert(const AgentPageRecord& record) {
    bestEffortWrite(db_, "AgentPageStore: upsert failed for " + record.pageId.toString() + ": ", [&] {
        // The conflict branch leaves out created_at and kind, so a second save changes neither.
        // The values are bound in the order of the column list, with kind fixed in the SQL and
        // taking no placeholder.
        auto statement = db_.prepare(
            "INSERT INTO generated_pages (page_id, kind, origin, conversation_id, created_at, updated_at, "
            "published_url, published_at) VALUES (?, 'agent', ?, ?, ?, ?, ?, ?) ON CONFLICT(page_id) DO UPDATE SET "
            "origin = excluded.origin, conversation_id = excluded.conversation_id, updated_at = excluded.updated_at, "
            "published_url = excluded.published_url, published_at = excluded.published_at");
        statement.bind(record.pageId)
            .bind(std::string(AgentPageRecord::originText(record.origin)))
            .bind(record.conversationId)
            .bind(wholeSeconds(record.createdAt))
            .bind(wholeSeconds(record.updatedAt))
            .bind(record.publishedURL)
            .bind(wholeSeconds(record.publishedAt));
        statement.step();
    });
}

std::optional<AgentPageRecord> AgentPageRepository::record(const Uuid& pageId) {
    return bestEffortRead("AgentPageStore: record fetch failed for " + pageId.toString() + ": ",
                          [&]() -> std::optional<AgentPageRecord> {
        auto statement = db_.prepare(
            "SELECT origin, conversation_id, created_at, updated_at, published_url, published_at "
            "FROM generated_pages WHERE page_id = ?");
        statement.bind(pageId);
        if (!statement.step().isRow()) return std::nullopt;
        const auto created = statement.int64(2);
        const auto updated = statement.int64(3);
        // Both times are required: a row with either one NULL counts as no record.
        if (!created || !updated) return std::nullopt;
        AgentPageRecord record;
        record.pageId = pageId;
        record.origin = AgentPageRecord::originFromText(statement.string(0).value_or(""));
        record.conversationId = statement.uuid(1);
        record.createdAt = fromWholeSeconds(*created);
        record.updatedAt = fromWholeSeconds(*updated);
        record.publishedURL = statement.url(4);
        // A NULL published_at leaves the field at its default instead of turning into a time at
        // second 0.
        if (const auto published = statement.int64(5)) record.publishedAt = fromWholeSeconds(*published);
        return record;
    });
}

void AgentPageRepository::remove(const Uuid& pageId) {
    bestEffortWrite(db_, "AgentPageStore: delete record failed for " + pageId.toString() + ": ", [&] {
        auto statement = db_.prepare("DELETE FROM generated_pages WHERE page_id = ?");
        statement.bind(pageId);
        statement.step();
    });
}

}  // namespace ombrel::db
