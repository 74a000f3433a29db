// Publishing the shared topics' local documents before a share (the publishing
// service is a real HTTP server on 127.0.0.1; the summaries' records a real SQLite file).

#include "Models/MindmapGraphFixture.h"
#include "Platform/HttpClient.h"
#include "Services/TopicSummary/TopicSummaryStore.h"
#include "Sharing/PublishUploader.h"
#include "Support/AwaitTask.h"
#include "Support/LocalHttpServer.h"
#include "Support/PublishingServiceStandIn.h"
#include "ViewModels/Sharing/LocalPagePublisher.h"

#include <nlohmann/json.hpp>

#include <atomic>

namespace ombrel::test {
namespace {

using sharing::PublishError;
using sharing::PublishUploader;

// Checks the step before a share that gives local documents public addresses. localDocuments
// gathers them from the chosen topics, publish uploads the summaries that have no public copy yet
// and returns a map from document to address, and resolver turns that map into the function the
// share's builder asks for each link. The summaries' records carry the state from one publish to
// the next, so a summary has to be stored before publishing. The last test goes one layer down and
// checks PublishUploader's answers to bad replies.
class LocalPagePublisherTest : public GraphTest {
protected:
    // ids follows the order of the names: ids[0] is A and ids[3] is D. The topics are saved to the
    // database before the summary store is opened on it.
    void SetUp() override {
        GraphTest::SetUp();
        defaults.set(PublishUploader::kServiceAddressKey, service.server.url("/api"));
        auto& graph = makeGraph();
        for (const char* name : {"A", "B", "C", "D"}) ids.push_back(addBranch(graph, name, {node("https://x.example/")}));
        graph.save();
        runSave(graph);
        store = std::make_unique<TopicSummaryStore>(dir / "TopicSummaries", &db);
    }
    // storeSummary does not wait for its upsert, so the store may still have work queued. It has
    // to finish and go before the base class takes the database down.
    void TearDown() override {
        if (store) store->waitUntilIdle();
        store.reset();
        GraphTest::TearDown();
    }

