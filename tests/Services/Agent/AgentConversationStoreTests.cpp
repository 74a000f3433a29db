/*
 * Checks that AgentConversationStore gives back the transcripts it was given, skips rows it can't
 * decode and still answers without a database. Database jobs go to a worker thread while awaitTask
 * drives the store's tasks on the test's main scheduler. Since append() hands back nothing to wait
 * on, a test flushes when it needs the writes to be done.
 */
#include "Services/Agent/AgentConversationStore.h"
#include "Services/Agent/AgentTranscriptCodec.h"

#include "Database/DatabaseTestSupport.h"
#include "Platform/SerialWorker.h"
#include "Support/AwaitTask.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Wraps a flush in a task that yields a value, so awaitTask can report on it like the others. The
// store is held by reference and must outlive the task.
platform::Task<bool> storeFlushed(AgentConversationStore& store) {
    auto flushing = store.flush();
    co_await flushing;
    co_return true;
}

class AgentConversationStoreTest : public MainSchedulerTest {
protected:
    // Members are destroyed in reverse order: first the store, then the worker its jobs run on,
    // then the database those jobs use.
    MigratedDatabase m;
    platform::SerialWorker worker{"agent-store-t"};
    AgentConversationStore store{&m.db, [this](std::function<void()> job) { worker.submit(std::move(job)); }};
};

}  // namespace

TEST_F(AgentConversationStoreTest, ATranscriptReloadsAsItWasAppendedWithTheWritesOffTheMainThread) {
    const auto made = awaitTask(scheduler, store.create(3, "Trip"));
    ASSERT_TRUE(made.value);
    AgentTurn turn;
    turn.text = "Adding it.";
    turn.stopReason = AgentStopReason::toolUse();
    turn.toolCalls = {{"t1", "create_topic", {{"name", "Trip"}}}};
    // One of each kind of item: user text, a turn with a tool call, the result bearing the same id
    // "t1", and a notice of how the run ended.
    const AgentTranscript transcript = {AgentUserText{"plan a trip"}, turn, AgentToolResults{{{"t1", "{}", false}}},
                                        AgentUserText{"and trains?"},
                                        AgentRunNotice{AgentRunNotice::Kind::failed, "The AI provider had an error."}};
    m.db.guardMainThread(true);  // a statement on this thread would be a fault
    for (const auto& item : transcript) store.append(item, made.value->id);
    const auto flushed = awaitTask(scheduler, storeFlushed(store));
    EXPECT_FALSE(flushed.error);
    const auto loaded = awaitTask(scheduler, store.loadTranscript(made.value->id));
    // Read after the load as well as the appends, so it covers both directions.
    EXPECT_EQ(m.db.mainThreadStatements(), 0u);
    m.db.guardMainThread(false);
    ASSERT_TRUE(loaded.value);
    ASSERT_EQ(loaded.value->size(), transcript.size());
    for (std::size_t i = 0; i < transcript.size(); ++i)
        EXPECT_EQ(AgentTranscriptCodec::sameItem(transcript[i], (*loaded.value)[i]), true) << i;
    const auto listed = awaitTask(scheduler, store.conversations(3));
    ASSERT_TRUE(listed.value);
    ASSERT_EQ(listed.value->size(), 1u);
    EXPECT_EQ(listed.value->front().title, "Trip");
    // How an exchange ended is kept with it, but is no message of its own.
    const auto counts = awaitTask(scheduler, store.messageCounts(3));
    ASSERT_TRUE(counts.value);
    // Five items went in and the failed notice is left out, which leaves four.
    EXPECT_EQ(counts.value->at(made.value->id), 4);
}

TEST_F(AgentConversationStoreTest, ARowThatDoesNotDecodeIsSkippedAndLoggedAndTheRestLoads) {
    const auto made = awaitTask(scheduler, store.create(1, "Mixed"));
    ASSERT_TRUE(made.value);
    store.append(AgentUserText{"before"}, made.value->id);
    (void)awaitTask(scheduler, storeFlushed(store));
    // Written straight to the table, with seq 1 and 2 to follow the flushed "before". The first
    // has a known role but an object where a list belongs; the second has a role that isn't known
    // at all.
    m.db.execute("INSERT INTO agent_messages (id, conversation_id, seq, role, content, created_at) VALUES "
                 "('A0000000-0000-0000-0000-000000000001', '" + made.value->id.toString() +
                 "', 1, 'tool_results', '{\"not\":\"a list\"}', 0), "
                 "('A0000000-0000-0000-0000-000000000002', '" + made.value->id.toString() +
                 "', 2, 'narrator', 'x', 0)");
    // Not flushed: the load below has to see an append that was only just queued.
    store.append(AgentUserText{"after"}, made.value->id);
    LogCapture log;
    const auto loaded = awaitTask(scheduler, store.loadTranscript(made.value->id));
    ASSERT_TRUE(loaded.value);
    // Four rows are stored and the two bad ones drop out, so "after" moves up to index 1.
    ASSERT_EQ(loaded.value->size(), 2u);
    EXPECT_EQ(std::get<AgentUserText>((*loaded.value)[1]).text, "after");
    EXPECT_TRUE(log.contains("AgentConversationStore: skipped undecodable row (role=tool_results)"));
    EXPECT_TRUE(log.contains("AgentConversationStore: skipped undecodable row (role=narrator)"));
}

TEST_F(AgentConversationStoreTest, WithoutADatabaseReadsAreEmptyAndCreateStillAnswers) {
    // The job runner is empty too, so there is no worker to hand anything to.
    AgentConversationStore none(nullptr, {});
    const auto made = awaitTask(scheduler, none.create(1, "Nowhere"));
    ASSERT_TRUE(made.value);
    EXPECT_EQ(made.value->title, "Nowhere");
    // Has nowhere to go and must simply return; the list below stays empty even though create gave
    // out a usable conversation.
    none.append(AgentUserText{"x"}, made.value->id);
    const auto listed = awaitTask(scheduler, none.conversations(1));
    ASSERT_TRUE(listed.value);
    EXPECT_TRUE(listed.value->empty());
    const auto found = awaitTask(scheduler, none.conversationIds("x", 1));
    ASSERT_TRUE(found.value);
    EXPECT_TRUE(found.value->empty());
}
