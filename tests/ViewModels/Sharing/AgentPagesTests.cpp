// The pages agents write, against a fake host: a real graph and SQLite file, the pages'
// real store in a temporary folder, fake web views, and a stand-in of the publishing
// service on 127.0.0.1.

#include "MCP/MCPErrors.h"
#include "Platform/HttpClient.h"
#include "Services/TopicSummary/TopicSummaryStore.h"
#include "Sharing/AgentPageStore.h"
#include "Sharing/OmbrelDocURL.h"
#include "Sharing/PublishUploader.h"
#include "Support/AwaitTask.h"
#include "Support/PublishingServiceStandIn.h"
#include "ViewModels/BrowserPartFixture.h"
#include "ViewModels/Sharing/AgentPages.h"

#include <nlohmann/json.hpp>

namespace ombrel::test {
namespace {

class FakeAgentPagesHost : public AgentPagesHost {
public:
    explicit FakeAgentPagesHost(BrowserPartTest& test) : test_(test) {}
    MindmapGraph* mindmap() const override { return test_.graph; }
    WebViewRegistry& webViewRegistry() const override { return *test_.registry; }
    void showPage(const Url& url, const SiteNode& node, const Uuid& pageId) override {
        test_.shownPages.push_back({url.absoluteString(), node.id, pageId});
    }
    void pinPage(const Uuid&, const Uuid& pageId) override { pinned.push_back(pageId); }
    std::vector<Uuid> pinned;

private:
    BrowserPartTest& test_;
};

class AgentPagesTest : public BrowserPartTest {
protected:
    void SetUp() override {
        BrowserPartTest::SetUp();
        defaults.set(sharing::PublishUploader::kServiceAddressKey, service.server.url("/api"));
        start();
        store = std::make_unique<AgentPageStore>(dir / "AgentPages", &db);
        AgentPages::Environment environment;
        environment.store = store.get();
        environment.http = &http;
        environment.defaults = &defaults;
        environment.pollIntervalSeconds = 0;
        pages = std::make_unique<AgentPages>(host, environment);
        web = addSiteNode("Research", {"https://a.example/"});
        topic = topicOf(web.id);
    }
    void TearDown() override {
        pages.reset();
        if (store) store->waitUntilIdle();
        store.reset();
        BrowserPartTest::TearDown();
    }
    static platform::Task<bool> finishing(platform::Task<void> task) {
        co_await task;
        co_return true;
    }
    MCPGraphMutator::PublishedPage write(std::string html, std::optional<std::string> title = std::nullopt,
                                         AgentPageOrigin origin = AgentPageOrigin::internalChat) {
        auto outcome = awaitTask(scheduler, pages->publishPage(topic, std::move(title), std::move(html), std::nullopt,
                                                               origin, std::nullopt));
        EXPECT_FALSE(outcome.error) << outcome.errorText();
        return outcome.value.value_or(MCPGraphMutator::PublishedPage{});
    }
    std::optional<AgentPageRecord> recordOf(const Uuid& id) { return *awaitTask(scheduler, store->record(id)).value; }
    std::string served(const Uuid& id) {
        std::optional<std::optional<std::string>> answer;
        pages->serve(id, [&](std::optional<std::string> html) { answer = std::move(html); });
        runMainUntil(scheduler, [&] { return answer.has_value(); });
        return answer->value_or("");
    }
    /// A view showing `url` that posts a toolbar message.
    std::shared_ptr<FakeWebView> viewAt(const Url& url) {
        auto view = std::dynamic_pointer_cast<FakeWebView>(engine->makeWebView({}));
        view->finishLoad(url);
        return view;
    }
    static nlohmann::json message(const std::string& action, const Uuid& id) {
        return {{"action", action}, {"pageId", id.toString()}};
    }
    void confirmAndWait(const Uuid& id) {
        pages->confirmPendingAction();
        runMainUntil(scheduler, [&] { return !pages->inFlight.count(id); });
    }

