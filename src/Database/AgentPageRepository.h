#pragma once

#include "Database/DatabaseManager.h"
#include "Models/AgentPageRecord.h"

#include <optional>

namespace ombrel::db {

/// The `generated_pages` rows, one per page an agent wrote. Dates are stored as whole
/// seconds since 1970, cut toward zero. Nothing throws: failures are logged and read as
/// no record. Called on the agent page store's worker thread.
class AgentPageRepository {
public:
    explicit AgentPageRepository(DatabaseManager& db) : db_(db) {}

    /// Inserts the page's row or updates it; an existing row keeps its creation time.
    void upsert(const AgentPageRecord& record);
    /// The page's record; none without a row or with a row missing its times.
    std::optional<AgentPageRecord> record(const Uuid& pageId);
    void remove(const Uuid& pageId);

private:
    DatabaseManager& db_;
};

}  // namespace ombrel::db
