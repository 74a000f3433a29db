// The store of agent pages: their HTML files and their `generated_pages` rows (a real
// SQLite file in a temporary folder).

#include "Database/DatabaseError.h"
#include "Models/MindmapGraphFixture.h"
#include "Sharing/AgentPageStore.h"
#include "Support/AwaitTask.h"

namespace ombrel::test {
namespace {

// Gives each test its own store on the folder and database of the graph fixture. The helpers run
// the store's tasks to their end on the fixture's scheduler, so a test can check the result on its
// next line.
class AgentPageStoreTest : public GraphTest {
protected:
    // The base goes first, since the store is built from the folder and the address of the
    // database it sets up.
    void SetUp() override {
        GraphTest::SetUp();
        store = std::make_unique<AgentPageStore>(dir / "AgentPages", &db);
    }
    // Pending store work is finished and the store destroyed before the base takes down the
    // database the store points to. The null check covers a setup that stopped before the store
    // was made.
    void TearDown() override {
        if (store) store->waitUntilIdle();
        store.reset();
        GraphTest::TearDown();
    }
    // Turns a task without a result into one that yields true once the inner task has finished, so
    // `run` can wait for it like a task with a value.
    static platform::Task<bool> finishing(platform::Task<void> task) {
        co_await task;
        co_return true;
    }
    // A failed assertion here leaves this helper alone; the calling test is marked as failed but
    // carries on with its next line.
    void run(platform::Task<void> task) { ASSERT_FALSE(awaitTask(scheduler, finishing(std::move(task))).error); }
    // Two layers are involved: the awaited value is itself an optional, which is empty when the id
    // has no row.
    std::optional<AgentPageRecord> recordOf(const Uuid& id) { return *awaitTask(scheduler, store->record(id)).value; }
    // Writes a row past the store, as another program might. `values` is pasted in as SQL, so text
    // needs its own quotes and the seven values must follow the column order.
    void rawRow(const std::string& values) {
        db.execute("INSERT INTO generated_pages (page_id, origin, conversation_id, created_at, updated_at, "
                   "published_url, published_at) VALUES (" + values + ")");
    }

