#pragma once

#include "Database/DatabaseManager.h"
#include "Platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::db {

/// One stored site suggestion of a topic (a row of `topic_suggestions` of kind "site").
struct StoredSuggestion {
    std::string id;
    std::string url;
    std::string registrableDomain;
    std::string title;
    std::string reason;
    std::optional<std::string> heroURL;
    /// Epoch seconds.
    std::int64_t addedAt = 0;
    std::optional<std::int64_t> consumedAt;
    std::optional<Uuid> subtopicId;
    std::string rationale;
};

/// The stored site suggestions of topics. No operation throws: a failure is logged and
/// reads as no rows. Called on a worker, never the main thread.
class SuggestionRepository {
public:
    explicit SuggestionRepository(DatabaseManager& db) : db_(db) {}

    /// Every site suggestion of the topic, of every subtopic, consumed ones included.
    std::vector<StoredSuggestion> siteRows(const Uuid& branchId);
    /// Stamps now as the consumption time of every site suggestion of the topic with
    /// that registrable domain.
    void markConsumed(const Uuid& branchId, const std::string& registrableDomain);

    /// The site suggestions of one scope: the topic level (no subtopic) or one subtopic.
    std::vector<StoredSuggestion> rows(const Uuid& branchId, const std::optional<Uuid>& subtopicId);
    /// When the scope last took in suggestions: the newest `addedAt` of its site rows
    /// (epoch seconds); none without rows.
    std::optional<std::int64_t> lastRefreshedAt(const Uuid& branchId, const std::optional<Uuid>& subtopicId);
    /// Replaces the scope's site rows with `rows`, in one transaction. False (logged)
    /// when the write failed; the stored rows then stay as they were.
    bool replace(const Uuid& branchId, const std::optional<Uuid>& subtopicId, const std::vector<StoredSuggestion>& rows);

private:
    DatabaseManager& db_;
};

}  // namespace ombrel::db
