/*
 * Stores and reads two kinds of suggestion, sites and chat pills, which share one table and are
 * told apart by its kind column. Site rows belong to a scope, meaning a topic and optionally a
 * subtopic; chat rows belong to a topic, or to none for the built-in pills. Replacing a set
 * deletes the old rows and inserts the new ones in one transaction, so both steps take effect or
 * neither does. Seen and consumed times are stamped by separate updates in epoch seconds. The
 * database work runs inside best-effort wrappers that take the log text for a failure.
 */
#include "Database/SuggestionRepository.h"

#include "Database/BestEffortStatements.h"

#include <algorithm>
#include <chrono>

namespace ombrel::db {

namespace {

// readRows fetches these columns by position, so a change in this list has to be matched there.
// The text ends in a blank so that a WHERE clause can be appended directly.
constexpr const char* kSiteRowColumns =
    "SELECT id, url, registrable_domain, title, reason, hero_url, added_at, consumed_at, subtopic_id, rationale "
    "FROM topic_suggestions ";

std::vector<StoredSuggestion> readRows(Statement& statement) {
    std::vector<StoredSuggestion> rows;
    while (statement.step().isRow()) {
        const auto id = statement.string(0);
        const auto url = statement.string(1);
        // A row without an id or a URL is skipped and the rest are still returned. The other
        // columns are optional: missing texts become empty, a missing added_at becomes 0, and the
        // hero URL and consumption time stay absent.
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
    return rows;
}

// Whole seconds, the same unit as the stored added_at, seen_at and consumed_at values, so these
// can be compared directly.
std::int64_t epochNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Decodes five neighbouring columns starting at `first`: id, title, added, seen and consumed time.
// chatRows passes 0; chatRowsOfEveryTopic passes 1 because the topic id comes first, which puts
// the consumed time at column 5. When `ok` comes back false the returned record is blank and must
// not be used.
StoredChatSuggestion chatRow(Statement& statement, int first, bool& ok) {
    const auto id = statement.uuid(first);
    const auto title = statement.string(first + 1);
    ok = id && title;
    if (!ok) return {};
    return {*id, *title, statement.int64(first + 2).value_or(0), statement.int64(first + 3),
            statement.int64(first + 4)};
}

constexpr const char* kReadingSitesFailed = "⚠️ SuggestionRepository: reading site suggestions failed: ";

}  // namespace

// The query has no ORDER BY, so callers must not rely on the order of these rows.
std::vector<StoredSuggestion> SuggestionRepository::siteRows(const Uuid& branchId) {
    return bestEffortRead(kReadingSitesFailed, [&]() -> std::vector<StoredSuggestion> {
        auto statement = db_.prepare(std::string(kSiteRowColumns) + "WHERE branch_id = ? AND kind = 'site'");
        statement.bind(branchId);
        return readRows(statement);
    });
}

std::vector<StoredSuggestion> SuggestionRepository::rows(const Uuid& branchId, const std::optional<Uuid>& subtopicId) {
    return bestEffortRead(kReadingSitesFailed, [&]() -> std::vector<StoredSuggestion> {
        // Oldest first, so a merge keeps the buffer's order from one refresh to the next.
        auto statement = db_.prepare(std::string(kSiteRowColumns) +
                                     "WHERE branch_id = ? AND subtopic_id IS ? AND kind = 'site' ORDER BY rowid");
        // With no subtopic this binds NULL, and `IS` then matches the topic-level rows. With `=` a
        // NULL would match nothing, so the topic level would always look empty.
        statement.bind(branchId).bind(subtopicId);
        return readRows(statement);
    });
}

std::optional<std::int64_t> SuggestionRepository::lastRefreshedAt(const Uuid& branchId,
                                                                  const std::optional<Uuid>& subtopicId) {
    return bestEffortRead(kReadingSitesFailed, [&]() -> std::optional<std::int64_t> {
        auto statement = db_.prepare(
            "SELECT MAX(added_at) FROM topic_suggestions WHERE branch_id = ? AND subtopic_id IS ? AND kind = 'site'");
        statement.bind(branchId).bind(subtopicId);
        // MAX without GROUP BY yields one row even when nothing matches. Its value is then NULL,
        // which int64 turns into no value, so an empty scope reads as never refreshed and not as
        // time 0.
        if (statement.step().isRow()) return statement.int64(0);
        return std::nullopt;
    });
}

bool SuggestionRepository::replace(const Uuid& branchId, const std::optional<Uuid>& subtopicId,
                                   const std::vector<StoredSuggestion>& rows) {
    return writeSites(branchId, subtopicId, false, rows);
}

bool SuggestionRepository::replaceSites(const Uuid& branchId, const std::vector<StoredSuggestion>& rows) {
    // The scope argument goes unused when all scopes are written, so an empty one is passed.
    return writeSites(branchId, std::nullopt, true, rows);
}

bool SuggestionRepository::writeSites(const Uuid& branchId, const std::optional<Uuid>& scope, bool allScopes,
                                      const std::vector<StoredSuggestion>& rows) {
    return bestEffortRead("⚠️ SuggestionRepository: storing site suggestions failed: ", [&]() -> bool {
        // If any insert throws, the deletion is undone with it and the earlier suggestions remain.
        // An empty `rows` is a valid call that simply clears the scope.
        db_.transaction([&] {
            if (allScopes) {
                // The kind filter matters here: without it, replacing a topic's sites would also
                // delete its chat pills.
                auto remove = db_.prepare("DELETE FROM topic_suggestions WHERE branch_id = ? AND kind = 'site'");
                remove.bind(branchId);
                remove.stepWrite();
            } else {
                auto remove = db_.prepare(
                    "DELETE FROM topic_suggestions WHERE branch_id = ? AND subtopic_id IS ? AND kind = 'site'");
                remove.bind(branchId).bind(scope);
                remove.stepWrite();
            }
            // Prepared once and reused for every row, which saves compiling the same SQL each
            // time.
            auto insert = db_.prepare(
                "INSERT INTO topic_suggestions (id, branch_id, subtopic_id, kind, url, registrable_domain, title, "
                "reason, rationale, hero_url, added_at, consumed_at) VALUES (?, ?, ?, 'site', ?, ?, ?, ?, ?, ?, ?, ?)");
            for (const auto& row : rows) {
                // Needed before each row, because the bind index still stands past the last
                // parameter and SQLite refuses to bind to a statement that has been stepped but
                // not reset. On the first pass it changes nothing.
                insert.reset();
                // A row always lands in the scope it is written for.
                insert.bind(row.id).bind(branchId).bind(allScopes ? row.subtopicId : scope).bind(row.url);
                insert.bind(row.registrableDomain);
                insert.bind(row.title).bind(row.reason).bind(row.rationale).bind(row.heroURL);
                insert.bind(static_cast<long long>(row.addedAt));
                if (row.consumedAt)
                    insert.bind(static_cast<long long>(*row.consumedAt));
                else
                    insert.bindNull();
                insert.stepWrite();
            }
        });
        return true;
    });
}

std::vector<StoredChatSuggestion> SuggestionRepository::chatRows(const Uuid& branchId) {
    std::vector<StoredChatSuggestion> rows;
    bestEffort("⚠️ SuggestionRepository: reading chat suggestions failed: ", [&] {
        auto statement = db_.prepare(
            "SELECT id, title, added_at, seen_at, consumed_at FROM topic_suggestions "
            "WHERE branch_id = ? AND kind = 'chat' ORDER BY rowid");
        statement.bind(branchId);
        while (statement.step().isRow()) {
            bool ok = false;
            auto row = chatRow(statement, 0, ok);
            // A row whose id or title could not be read is left out, and reading goes on with the
            // next one.
            if (ok) rows.push_back(std::move(row));
        }
    });
    return rows;
}

// Goes through chatRows, so only pills that decode count towards the result. With added times 100,
// 300 and 200, `newest` goes from 100 to 300 and stays there.
std::optional<std::int64_t> SuggestionRepository::lastChatRefreshAt(const Uuid& branchId) {
    std::optional<std::int64_t> newest;
    for (const auto& row : chatRows(branchId)) newest = std::max(newest.value_or(row.addedAt), row.addedAt);
    return newest;
}

// Seen and consumed times are written from `rows`, not carried over from the deleted pills. A
// caller that wants to keep those states has to pass them in.
bool SuggestionRepository::replaceChat(const Uuid& branchId, const std::vector<StoredChatSuggestion>& rows) {
    return bestEffortRead("⚠️ SuggestionRepository: storing chat suggestions failed: ", [&]() -> bool {
        db_.transaction([&] {
            auto remove = db_.prepare("DELETE FROM topic_suggestions WHERE branch_id = ? AND kind = 'chat'");
            remove.bind(branchId);
            remove.stepWrite();
            auto insert = db_.prepare(
                "INSERT INTO topic_suggestions (id, branch_id, subtopic_id, kind, title, added_at, seen_at, "
                "consumed_at) VALUES (?, ?, NULL, 'chat', ?, ?, ?, ?)");
            // Insertion order matters, since chatRows reads the pills back by rowid.
            for (const auto& row : rows) {
                insert.reset();
                insert.bind(row.id).bind(branchId).bind(row.title).bind(static_cast<long long>(row.addedAt));
                insert.bind(row.seenAt).bind(row.consumedAt);
                insert.stepWrite();
            }
        });
        return true;
    });
}

// Matches by domain across the topic level and all subtopics, so one visit can mark several
// suggestions. Rows already consumed are stamped again with the newer time.
void SuggestionRepository::markConsumed(const Uuid& branchId, const std::string& registrableDomain) {
    const auto now = epochNow();
    bestEffort("⚠️ SuggestionRepository: marking a suggestion consumed failed: ", [&] {
        auto statement = db_.prepare(
            "UPDATE topic_suggestions SET consumed_at = ? WHERE branch_id = ? AND kind = 'site' "
            "AND registrable_domain = ?");
        statement.bind(static_cast<std::int64_t>(now)).bind(branchId).bind(registrableDomain);
        statement.stepWrite();
    });
}

void SuggestionRepository::markChatConsumed(const Uuid& id) {
    bestEffort("⚠️ SuggestionRepository: marking a chat suggestion used failed: ", [&] {
        // The id alone picks the pill, so no topic is needed. The kind test keeps a site row from
        // being stamped through this call.
        auto statement = db_.prepare("UPDATE topic_suggestions SET consumed_at = ? WHERE id = ? AND kind = 'chat'");
        statement.bind(epochNow()).bind(id);
        statement.stepWrite();
    });
}

void SuggestionRepository::markChatSeen(const Uuid& branchId) {
    bestEffort("⚠️ SuggestionRepository: marking chat suggestions seen failed: ", [&] {
        // The `seen_at IS NULL` test preserves the first time each pill was seen, and makes
        // repeated calls harmless.
        auto statement = db_.prepare(
            "UPDATE topic_suggestions SET seen_at = ? WHERE branch_id = ? AND kind = 'chat' AND seen_at IS NULL");
        statement.bind(epochNow()).bind(branchId);
        statement.stepWrite();
    });
}

std::vector<std::pair<Uuid, std::vector<StoredChatSuggestion>>> SuggestionRepository::chatRowsOfEveryTopic() {
    std::vector<std::pair<Uuid, std::vector<StoredChatSuggestion>>> topics;
    bestEffort("⚠️ SuggestionRepository: reading chat suggestions failed: ", [&] {
        // Sorting by topic first brings each topic's pills together, which the grouping below
        // depends on. Built-in pills have no topic and are filtered out.
        auto statement = db_.prepare(
            "SELECT branch_id, id, title, added_at, seen_at, consumed_at FROM topic_suggestions "
            "WHERE branch_id IS NOT NULL AND kind = 'chat' ORDER BY branch_id, rowid");
        while (statement.step().isRow()) {
            const auto branchId = statement.uuid(0);
            bool ok = false;
            auto row = chatRow(statement, 1, ok);
            // Skipped before any group is opened, so a topic whose pills all fail to decode does
            // not appear with an empty list.
            if (!branchId || !ok) continue;
            // Comparing with the last group is enough because the rows arrive sorted. For topics
            // A, A, B the first row opens A, the second joins it and the third opens B. Without
            // the sort, a topic could get several groups.
            if (topics.empty() || topics.back().first != *branchId) topics.emplace_back(*branchId, std::vector<StoredChatSuggestion>{});
            topics.back().second.push_back(std::move(row));
        }
    });
    return topics;
}

// A built-in pill is identified by its title alone, so renaming one makes it count as unused
// again.
std::set<std::string> SuggestionRepository::consumedStaticPillTitles() {
    std::set<std::string> titles;
    bestEffort("⚠️ SuggestionRepository: reading the used chat pills failed: ", [&] {
        auto statement = db_.prepare(
            "SELECT title FROM topic_suggestions WHERE branch_id IS NULL AND kind = 'chat' AND consumed_at IS NOT NULL");
        while (statement.step().isRow())
            if (auto title = statement.string(0)) titles.insert(std::move(*title));
    });
    return titles;
}

void SuggestionRepository::markStaticPillConsumed(const std::string& title) {
    bestEffort("⚠️ SuggestionRepository: recording a used chat pill failed: ", [&] {
        // The lookup and the insert share one transaction, so no other write can add the same
        // title between them.
        db_.transaction([&] {
            if (consumedStaticPillTitles().count(title)) return;
            const auto now = epochNow();
            auto insert = db_.prepare(
                "INSERT INTO topic_suggestions (id, branch_id, kind, title, added_at, consumed_at) "
                "VALUES (?, NULL, 'chat', ?, ?, ?)");
            // The row exists only to record the use, so it gets a fresh id, and one clock reading
            // serves as both its added and its consumed time.
            insert.bind(Uuid::random()).bind(title).bind(now).bind(now);
            insert.stepWrite();
        });
    });
}

}  // namespace ombrel::db
