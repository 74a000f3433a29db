#pragma once

#include "Database/DatabaseManager.h"
#include "Models/TopicSummaryRecord.h"

#include <optional>

namespace ombrel::db {

/// The `topic_summaries` rows, one per topic (the row goes with its topic). Dates are
/// stored as whole seconds since 1970, cut toward zero. Nothing throws: failures are
/// logged and read as no record. Called on the topic summary store's worker thread.
class TopicSummaryRepository {
public:
    explicit TopicSummaryRepository(DatabaseManager& db) : db_(db) {}

    /// Inserts the record's row or overwrites the topic's row (a record without
    /// publication clears it).
    void upsert(const TopicSummaryRecord& record);
    /// The topic's record; none without a row or with a row that does not read.
    std::optional<TopicSummaryRecord> record(const Uuid& branchId);

private:
    DatabaseManager& db_;
};

}  // namespace ombrel::db
