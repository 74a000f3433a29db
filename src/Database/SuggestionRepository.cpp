#include "Database/SuggestionRepository.h"

#include "Database/DatabaseError.h"
#include "Platform/Log.h"

#include <chrono>

namespace ombrel::db {

std::vector<StoredSuggestion> SuggestionRepository::siteRows(const Uuid& branchId) {
    std::vector<StoredSuggestion> rows;
    try {
        auto statement = db_.prepare(
            "SELECT id, url, registrable_domain, title, reason, hero_url, added_at, consumed_at, subtopic_id, rationale "
            "FROM topic_suggestions WHERE branch_id = ? AND kind = 'site'");
        statement.bind(branchId);
        while (statement.step().isRow()) {
            const auto id = statement.string(0);
            const auto url = statement.string(1);
            if (!id || !url) continue;
            StoredSuggestion row;
            row.id = *id;
            row.url = *url;
            row.registrableDomain = statement.string(2).value_or("");
            row.title = statement.string(3).value_or("");
            row.reason = statement.string(4).value_or("");
            row.heroURL = statement.string(5);
            row.addedAt = statement.int64(6).value_or(0);
            row.consumedAt = statement.int64(7);
            row.subtopicId = statement.uuid(8);
            row.rationale = statement.string(9).value_or("");
            rows.push_back(std::move(row));
        }
    } catch (const DatabaseError& error) {
        platform::logLine(std::string("⚠️ SuggestionRepository: reading site suggestions failed: ") + error.what());
    }
    return rows;
}

void SuggestionRepository::markConsumed(const Uuid& branchId, const std::string& registrableDomain) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    try {
        auto statement = db_.prepare(
            "UPDATE topic_suggestions SET consumed_at = ? WHERE branch_id = ? AND kind = 'site' "
            "AND registrable_domain = ?");
        statement.bind(static_cast<std::int64_t>(now)).bind(branchId).bind(registrableDomain);
        statement.stepWrite();
    } catch (const DatabaseError& error) {
        platform::logLine(std::string("⚠️ SuggestionRepository: marking a suggestion consumed failed: ") + error.what());
    }
}

}  // namespace ombrel::db