    PublishingService service;
    platform::HttpClient http;
    FakeAgentPagesHost host{*this};
    std::unique_ptr<AgentPageStore> store;
    std::unique_ptr<AgentPages> pages;
    SiteNode web;
    Uuid topic;
};

TEST_F(AgentPagesTest, ANewPageIsFiledPinnedAndShownWithItsHeroesAndTitle) {
    // A page of the map with a lead image, named by a marker; another marker names nothing.
    graph->updatePage(0, 0, 0, [](Page& page) { page.heroImageURL = Url::parse("https://img.example/lead.png"); });
    const Uuid known = web.pages[0].id;
    const std::string html = "<html><head><title>Q&amp;A</title></head><body><img src=\"ombrel-hero:" +
                             known.toString() + "\"><img src=\"ombrel-hero:" + Uuid::random().toString() +
                             "\"><p>hi</p></body></html>";
    const auto first = write(html, std::string("   "));
    EXPECT_EQ(first.title, "Q&A");
    EXPECT_EQ(first.heroesResolved, 1);
    EXPECT_EQ(first.heroesStripped, 1);
    EXPECT_EQ(first.localURL, OmbrelDocURL::agentPageURL(first.pageId));
    const auto stored = *awaitTask(scheduler, store->loadHTML(first.pageId)).value;
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->find("<img src=\"https://img.example/lead.png\">"), std::string::npos);
    EXPECT_EQ(stored->find("ombrel-hero:"), std::string::npos);
    const auto record = recordOf(first.pageId);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->origin, AgentPageRecord::Origin::internalChat);
    EXPECT_FALSE(record->publishedURL);

    // Filed first in its topic, pinned and shown; a second page moves nothing.
    const auto found = pages->findAgentPage(first.pageId);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->branchId, topic);
    EXPECT_EQ(graph->branches()[*graph->branchIndex(topic)].siteNodes.front().id, found->siteNodeId);
    EXPECT_EQ(host.pinned, std::vector<Uuid>{first.pageId});
    ASSERT_EQ(shownPages.size(), 1u);
    EXPECT_EQ(shownPages[0].url, first.localURL.absoluteString());
    const auto second = write("<p>no title</p>");
    EXPECT_EQ(second.title, AgentPages::kUntitled);
    EXPECT_EQ(graph->branches()[*graph->branchIndex(topic)].siteNodes.front().id, found->siteNodeId);

    const auto missing = awaitTask(scheduler, pages->publishPage(Uuid::random(), std::nullopt, "<p>x</p>", std::nullopt,
                                                                 AgentPageOrigin::external, std::nullopt));
    EXPECT_EQ(missing.errorText(), "topic not found");
    EXPECT_TRUE(awaitTask(scheduler, pages->publishPage(topic, std::nullopt,
                                                        std::string(AgentPageStore::kMaxHTMLBytes + 1, 'x'),
                                                        std::nullopt, AgentPageOrigin::external, std::nullopt))
                    .threw<MCPDispatchError>());
}

TEST_F(AgentPagesTest, ARewriteKeepsThePlaceAndMarksAPublishedPageAsChanged) {
    const auto page = write("<title>One</title><p>1</p>");
    auto record = *recordOf(page.pageId);
    record.publishedURL = Url::parse(service.server.url("/p/1"));
    record.publishedAt = record.updatedAt;
    awaitTask(scheduler, finishing(store->upsert(record)));
    const auto view = show(*findSiteNodeById(pages->findAgentPage(page.pageId)->siteNodeId));

    auto rewrite = awaitTask(scheduler, pages->publishPage(Uuid::random(), std::string("Two"), "<p>2</p>", page.pageId,
                                                           AgentPageOrigin::external, std::nullopt));
    ASSERT_FALSE(rewrite.error) << rewrite.errorText();
    EXPECT_EQ(*awaitTask(scheduler, store->loadHTML(page.pageId)).value, std::optional<std::string>("<p>2</p>"));
    const auto after = *recordOf(page.pageId);
    EXPECT_EQ(after.origin, AgentPageRecord::Origin::internalChat);  // the first writer stays
    EXPECT_TRUE(after.hasUnpublishedChanges());
    EXPECT_EQ(pages->findAgentPage(page.pageId)->page.title, "Two");
    EXPECT_EQ(view->reloadCount, 1);
    EXPECT_NE(served(page.pageId).find(">Republish</button>"), std::string::npos);

    const auto unknown = awaitTask(scheduler, pages->publishPage(topic, std::nullopt, "<p>x</p>", Uuid::random(),
                                                                 AgentPageOrigin::external, std::nullopt));
    EXPECT_EQ(unknown.errorText(), "no agent page with that pageId — omit pageId to create a new page");
}

