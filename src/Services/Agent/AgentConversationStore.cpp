/*
 * Turns each request into a job on the store's queue, where a short-lived repository over the
 * shared database does the work. The reads and `create` go through `onQueue`, which suspends the
 * caller until the job has answered, while `append` and `hardDelete` queue a job and return
 * without an answer. Both kinds share one queue, so as long as it keeps its order a read asked for
 * after an `append` sees the new row. Without a database `onQueue` answers with its fallback and
 * the two writes return early.
 */
#include "Services/Agent/AgentConversationStore.h"

#include "Database/AgentConversationRepository.h"
#include "Platform/Log.h"
#include "Services/Agent/AgentTranscriptCodec.h"

namespace ombrel {

using platform::Task;

AgentConversationStore::AgentConversationStore(db::DatabaseManager* database, Queue queue)
    : database_(database), queue_(std::move(queue)) {
    // With no queue given, jobs run on the spot in the caller's thread, so `queue_` can be called
    // without a check.
    if (!queue_) queue_ = [](std::function<void()> job) { job(); };
}

template <typename R>
Task<R> AgentConversationStore::onQueue(std::function<R()> job, R fallback) {
    // Must come before queueing: the jobs dereference the database pointer they captured.
    if (!database_) co_return fallback;
    // The queued job owns `job` and `done` and no longer touches the store; `this` serves only to
    // reach `queue_`.
    auto answered = platform::awaitCallback<R>([this, job = std::move(job)](std::function<void(R)> done) mutable {
        queue_([job = std::move(job), done = std::move(done)]() mutable { done(job()); });
    });
    R result = co_await answered;
    co_return result;
}

AgentTranscript AgentConversationStore::decodeRows(const std::vector<AgentMessageRow>& rows) {
    AgentTranscript transcript;
    transcript.reserve(rows.size());
    for (const auto& row : rows) {
        auto item = AgentTranscriptCodec::decode(row.role, row.content);
        if (!item) {
            // The role is one of the store's own words or not; it is cut short either way.
            platform::logLine("AgentConversationStore: skipped undecodable row (role=" + row.role.substr(0, 40) + ")");
            // The transcript can therefore be shorter than `rows`, and an index into one is no
            // index into the other.
            continue;
        }
        transcript.push_back(std::move(*item));
    }
    return transcript;
}

Task<AgentConversationSummary> AgentConversationStore::create(std::int64_t mapId, std::string title) {
    // The answer when there is no database: a usable summary under a fresh id that nothing stores,
    // so a later `find` gives none.
    AgentConversationSummary unstored;
    unstored.id = Uuid::random();
    unstored.mapId = mapId;
    unstored.title = title;
    unstored.createdAt = unstored.updatedAt = Date::now();
    // The job captures this copy and not `this`, so it needs the database to be alive when it
    // runs, but not the store.
    auto* database = database_;
    auto creating = onQueue<AgentConversationSummary>(
        [database, mapId, title] { return db::AgentConversationRepository(*database).create(mapId, title); },
        unstored);
    auto summary = co_await creating;
    co_return summary;
}

Task<std::vector<AgentConversationSummary>> AgentConversationStore::conversations(std::int64_t mapId) {
    auto* database = database_;
    auto reading = onQueue<std::vector<AgentConversationSummary>>(
        [database, mapId] { return db::AgentConversationRepository(*database).conversations(mapId); }, {});
    auto list = co_await reading;
    co_return list;
}

Task<std::optional<AgentConversationSummary>> AgentConversationStore::find(Uuid conversationId) {
    auto* database = database_;
    auto reading = onQueue<std::optional<AgentConversationSummary>>(
        [database, conversationId] { return db::AgentConversationRepository(*database).find(conversationId); },
        std::nullopt);
    auto found = co_await reading;
    co_return found;
}

Task<std::map<Uuid, int>> AgentConversationStore::messageCounts(std::int64_t mapId) {
    auto* database = database_;
    auto reading = onQueue<std::map<Uuid, int>>(
        [database, mapId] { return db::AgentConversationRepository(*database).messageCounts(mapId); }, {});
    auto counts = co_await reading;
    co_return counts;
}

Task<std::set<Uuid>> AgentConversationStore::conversationIds(std::string matchingTranscript, std::int64_t mapId) {
    // An empty search text matches no conversation and never reaches the queue.
    if (matchingTranscript.empty()) co_return std::set<Uuid>{};
    auto* database = database_;
    auto reading = onQueue<std::set<Uuid>>(
        [database, text = std::move(matchingTranscript), mapId] {
            return db::AgentConversationRepository(*database).conversationIds(text, mapId);
        },
        {});
    auto ids = co_await reading;
    co_return ids;
}

Task<AgentTranscript> AgentConversationStore::loadTranscript(Uuid conversationId) {
    auto* database = database_;
    auto reading = onQueue<AgentTranscript>(
        [database, conversationId] {
            // Decoding happens inside the job, so a long transcript is parsed on the queue's
            // thread too. This works because `decodeRows` is static and uses no member.
            return decodeRows(db::AgentConversationRepository(*database).messages(conversationId));
        },
        {});
    auto transcript = co_await reading;
    co_return transcript;
}

void AgentConversationStore::append(AgentTranscriptItem item, Uuid conversationId) {
    if (!database_) return;
    auto* database = database_;
    // The item moves into the job and is encoded there, which keeps the JSON work off the caller's
    // thread.
    queue_([database, item = std::move(item), conversationId] {
        const auto row = AgentTranscriptCodec::encode(item);
        db::AgentConversationRepository(*database).append({row.role, row.content, row.toolName}, conversationId);
    });
}

void AgentConversationStore::hardDelete(Uuid conversationId) {
    if (!database_) return;
    auto* database = database_;
    queue_([database, conversationId] { db::AgentConversationRepository(*database).hardDelete(conversationId); });
}

Task<void> AgentConversationStore::flush() {
    // A job that only answers: on an ordered queue its turn comes after the writes queued before
    // it. Without a database it resumes with the fallback, as no write was queued either.
    auto flushing = onQueue<bool>([] { return true; }, true);
    co_await flushing;
}

}  // namespace ombrel
