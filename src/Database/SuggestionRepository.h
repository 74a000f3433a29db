#pragma once

#include "Database/DatabaseManager.h"
#include "Models/StoredSuggestion.h"
#include "Platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ombrel::db {

using ombrel::StoredChatSuggestion;
using ombrel::StoredSuggestion;

/// The stored site suggestions and chat pills of topics. No operation throws: a failure is logged and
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

    /// Replaces every site row of the topic (all subtopics and the topic level) with
    /// `rows`, each in its own subtopic, in one transaction. False (logged) on failure.
    bool replaceSites(const Uuid& branchId, const std::vector<StoredSuggestion>& rows);

    /// The topic's chat pills, in stored order.
    std::vector<StoredChatSuggestion> chatRows(const Uuid& branchId);
    /// When the topic last took in chat pills: their newest `addedAt`; none without pills.
    std::optional<std::int64_t> lastChatRefreshAt(const Uuid& branchId);
    /// Replaces the topic's chat pills with `rows`, in one transaction. False (logged) on failure.
    bool replaceChat(const Uuid& branchId, const std::vector<StoredChatSuggestion>& rows);
    /// Stamps now as the consumption time of the chat pill with this id.
    void markChatConsumed(const Uuid& id);
    /// Stamps now as the seen time of the topic's chat pills not seen yet; those seen
    /// keep their time.
    void markChatSeen(const Uuid& branchId);
    /// Every topic's chat pills, by topic (one read, for what is offered where).
    std::vector<std::pair<Uuid, std::vector<StoredChatSuggestion>>> chatRowsOfEveryTopic();

    /// The titles of the built-in chat pills the user has used (rows of no topic).
    std::set<std::string> consumedStaticPillTitles();
    /// Records once that the user used the built-in pill with this title.
    void markStaticPillConsumed(const std::string& title);

private:
    /// Deletes the topic's site rows (of one scope, or all with `allScopes`) and inserts
    /// `rows`, each in `scope`'s subtopic or, with `allScopes`, its own.
    bool writeSites(const Uuid& branchId, const std::optional<Uuid>& scope, bool allScopes,
                    const std::vector<StoredSuggestion>& rows);

    DatabaseManager& db_;
};

}  // namespace ombrel::db
