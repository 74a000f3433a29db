/*
 * Keeps one summary row per topic in SQL, written whole and read back by the topic's id. Both
 * directions run their database work inside a best-effort wrapper, with a message prefix that
 * names the topic. Dates pass through the whole-seconds helpers each way, so a record read back
 * has lost its fractions of a second.
 */
#include "Database/TopicSummaryRepository.h"

#include "Database/BestEffortStatements.h"
#include "Database/WholeSeconds.h"

#include <mutex>

namespace ombrel::db {

void TopicSummaryRepository::upsert(const TopicSummaryRecord& record) {
    bestEffortWrite(db_, "TopicSummaryStore: upsert failed for " + record.branchId.toString() + ": ", [&] {
        // A second write for the same branch_id takes the conflict path and overwrites the other
        // five columns from `excluded`, the row that was to be inserted. The conflict target needs
        // a unique constraint on branch_id.
        auto statement = db_.prepare(
            "INSERT INTO topic_summaries (branch_id, page_id, generated_at, source_page_count, published_url, "
            "published_at) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(branch_id) DO UPDATE SET page_id = excluded.page_id, "
            "generated_at = excluded.generated_at, source_page_count = excluded.source_page_count, "
            "published_url = excluded.published_url, published_at = excluded.published_at");
        // Values go in by position, so this order has to match the column list above. A missing
        // publishedAt binds as no value, which also clears an earlier date.
        statement.bind(record.branchId)
            .bind(record.pageId)
            .bind(wholeSeconds(record.generatedAt))
            .bind(static_cast<long long>(record.sourcePageCount))
            .bind(record.publishedURL)
            .bind(wholeSeconds(record.publishedAt));
        statement.step();
    });
}

std::optional<TopicSummaryRecord> TopicSummaryRepository::record(const Uuid& branchId) {
    return bestEffortRead("TopicSummaryStore: record fetch failed for " + branchId.toString() + ": ",
                          [&]() -> std::optional<TopicSummaryRecord> {
        auto statement = db_.prepare(
            "SELECT branch_id, page_id, generated_at, source_page_count, published_url, published_at "
            "FROM topic_summaries WHERE branch_id = ?");
        statement.bind(branchId);
        if (!statement.step().isRow()) return std::nullopt;
        const auto branch = statement.uuid(0);
        const auto page = statement.uuid(1);
        const auto generated = statement.int64(2);
        const auto count = statement.int64(3);
        // These four columns are required: one that does not read makes the whole row count as no
        // record. The two publication columns may be empty.
        if (!branch || !page || !generated || !count) return std::nullopt;
        TopicSummaryRecord record;
        record.branchId = *branch;
        record.pageId = *page;
        record.generatedAt = fromWholeSeconds(*generated);
        record.sourcePageCount = *count;
        record.publishedURL = statement.url(4);
        if (const auto published = statement.int64(5))
            record.publishedAt = fromWholeSeconds(*published);
        return record;
    });
}

}  // namespace ombrel::db
