/*
 * Runs the agent conversation repository against a real migrated database, checking its answers
 * both through its own reads and through raw SQL. Each test builds a fresh database, creates
 * conversations first and then appends messages under the ids that come back. Where a state can't
 * be reached through the calls used here, such as a gap in positions, a fixed activity time or a
 * soft delete, an UPDATE writes it straight into the tables between the calls.
 */
#include "Database/AgentConversationRepository.h"
#include "DatabaseTestSupport.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::db;
using namespace ombrel::test;

namespace {

AgentMessageRow userRow(const std::string& text) { return {"user", text, std::nullopt}; }
// The text goes into the JSON unescaped, so pass none with quotes or backslashes.
AgentMessageRow assistantRow(const std::string& text) {
    return {"assistant", "{\"stopReason\":\"end_turn\",\"text\":\"" + text + "\",\"toolCalls\":[]}", std::nullopt};
}

}  // namespace

TEST(AgentConversationRepository, PositionsContinueAfterTheLargestStoredOneAcrossGaps) {
    MigratedDatabase m;
    AgentConversationRepository repo(m.db);
    const auto conversation = repo.create(1, "Gaps");
    ASSERT_TRUE(repo.append(userRow("first"), conversation.id));
    EXPECT_EQ(m.count("SELECT seq FROM agent_messages"), 0);
    // Moves the only message from 0 to 7. The next append must then take 7 + 1 = 8; a position
    // taken from the row count would be 1 and sort before the first message.
    m.db.execute("UPDATE agent_messages SET seq = 7");
    ASSERT_TRUE(repo.append(userRow("second"), conversation.id));
    EXPECT_EQ(m.count("SELECT MAX(seq) FROM agent_messages"), 8);
    const auto rows = repo.messages(conversation.id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].content, "second");
    // Upper-case ids, whole seconds.
    const auto id = m.text("SELECT id FROM agent_conversations");
    EXPECT_EQ(id, conversation.id.toString());
    EXPECT_EQ(m.count("SELECT typeof(created_at) = 'integer' FROM agent_messages LIMIT 1"), 1);
}

TEST(AgentConversationRepository, ListingsHideDeletedConversationsAndOrderByLastActivity) {
    MigratedDatabase m;
    AgentConversationRepository repo(m.db);
    const auto old = repo.create(1, "Old");
    const auto fresh = repo.create(1, "Fresh");
    const auto gone = repo.create(1, "Gone");
    const auto elsewhere = repo.create(2, "Other map");
    // The only message on map 1 belongs to the conversation deleted below, which is why the counts
    // must come back empty while the message itself can still be read.
    repo.append(userRow("x"), gone.id);
    m.db.execute("UPDATE agent_conversations SET updated_at = 100 WHERE title = 'Old'");
    // Clearing the title here also checks that a NULL one is listed as "Untitled".
    m.db.execute("UPDATE agent_conversations SET updated_at = 200, title = NULL WHERE title = 'Fresh'");
    m.db.execute("UPDATE agent_conversations SET deleted_at = 1 WHERE title = 'Gone'");
    const auto listed = repo.conversations(1);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, fresh.id);
    EXPECT_EQ(listed[0].title, "Untitled");
    EXPECT_EQ(listed[1].id, old.id);
    EXPECT_FALSE(repo.find(gone.id));
    EXPECT_TRUE(repo.find(elsewhere.id));
    EXPECT_TRUE(repo.messageCounts(1).empty());
    EXPECT_EQ(repo.messages(gone.id).size(), 1u);
    EXPECT_TRUE(repo.conversations(99).empty());
}

TEST(AgentConversationRepository, TranscriptSearchMatchesLiterallyInUserAndAssistantTextOnly) {
    MigratedDatabase m;
    AgentConversationRepository repo(m.db);
    const auto a = repo.create(1, "A");
    const auto b = repo.create(1, "B");
    const auto c = repo.create(1, "C");
    repo.append(userRow("look up a_b and 100% of C:\\temp"), a.id);
    repo.append(userRow("a_b again"), a.id);
    repo.append(assistantRow("Sourdough starters"), b.id);
    // C holds "axb" and "sourdough" only in a tool result and a tool call's input, so a search
    // that finds C has looked outside the spoken text.
    repo.append({"tool_results", "[{\"content\":\"axb sourdough\",\"isError\":false,\"toolCallId\":\"t\"}]", std::nullopt}, c.id);
    repo.append({"assistant", "{\"text\":\"\",\"toolCalls\":[{\"id\":\"t\",\"input\":{\"q\":\"axb\"},\"name\":\"n\"}]}", "n"}, c.id);
    struct Case {
        std::string text;
        std::set<Uuid> found;
    };
    // With LIKE wildcards left active, "%" and "_" would match B's text too; taken literally they
    // occur only in A. "SOURDOUGH" shows that case is ignored, and an empty search finds nothing
    // rather than everything.
    const std::vector<Case> cases = {
        {"a_b", {a.id}}, {"axb", {}}, {"100%", {a.id}}, {"0%", {a.id}}, {"C:\\temp", {a.id}}, {"\\", {a.id}},
        {"SOURDOUGH", {b.id}}, {"", {}}, {"%", {a.id}}, {"_", {a.id}},
    };
    for (const auto& c2 : cases) EXPECT_EQ(repo.conversationIds(c2.text, 1), c2.found) << c2.text;
    EXPECT_TRUE(repo.conversationIds("a_b", 2).empty());
    const auto counts = repo.messageCounts(1);
    EXPECT_EQ(counts.at(a.id), 2);
    // Counts take in every role: C's two are a tool result and an assistant row.
    EXPECT_EQ(counts.at(c.id), 2);
}

TEST(AgentConversationRepository, HardDeleteRemovesTheConversationAndItsMessages) {
    MigratedDatabase m;
    AgentConversationRepository repo(m.db);
    const auto kept = repo.create(1, "Kept");
    const auto removed = repo.create(1, "Removed");
    repo.append(userRow("x"), kept.id);
    repo.append(userRow("y"), removed.id);
    repo.hardDelete(removed.id);
    // An id that was never stored must leave the other rows alone.
    repo.hardDelete(Uuid::random());
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM agent_messages"), 1);
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM agent_conversations"), 1);
}

TEST(AgentConversationRepository, AClosedDatabaseLogsAndAnswersEmpty) {
    MigratedDatabase m;
    // Closed before the repository is built, so every statement fails at prepare. Create still
    // hands back a usable record, while append reports false.
    m.db.close();
    AgentConversationRepository repo(m.db);
    LogCapture log;
    const auto made = repo.create(1, "Unstored");
    EXPECT_EQ(made.title, "Unstored");
    EXPECT_TRUE(repo.conversations(1).empty());
    EXPECT_FALSE(repo.append(userRow("x"), made.id));
    EXPECT_TRUE(log.contains("AgentConversationStore: create prepare failed: "));
    EXPECT_TRUE(log.contains("AgentConversationStore: conversations fetch failed: "));
    EXPECT_TRUE(log.contains("AgentConversationStore: append prepare failed: "));
}
