/*
 * Checks that a topic's summary record survives storage and that a later write replaces it. The
 * first test goes through a migrated database, where times are cut to whole seconds; the second
 * checks in memory the rule that decides whether a summary has changes not yet published.
 */
#include "Database/BranchRepository.h"
#include "Database/TopicSummaryRepository.h"
#include "DatabaseTestSupport.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::db;
using namespace ombrel::test;

TEST(TopicSummaryRepository, StoresWholeSecondsAndReplacesTheTopicsRow) {
    MigratedDatabase m;
    const Branch topic = makeBranch("Knots", 1'700'000'000);
    // The topic's row is written first, because the summary refers to it by id.
    BranchRepository(m.db).insert(topic);
    TopicSummaryRepository repo(m.db);
    EXPECT_FALSE(repo.record(topic.id));

    TopicSummaryRecord published;
    published.branchId = topic.id;
    published.pageId = Uuid::random();
    // Both times are in second 12. In memory 12.9 is later than the publication at 12.2, but once
    // stored both read 12 and the summary no longer counts as changed.
    published.generatedAt = Date::fromUnixSeconds(12.9);
    published.sourcePageCount = 3;
    published.publishedURL = Url::parse("https://pages.example/s/abc");
    published.publishedAt = Date::fromUnixSeconds(12.2);
    repo.upsert(published);
    auto read = repo.record(topic.id);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pageId, published.pageId);
    EXPECT_EQ(read->generatedAt.unixSeconds(), 12.0);
    EXPECT_EQ(read->sourcePageCount, 3);
    EXPECT_EQ(read->publishedURL->absoluteString(), "https://pages.example/s/abc");
    // Made and published within one second: nothing unpublished once stored.
    EXPECT_FALSE(read->hasUnpublishedChanges());

    // A record without publication clears it.
    TopicSummaryRecord fresh = published;
    // The copy keeps the branch id, so this write meets the row already stored.
    fresh.pageId = Uuid::random();
    // Zero is a real time and must come back as one, not as a missing value.
    fresh.generatedAt = Date::fromUnixSeconds(0);
    fresh.sourcePageCount = 7;
    fresh.publishedURL.reset();
    fresh.publishedAt.reset();
    repo.upsert(fresh);
    read = repo.record(topic.id);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pageId, fresh.pageId);
    EXPECT_EQ(read->generatedAt.unixSeconds(), 0.0);
    EXPECT_EQ(read->sourcePageCount, 7);
    EXPECT_FALSE(read->publishedURL);
    EXPECT_FALSE(read->publishedAt);
    // One row after two writes shows that the second replaced the first.
    EXPECT_EQ(m.count("SELECT COUNT(*) FROM topic_summaries"), 1);
}

// The address marks a publication, so a date alone does not count. With an address but no date,
// changes are assumed. With both, the summary must be strictly newer: 9 against 8 counts, 9
// against 9 does not.
TEST(TopicSummaryRecord, UnpublishedChangesOnlyAfterAPublication) {
    struct Case {
        bool published;
        std::optional<double> publishedAt;
        double generatedAt;
        bool expected;
    };
    const Case cases[] = {
        {false, 5.0, 9.0, false},          // never published
        {true, std::nullopt, 9.0, true},   // published, date unknown
        {true, 8.0, 9.0, true},            // made again a second later
        {true, 9.0, 9.0, false},           // same second
        {true, 10.0, 9.0, false},          // published after it was made
    };
    for (const auto& c : cases) {
        TopicSummaryRecord record;
        if (c.published) record.publishedURL = Url::parse("https://pages.example/s/x");
        if (c.publishedAt) record.publishedAt = Date::fromUnixSeconds(*c.publishedAt);
        record.generatedAt = Date::fromUnixSeconds(c.generatedAt);
        EXPECT_EQ(record.hasUnpublishedChanges(), c.expected) << c.generatedAt;
    }
}
