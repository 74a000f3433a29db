#pragma once

#include "Database/DatabaseManager.h"
#include "Models/AgentConversationSummary.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ombrel::db {

/// The agent chat's conversations (`agent_conversations`, one row each, per map) and
/// their messages (`agent_messages`, one row per transcript item, in `seq` order). Single
/// statements over the connection; nothing throws: a failure is logged (lines begin
/// "AgentConversationStore: ") and gives an empty result. Rows marked deleted are left
/// out of every listing and search. Ids are stored as upper-case UUID text, times as
/// whole seconds since 1970. Called on the map store's thread, never the main thread.
class AgentConversationRepository {
public:
    explicit AgentConversationRepository(DatabaseManager& db) : db_(db) {}

    /// Stores a new conversation and returns it (also when storing failed).
    AgentConversationSummary create(std::int64_t mapId, const std::string& title);
    /// A map's live conversations, most recently updated first.
    std::vector<AgentConversationSummary> conversations(std::int64_t mapId);
    std::optional<AgentConversationSummary> find(const Uuid& conversationId);
    /// Stored messages per live conversation of a map (how an exchange ended early is no
    /// message); a conversation without any is absent.
    std::map<Uuid, int> messageCounts(std::int64_t mapId);
    /// Live conversations of a map whose user texts or assistant texts contain `text`
    /// (literally: "%", "_" and "\" match only themselves; ASCII letters in either case).
    std::set<Uuid> conversationIds(const std::string& text, std::int64_t mapId);
    /// The messages in order; a row without a role is left out.
    std::vector<AgentMessageRow> messages(const Uuid& conversationId);
    /// Stores `row` as the conversation's next message (one past the largest `seq`),
    /// then stamps the conversation updated. False when nothing was stored.
    bool append(const AgentMessageRow& row, const Uuid& conversationId);
    void hardDelete(const Uuid& conversationId);

private:
    DatabaseManager& db_;
};

}  // namespace ombrel::db
