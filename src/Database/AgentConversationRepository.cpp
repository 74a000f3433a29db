/*
 * Keeps agent conversations and their messages in SQLite, grouped by map. Statements run through
 * best-effort helpers that are given a log prefix naming the operation, and callers get plain
 * values: a list, an optional or a flag. append numbers messages within their conversation, and
 * messages reads them back in that order. Conversations with deleted_at set are left out of the
 * lists, lookups, counts and searches, while hardDelete removes the rows themselves.
 */
#include "Database/AgentConversationRepository.h"

#include "Database/BestEffortStatements.h"
#include "Database/LikePattern.h"
#include "Database/WholeSeconds.h"
#include "Platform/Log.h"

#include <mutex>

namespace ombrel::db {

namespace {

constexpr const char* kAgentStoreLog = "AgentConversationStore: ";

void agentLog(const std::string& text) { platform::logLine(kAgentStoreLog + text); }

/// The log text of a failed statement, before SQLite's.
std::string agentFailure(const char* what) { return kAgentStoreLog + std::string(what); }

// Reads columns by position, so each SELECT that uses it must list id, map_id, title, created_at,
// updated_at in that order. A row without an id, map or creation time gives no value; a null title
// becomes "Untitled", and a null update time falls back to the creation time.
std::optional<AgentConversationSummary> agentSummaryRow(const Statement& row) {
    const auto id = row.uuid(0);
    const auto mapId = row.int64(1);
    const auto created = row.int64(3);
    if (!id || !mapId || !created) return std::nullopt;
    AgentConversationSummary summary;
    summary.id = *id;
    summary.mapId = *mapId;
    summary.title = row.string(2).value_or("Untitled");
    summary.createdAt = fromWholeSeconds(*created);
    summary.updatedAt = fromWholeSeconds(row.int64(4).value_or(*created));
    return summary;
}

}  // namespace

AgentConversationSummary AgentConversationRepository::create(std::int64_t mapId, const std::string& title) {
    AgentConversationSummary summary;
    summary.id = Uuid::random();
    summary.mapId = mapId;
    summary.title = title;
    // Taken to whole seconds and back, so the returned summary carries the same time as the stored
    // row.
    summary.createdAt = fromWholeSeconds(wholeSeconds(Date::now()));
    summary.updatedAt = summary.createdAt;
    bestEffortWrite(db_, agentFailure("create prepare failed: "), [&] {
        auto statement = db_.prepare(
            "INSERT INTO agent_conversations (id, map_id, title, created_at, updated_at) VALUES (?, ?, ?, ?, ?)");
        statement.bind(summary.id)
            .bind(static_cast<long long>(mapId))
            .bind(title)
            .bind(wholeSeconds(summary.createdAt))
            .bind(wholeSeconds(summary.updatedAt));
        const auto step = statement.step();
        // A failed insert is only logged: the caller still receives the summary, although no row
        // backs it.
        if (step.isError()) agentLog("create failed: " + step.message);
    });
    return summary;
}

std::vector<AgentConversationSummary> AgentConversationRepository::conversations(std::int64_t mapId) {
    std::vector<AgentConversationSummary> out;
    bestEffort(agentFailure("conversations fetch failed: "), [&] {
        auto statement = db_.prepare(
            "SELECT id, map_id, title, created_at, updated_at FROM agent_conversations "
            "WHERE map_id = ? AND deleted_at IS NULL ORDER BY updated_at DESC");
        statement.bind(static_cast<long long>(mapId));
        // Stops at the first step that is not a row, so an error midway still returns the
        // summaries read before it. Unusable rows are skipped.
        while (statement.step().isRow())
            if (auto summary = agentSummaryRow(statement)) out.push_back(std::move(*summary));
    });
    return out;
}

std::optional<AgentConversationSummary> AgentConversationRepository::find(const Uuid& conversationId) {
    return bestEffortRead(agentFailure("find failed: "), [&]() -> std::optional<AgentConversationSummary> {
        auto statement = db_.prepare(
            "SELECT id, map_id, title, created_at, updated_at FROM agent_conversations "
            "WHERE id = ? AND deleted_at IS NULL");
        statement.bind(conversationId);
        // An unknown id, a deleted conversation and an unusable row all give no value.
        if (statement.step().isRow()) return agentSummaryRow(statement);
        return std::nullopt;
    });
}

// Counts messages other than notices: two from the user, one from the assistant and one notice
// give 3. A conversation with nothing to count has no entry, so callers must read a missing id as
// 0.
std::map<Uuid, int> AgentConversationRepository::messageCounts(std::int64_t mapId) {
    std::map<Uuid, int> out;
    bestEffort(agentFailure("messageCounts failed: "), [&] {
        auto statement = db_.prepare(
            "SELECT m.conversation_id, COUNT(*) FROM agent_messages m "
            "JOIN agent_conversations c ON c.id = m.conversation_id "
            "WHERE c.map_id = ? AND c.deleted_at IS NULL AND m.role != 'notice' GROUP BY m.conversation_id");
        statement.bind(static_cast<long long>(mapId));
        while (statement.step().isRow()) {
            const auto id = statement.uuid(0);
            const auto count = statement.int64(1);
            if (id && count) out[*id] = static_cast<int>(*count);
        }
    });
    return out;
}

std::set<Uuid> AgentConversationRepository::conversationIds(const std::string& text, std::int64_t mapId) {
    std::set<Uuid> out;
    // Empty text would make a pattern that matches any content, so it finds nothing instead.
    if (text.empty()) return out;
    // The wildcards on both sides find the text anywhere in a message. escapeLike has to escape
    // with a backslash, the character the query's ESCAPE clauses name.
    const std::string pattern = "%" + escapeLike(text) + "%";
    bestEffort(agentFailure("transcript search failed: "), [&] {
        // User messages hold plain text, while assistant messages hold JSON, of which only the
        // "text" value is searched so that keys and other fields do not match. Other roles are not
        // searched, and DISTINCT gives a conversation once however many messages match.
        auto statement = db_.prepare(
            "SELECT DISTINCT m.conversation_id FROM agent_messages m "
            "JOIN agent_conversations c ON c.id = m.conversation_id "
            "WHERE c.map_id = ? AND c.deleted_at IS NULL AND ("
            "(m.role = 'user' AND m.content LIKE ? ESCAPE '\\') OR "
            "(m.role = 'assistant' AND json_extract(m.content, '$.text') LIKE ? ESCAPE '\\'))");
        // The pattern is bound twice, once for each LIKE.
        statement.bind(static_cast<long long>(mapId)).bind(pattern).bind(pattern);
        while (statement.step().isRow())
            if (auto id = statement.uuid(0)) out.insert(*id);
    });
    return out;
}

std::vector<AgentMessageRow> AgentConversationRepository::messages(const Uuid& conversationId) {
    std::vector<AgentMessageRow> out;
    bestEffort(agentFailure("loadTranscript failed: "), [&] {
        auto statement =
            db_.prepare("SELECT role, content, tool_name FROM agent_messages WHERE conversation_id = ? ORDER BY seq ASC");
        statement.bind(conversationId);
        while (statement.step().isRow()) {
            auto role = statement.string(0);
            // A row without a role is skipped; null content becomes empty text, while a null tool
            // name stays without a value.
            if (!role) continue;
            out.push_back({std::move(*role), statement.string(1).value_or(""), statement.string(2)});
        }
    });
    return out;
}

bool AgentConversationRepository::append(const AgentMessageRow& row, const Uuid& conversationId) {
    // Reading the highest number and inserting the next must be one unit: otherwise two appends
    // could both read 4 and both write 5. The mutex is recursive, so a thread that already holds
    // it can call this.
    std::lock_guard<std::recursive_mutex> lock(db_.writeLock());
    return bestEffortRead(agentFailure("append prepare failed: "), [&] {
        // An empty conversation gives -1 + 1 = 0 as its first number; one whose highest is 6 gives
        // 7.
        auto next = db_.prepare("SELECT COALESCE(MAX(seq), -1) + 1 FROM agent_messages WHERE conversation_id = ?");
        next.bind(conversationId);
        std::optional<std::int64_t> seq;
        if (next.step().isRow()) seq = next.int64(0);
        // Ends the read before the insert begins on the same table.
        next.finalize();
        if (!seq) {
            agentLog("seq fetch failed for " + conversationId.toString());
            return false;
        }
        auto insert = db_.prepare(
            "INSERT INTO agent_messages (id, conversation_id, seq, role, content, tool_name, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)");
        insert.bind(Uuid::random())
            .bind(conversationId)
            .bind(static_cast<long long>(*seq))
            .bind(row.role)
            .bind(row.content)
            .bind(row.toolName)
            .bind(wholeSeconds(Date::now()));
        const auto step = insert.step();
        if (step.isError()) {
            agentLog("append failed: " + step.message);
            return false;
        }
        insert.finalize();
        // Moves the conversation to the top of the list, which is sorted by updated_at. The step's
        // result is ignored because the message is already inserted, and true reports just that.
        auto touch = db_.prepare("UPDATE agent_conversations SET updated_at = ? WHERE id = ?");
        touch.bind(wholeSeconds(Date::now())).bind(conversationId);
        (void)touch.step();
        return true;
    });
}

void AgentConversationRepository::hardDelete(const Uuid& conversationId) {
    bestEffortWrite(db_, agentFailure("hardDelete failed: "), [&] {
        // Messages go first, while the conversation they refer to still exists. Unlike setting
        // deleted_at, this leaves no row to bring back.
        auto messages = db_.prepare("DELETE FROM agent_messages WHERE conversation_id = ?");
        messages.bind(conversationId);
        (void)messages.step();
        messages.finalize();
        auto conversation = db_.prepare("DELETE FROM agent_conversations WHERE id = ?");
        conversation.bind(conversationId);
        (void)conversation.step();
    });
}

}  // namespace ombrel::db