    // Stores both halves of a summary, the HTML file and the record. Without an address the record
    // counts as never published; with one, the publisher takes that address as it is.
    void storeSummary(const Uuid& branchId, std::optional<Url> publishedURL = std::nullopt) {
        awaitTask(scheduler, finishing(store->saveHTML("<h1>Summary</h1>", branchId)));
        TopicSummaryRecord record;
        record.branchId = branchId;
        record.pageId = Uuid::random();
        record.generatedAt = Date::fromUnixSeconds(1'700'000'000);
        record.publishedURL = std::move(publishedURL);
        store->upsert(record);
    }

    // The publisher points to this fixture's store, client and defaults, and its callback captures
    // the fixture, so it must not outlive the test.
    LocalPagePublisher makePublisher() {
        LocalPagePublisher::Environment environment;
        environment.summaries = store.get();
        environment.http = &http;
        environment.defaults = &defaults;
        // Notes the topic of each summary as it is published; one that already had a public copy
        // must not show up here.
        environment.summaryPublished = [this](const Uuid& id) { reloaded.push_back(id); };
        environment.pollIntervalSeconds = 0;
        return LocalPagePublisher(std::move(environment));
    }

    // Gives a task without a result a value to wait for, while an exception still passes through
    // to the outcome.
    static platform::Task<bool> finishing(platform::Task<void> task) {
        co_await task;
        co_return true;
    }

    PublishingService service;
    platform::HttpClient http;
    std::unique_ptr<TopicSummaryStore> store;
    std::vector<Uuid> ids;
    std::vector<Uuid> reloaded;
};

TEST_F(LocalPagePublisherTest, UnpublishedSummariesArePublishedOnceAndEveryPublicCopyIsLinked) {
    const Url earlier = *Url::parse("https://pub.example/p/old");
    storeSummary(ids[0]);           // A: never published
    storeSummary(ids[1], earlier);  // B: published before
    storeSummary(ids[3]);           // D: its first publication fails, the next goes on
    // One refusal, and it hits D because D is listed first below. That shows that a failure does
    // not stop the documents after it.
    service.refuseBegins = 1;

    // A topic listing A's summary twice, B's, C's (no summary stored), an agent page and
    // a web page; D's summary comes second, in its own topic.
    Branch shared("Shared", 1, 0, 0);
    SiteNode docs;
    for (const auto& id : {ids[3], ids[0], ids[0], ids[1], ids[2]})
        docs.pages.push_back(Page(TopicSummaryStore::documentURL(id), "Summary"));
    // Neither of these two ends up with a public copy: the agent page is gathered as a local
    // document but not published, and the web page is not gathered at all.
    docs.pages.push_back(Page(OmbrelDocURL::agentPageURL(Uuid::random()), "Agent page"));
    docs.pages.push_back(Page(*Url::parse("https://web.example/"), "Web"));
    shared.siteNodes.push_back(docs);
    Branch closed("Closed", 1, 0, 0);
    closed.deletedAt = Date::now();
    closed.siteNodes.push_back(SiteNode(std::vector<Page>{Page(TopicSummaryStore::documentURL(ids[2]), "S")}));

    // The closed topic is chosen too and comes first, yet adds nothing: had its page counted, C
    // would be first and not D. The random id matches no topic and is passed over.
    const auto documents = LocalPagePublisher::localDocuments({closed, shared}, {closed.id, shared.id, Uuid::random()});
    ASSERT_EQ(documents.size(), 5u);  // D, A, B, C, the agent page: each once
    EXPECT_EQ(documents[0].id, ids[3]);

    auto publisher = makePublisher();
    const auto published = awaitTask(scheduler, publisher.publish(documents)).value.value();
    // D's begin was refused (logged, left out); A got the second slot; B kept its copy.
    EXPECT_EQ(service.begins, 2);
    ASSERT_EQ(published.size(), 2u);
    // The service numbers its addresses by begin, so D's refused attempt used up the first and A's
    // address ends in /p/2. The map's key is the document's kind with the topic's id in brackets.
    EXPECT_EQ(published.at("topicSummary(" + ids[0].toString() + ")").absoluteString(), service.server.url("/p/2"));
    EXPECT_EQ(published.at("topicSummary(" + ids[1].toString() + ")"), earlier);
    EXPECT_EQ(reloaded, std::vector<Uuid>{ids[0]});
    // The new address must also be in the record, as that is what keeps A from being uploaded
    // again by the next share.
    const auto record = awaitTask(scheduler, store->record(ids[0])).value.value();
    ASSERT_TRUE(record && record->publishedURL);
    EXPECT_EQ(record->publishedURL->absoluteString(), service.server.url("/p/2"));
    EXPECT_TRUE(record->publishedAt);

    // The share's builder links the public copies and leaves the rest out.
    const auto resolve = LocalPagePublisher::resolver(published, {});
    EXPECT_EQ(resolve(TopicSummaryStore::documentURL(ids[1])), earlier);
    EXPECT_EQ(resolve(TopicSummaryStore::documentURL(ids[2])), std::nullopt);
    EXPECT_EQ(resolve(OmbrelDocURL::agentPageURL(Uuid::random())), std::nullopt);
    EXPECT_EQ(resolve(*Url::parse("https://web.example/")), Url::parse("https://web.example/"));

    // A second share publishes nothing again.
    const auto again = awaitTask(scheduler, publisher.publish(documents)).value.value();
    // A and B come from their records, and D succeeds now that the one refusal is used up, which
    // makes three.
    EXPECT_EQ(again.size(), 3u);
    EXPECT_EQ(service.begins, 3);  // only D is tried again
}

// Without a service address publish still succeeds. It returns an empty map and logs the reason,
// so a share can go on without its local pages.
TEST_F(LocalPagePublisherTest, WithoutAPublishingServiceNothingIsSentAndLocalPagesStayOut) {
    defaults.remove(PublishUploader::kServiceAddressKey);
    storeSummary(ids[0]);
    auto publisher = makePublisher();
    const auto published =
        awaitTask(scheduler, publisher.publish({OmbrelDocURL{OmbrelDocURL::Kind::topicSummary, ids[0]}})).value.value();
    EXPECT_TRUE(published.empty());
    EXPECT_EQ(service.begins, 0);
    EXPECT_TRUE(log.contains("no publishing service is set"));
}

TEST_F(LocalPagePublisherTest, ThePublishingClientRefusesWhatTheServiceGetsWrong) {
    struct Case {
        int beginStatus;
        std::string beginBody;
        int headStatus;
        PublishError::Kind kind;
        std::string text;
    };
    // The cases follow the order of a publication. A begin must answer 200 exactly, so even 201 is
    // refused; the reply must be an object whose publicUrl is a string; and the public address
    // must answer at last, which a steady 404 prevents.
    const Case cases[] = {
        {201, "", 200, PublishError::Kind::beginFailed, "Publish API rejected request (HTTP 201)."},
        {200, R"({"id":"a","uploadUrl":"http://127.0.0.1:9/u","publicUrl":7})", 200,
         PublishError::Kind::malformedResponse, "Unexpected response from publish API."},
        {200, R"([1,2])", 200, PublishError::Kind::malformedResponse, "Unexpected response from publish API."},
        {200, "", 404, PublishError::Kind::publicURLNotReady, "Published page didn't become reachable in time."},
    };
    for (const auto& c : cases) {
        // All three settings are written for each case, so none is left over from the case before.
        service.beginStatus = c.beginStatus;
        service.beginBody = c.beginBody;
        service.headStatus = c.headStatus;
        PublishUploader uploader(http, *Url::parse(service.server.url("/api")), 0.0, 0.0);
        const auto outcome = awaitTask(scheduler, uploader.publish("<p>\xc3\xa9</p>"));
        ASSERT_TRUE(outcome.threw<PublishError>()) << c.text;
        EXPECT_EQ(outcome.errorText(), c.text);
    }
    // The payload size counts bytes.
    const auto requests = service.server.requests();
    // The first POST is the first case's begin, and every case sends the same text, so any of them
    // would show this size.
    const auto begin =
        std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.method == "POST"; });
    ASSERT_NE(begin, requests.end());
    // The tags take 3 and 4 bytes and the é takes 2 in UTF-8, which makes 9; counting characters
    // would give 8.
    EXPECT_EQ(nlohmann::json::parse(begin->body).at("payloadSize"), 9);

    PublishUploader uploader(http, *Url::parse(service.server.url("/api")));
    EXPECT_FALSE(awaitTask(scheduler, finishing(uploader.unpublish("p1"))).error);
    // A failed take-down uses the same error text as a failed upload, with the service's status in
    // it.
    EXPECT_EQ(awaitTask(scheduler, finishing(uploader.unpublish("gone"))).errorText(),
              "Upload to publish storage failed (HTTP 404).");
    // An id with a path in it ends in a PublishError; just the type is checked here.
    EXPECT_TRUE(awaitTask(scheduler, finishing(uploader.unpublish("../x"))).threw<PublishError>());
}

}  // namespace
}  // namespace ombrel::test
