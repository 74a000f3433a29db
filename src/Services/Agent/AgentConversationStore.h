#pragma once

// The agent chat's conversations and transcripts in the program's database, for the
// main thread: every statement runs on the store queue it is given (the map store's
// thread in the program, so none runs on the main thread), in the order asked, and the
// answers resume the caller on the main thread. Items are written through
// `AgentTranscriptCodec`; a stored row that does not decode is skipped and logged, the
// rest of the transcript still loads. Never fails towards its callers.

#include "Models/AgentConversationSummary.h"
#include "Platform/Task.h"
#include "Services/Agent/AgentTypes.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ombrel {

namespace db {
class DatabaseManager;
}

class AgentConversationStore {
public:
    /// Runs a job off the main thread, jobs in the order given.
    using Queue = std::function<void(std::function<void()>)>;

    /// `database` absent: every read is empty and every write does nothing.
    AgentConversationStore(db::DatabaseManager* database, Queue queue);

    platform::Task<AgentConversationSummary> create(std::int64_t mapId, std::string title);
    platform::Task<std::vector<AgentConversationSummary>> conversations(std::int64_t mapId);
    platform::Task<std::optional<AgentConversationSummary>> find(Uuid conversationId);
    platform::Task<std::map<Uuid, int>> messageCounts(std::int64_t mapId);
    platform::Task<std::set<Uuid>> conversationIds(std::string matchingTranscript, std::int64_t mapId);
    platform::Task<AgentTranscript> loadTranscript(Uuid conversationId);
    /// Queues the item as the conversation's next message; returns at once.
    void append(AgentTranscriptItem item, Uuid conversationId);
    void hardDelete(Uuid conversationId);
    /// Resumes once everything asked before has been written.
    platform::Task<void> flush();

    /// The stored rows as transcript items, in order, undecodable ones skipped and logged.
    static AgentTranscript decodeRows(const std::vector<AgentMessageRow>& rows);

private:
    template <typename R>
    platform::Task<R> onQueue(std::function<R()> job, R fallback);

    db::DatabaseManager* database_;
    Queue queue_;
};

}  // namespace ombrel