    std::unique_ptr<AgentPageStore> store;
};

TEST_F(AgentPageStoreTest, ARecordRoundTripsInWholeSecondsAndARewriteKeepsItsCreationTime) {
    AgentPageRecord record;
    record.pageId = Uuid::random();
    record.origin = AgentPageRecord::Origin::internalChat;
    record.conversationId = Uuid::random();
    // Dates lose their fraction on the way to the row: .7 here and .2 below are gone when read
    // back. The negative date tells truncation from rounding down, which would turn -10.7 into -11
    // instead of -10.
    record.createdAt = Date::fromUnixSeconds(1'700'000'000.7);
    record.updatedAt = Date::fromUnixSeconds(-10.7);  // truncated toward zero
    record.publishedURL = Url::parse("https://pub.example/p/1");
    record.publishedAt = Date::fromUnixSeconds(1'700'000'100.2);
    run(store->upsert(record));
    auto read = recordOf(record.pageId);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->origin, AgentPageRecord::Origin::internalChat);
    EXPECT_EQ(read->conversationId, record.conversationId);
    EXPECT_EQ(read->createdAt.unixSeconds(), 1'700'000'000.0);
    EXPECT_EQ(read->updatedAt.unixSeconds(), -10.0);
    EXPECT_EQ(read->publishedURL, record.publishedURL);
    EXPECT_EQ(read->publishedAt->unixSeconds(), 1'700'000'100.0);

    // The second write offers a new creation time of 5, which must be ignored, while the later
    // update time and the two emptied publication fields must replace what was stored.
    record.createdAt = Date::fromUnixSeconds(5);
    record.updatedAt = Date::fromUnixSeconds(1'700'000'200);
    record.publishedURL.reset();
    record.publishedAt.reset();
    run(store->upsert(record));
    read = recordOf(record.pageId);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->createdAt.unixSeconds(), 1'700'000'000.0);
    EXPECT_EQ(read->updatedAt.unixSeconds(), 1'700'000'200.0);
    EXPECT_FALSE(read->publishedURL);
    EXPECT_FALSE(read->publishedAt);
}

TEST_F(AgentPageStoreTest, RowsAreReadAsWrittenByAnyoneAndUnreadableFieldsAreDropped) {
    // The defaults describe a row that reads as external, with no conversation and no public
    // address, so a case names just what differs from that.
    struct Case {
        std::string values;
        bool readable;
        AgentPageRecord::Origin origin = AgentPageRecord::Origin::external;
        bool conversation = false;
        bool published = false;
    };
    const std::string conversation = "'" + Uuid::random().toString() + "'";
    // A bad field costs that field and not the row: an id or address that doesn't parse reads as
    // absent. The origin is matched by exact case, so 'INTERNAL' and an empty origin both fall
    // back to external.
    const Case cases[] = {
        {"'internal', " + conversation + ", 1, 2, 'https://pub.example/p/1', 3", true,
         AgentPageRecord::Origin::internalChat, true, true},
        {"'INTERNAL', 'not-an-id', 1, 2, NULL, NULL", true},
        {"'', NULL, 1, 2, NULL, NULL", true},
        {"'external', NULL, 1, 2, NULL, NULL", true},
        {"'internal', NULL, 1, 2, 'not a url', 3", true, AgentPageRecord::Origin::internalChat},
    };
    for (const auto& c : cases) {
        // A fresh id per case keeps the rows apart, as they all go into one table.
        const Uuid id = Uuid::random();
        rawRow("'" + id.toString() + "', " + c.values);
        const auto read = recordOf(id);
        ASSERT_EQ(read.has_value(), c.readable) << c.values;
        if (!read) continue;
        EXPECT_EQ(read->origin, c.origin) << c.values;
        EXPECT_EQ(read->conversationId.has_value(), c.conversation) << c.values;
        EXPECT_EQ(read->publishedURL.has_value(), c.published) << c.values;
    }
    EXPECT_FALSE(recordOf(Uuid::random()));
}

TEST_F(AgentPageStoreTest, UnpublishedChangesFollowThePublicationAndTheLastRewrite) {
    AgentPageRecord record;
    record.updatedAt = Date::fromUnixSeconds(100);
    EXPECT_FALSE(record.hasUnpublishedChanges());
    record.publishedAt = Date::fromUnixSeconds(50);
    EXPECT_FALSE(record.hasUnpublishedChanges());  // no public address: nothing to be stale
    record.publishedURL = Url::parse("https://pub.example/p/1");
    // An address without a publication time counts as changed, because nothing shows that the
    // public copy is up to date.
    record.publishedAt.reset();
    EXPECT_TRUE(record.hasUnpublishedChanges());
    // Published at 100.9 and rewritten at 100, the public copy is the newer one; a rewrite at 101
    // then makes it stale.
    record.publishedAt = Date::fromUnixSeconds(100.9);
    EXPECT_FALSE(record.hasUnpublishedChanges());
    record.updatedAt = Date::fromUnixSeconds(101);
    EXPECT_TRUE(record.hasUnpublishedChanges());
}

TEST_F(AgentPageStoreTest, FilesHoldTheLastTextAndRemovingTakesFileAndRow) {
    const Uuid id = Uuid::random();
    run(store->saveHTML("<p>one</p>", id));
    run(store->saveHTML("<p>two</p>", id));
    EXPECT_EQ(*awaitTask(scheduler, store->loadHTML(id)).value, std::optional<std::string>("<p>two</p>"));
    EXPECT_FALSE(recordOf(id));  // a file without a row
    AgentPageRecord record;
    record.pageId = id;
    run(store->upsert(record));
    // These outlive the callback, which fills them by reference. The flag is set last, so once the
    // wait below ends both results are in place.
    std::optional<std::string> html;
    std::optional<AgentPageRecord> both;
    bool answered = false;
    store->read(id, [&](std::optional<std::string> h, std::optional<AgentPageRecord> r) {
        html = std::move(h);
        both = std::move(r);
        answered = true;
    });
    runMainUntil(scheduler, [&] { return answered; });
    EXPECT_EQ(html, std::optional<std::string>("<p>two</p>"));
    EXPECT_TRUE(both);

    // The file is deleted behind the store's back to show that a missing file doesn't stop the
    // removal of the row.
    std::filesystem::remove(store->directory() / (id.toString() + ".html"));
    run(store->remove(id));  // the file already gone: the row still goes
    EXPECT_FALSE(recordOf(id));
    EXPECT_FALSE(*awaitTask(scheduler, store->loadHTML(id)).value);
}

TEST_F(AgentPageStoreTest, WithoutADatabaseOnlyTheFilesAreKept) {
    // The old store is left to finish before it is replaced. The new one is constructed before the
    // assignment destroys the old, so both exist for a moment, each with its own folder.
    store->waitUntilIdle();
    store = std::make_unique<AgentPageStore>(dir / "Files", nullptr);
    const Uuid id = Uuid::random();
    AgentPageRecord record;
    record.pageId = id;
    // Without a database this write must still end without an error, although the record can't be
    // read back afterwards.
    run(store->upsert(record));
    run(store->saveHTML("<p>kept</p>", id));
    EXPECT_FALSE(recordOf(id));
    EXPECT_EQ(*awaitTask(scheduler, store->loadHTML(id)).value, std::optional<std::string>("<p>kept</p>"));
}

}  // namespace
}  // namespace ombrel::test