TEST_F(AgentPagesTest, OnlyThePagesOwnToolbarAsksAndNothingIsPublishedWithoutTheUsersYes) {
    const auto page = write("<body><p>mine</p></body>", std::string("Mine"));
    const auto other = write("<p>other</p>");
    const Url url = OmbrelDocURL::agentPageURL(page.pageId);
    for (const auto& shown : {OmbrelDocURL::agentPageURL(other.pageId), TopicSummaryStore::documentURL(topic),
                              *Url::parse("https://a.example/")}) {
        pages->handleAgentPageAction(message("publish", page.pageId), *viewAt(shown));
        EXPECT_FALSE(pages->pendingAction.get()) << shown.absoluteString();
    }
    const auto own = viewAt(url);
    for (const auto& body : {nlohmann::json("publish"), nlohmann::json{{"action", "publish"}, {"pageId", 3}},
                             nlohmann::json{{"action", "publish"}, {"pageId", "not-an-id"}}}) {
        pages->handleAgentPageAction(body, *own);
        EXPECT_FALSE(pages->pendingAction.get()) << body.dump();
    }

    // The page's own button (or its script: they post the same) only asks.
    pages->handleAgentPageAction(message("publish", page.pageId), *own);
    ASSERT_TRUE(pages->pendingAction.get());
    EXPECT_EQ(pages->pendingAction.get()->title, "Mine");
    EXPECT_EQ(service.begins, 0);
    pages->cancelPendingAction();
    pages->confirmPendingAction();  // nothing waits any more
    EXPECT_FALSE(pages->inFlight.count(page.pageId));
    EXPECT_EQ(service.begins, 0);

    pages->handleAgentPageAction(message("publish", page.pageId), *own);
    confirmAndWait(page.pageId);
    EXPECT_EQ(service.begins, 1);
    ASSERT_EQ(service.uploads.size(), 1u);
    const std::string uploaded = *service.uploads.begin();
    EXPECT_NE(uploaded.find("<p>mine</p>"), std::string::npos);
    EXPECT_NE(uploaded.find("ogp-toolbar"), std::string::npos);
    EXPECT_EQ(uploaded.find("agentPageAction"), std::string::npos);  // the public copy has no buttons
    EXPECT_EQ(recordOf(page.pageId)->publishedURL, Url::parse(service.server.url("/p/1")));
    const auto shownNow = served(page.pageId);
    EXPECT_NE(shownNow.find("View public link"), std::string::npos);
    EXPECT_NE(shownNow.find(">Unpublish</button>"), std::string::npos);

    // Taking it down asks too, then deletes the publication and forgets its address.
    pages->handleAgentPageAction(message("unpublish", page.pageId), *own);
    ASSERT_TRUE(pages->pendingAction.get());
    EXPECT_EQ(pages->pendingAction.get()->kind, AgentPages::PendingAction::Kind::unpublish);
    EXPECT_EQ(service.takeDowns, 0);
    confirmAndWait(page.pageId);
    EXPECT_EQ(service.takeDowns, 1);
    EXPECT_FALSE(recordOf(page.pageId)->publishedURL);
    EXPECT_NE(served(page.pageId).find(">Publish</button>"), std::string::npos);
    EXPECT_FALSE(pages->error.get());
}

TEST_F(AgentPagesTest, AFailedPublicationOrTakeDownKeepsThePageAsItWasAndSaysWhy) {
    const auto page = write("<p>x</p>");
    const auto own = viewAt(OmbrelDocURL::agentPageURL(page.pageId));
    service.refuseBegins = 1;
    pages->handleAgentPageAction(message("publish", page.pageId), *own);
    confirmAndWait(page.pageId);
    EXPECT_EQ(pages->error.get(), std::optional<std::string>("Publish API rejected request (HTTP 500)."));
    EXPECT_FALSE(recordOf(page.pageId)->publishedURL);

    // A publication the service does not know cannot be taken down: its address stays.
    auto record = *recordOf(page.pageId);
    record.publishedURL = Url::parse(service.server.url("/p/gone"));
    record.publishedAt = Date::now();
    awaitTask(scheduler, finishing(store->upsert(record)));
    const auto failed = awaitTask(scheduler, finishing(pages->unpublishPage(page.pageId)));
    EXPECT_TRUE(failed.threw<sharing::PublishError>());
    EXPECT_EQ(recordOf(page.pageId)->publishedURL, record.publishedURL);

    const auto never = write("<p>never</p>");
    EXPECT_EQ(awaitTask(scheduler, finishing(pages->unpublishPage(never.pageId))).errorText(), "page is not published");
    EXPECT_EQ(awaitTask(scheduler, finishing(pages->unpublishPage(Uuid::random()))).errorText(), "page not found");
    EXPECT_EQ(awaitTask(scheduler, finishing(pages->unpublishPage(web.pages[0].id))).errorText(),
              "not a published page");
}

}  // namespace
}  // namespace ombrel::test
