// The pages agents write, over the real parts of a browser view model below them (the
// graph and SQLite file, the pins, the opening of pages), the pages' real store in a
// temporary folder, fake web views, and a stand-in of the publishing service on 127.0.0.1.

#include "MCP/MCPErrors.h"
#include "Platform/HttpClient.h"
#include "Models/OmbrelDocURL.h"
#include "Services/TopicSummary/TopicSummaryStore.h"
#include "Sharing/AgentPageStore.h"
#include "Sharing/PublishUploader.h"
#include "Support/AwaitTask.h"
#include "Support/LogCapture.h"
#include "Support/PublishingServiceStandIn.h"
#include "ViewModels/BrowserViewModelFixture.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Sharing/AgentPages.h"

#include <nlohmann/json.hpp>

#include <atomic>

namespace ombrel::test {
namespace {

// Checks how AgentPages files, rewrites, serves, publishes and takes down pages. The tests write a
// page through publishPage, then look for the result in the graph, in the store's record and HTML,
// and in what serve hands to a view. For the toolbar, a posted message sets pendingAction, and
// confirmPendingAction then starts the work, with inFlight holding the page's id until it ends.
// The stepping clock, the fetched and heroes lists and the service's counters are the state the
// checks share. The store has to exist before the pages that point to it, and has to go after
// them.
class AgentPagesTest : public BrowserViewModelTest {
protected:
    // The clock and the service's address are set before launch, so whatever the view model reads
    // at its start already finds them. The pages come last, since they take raw pointers to the
    // store, the client and the defaults.
    void SetUp() override {
        BrowserViewModelTest::SetUp();
        // A clock that ticks a second a reading: a rewrite comes after the publication.
        Date::setNowProviderForTesting([this] { return Date::fromUnixSeconds(clockSeconds += 1.0); });
        defaults.set(sharing::PublishUploader::kServiceAddressKey, service.server.url("/api"));
        auto& vm = launch();
        store = std::make_unique<AgentPageStore>(dir / "AgentPages", database.get());
        AgentPages::Environment environment;
        environment.store = store.get();
        environment.http = &http;
        environment.defaults = &defaults;
        // With no pause between polls, a publication in a test does not wait out real seconds.
        environment.pollIntervalSeconds = 0;
        // What a fetch of a named page's own address finds (the real fetch takes public
        // addresses only): "/lead-N" pages have a picture, "/gone" ones are gone.
        environment.fetchPage = [this](Url url) -> platform::Task<URLMetadataService::ImportFetchOutcome> {
            // Every address asked for is noted before its outcome is chosen, so fetches that find
            // no picture count towards the limit as well.
            fetched.push_back(url.absoluteString());
            URLMetadataService::ImportFetchOutcome outcome;
            const auto path = url.path();
            if (path.starts_with("/lead-") || path == "/script") {
                outcome.outcome = URLMetadataService::ImportOutcome::ok;
                outcome.metadata = URLMetadataService::Metadata{std::nullopt, std::nullopt, url,
                                                                path == "/script"
                                                                    ? Url::parse("javascript:alert(1)")
                                                                    : Url::parse("https://img.example" + path + ".png")};
            } else if (path == "/gone") {
                outcome.outcome = URLMetadataService::ImportOutcome::gone;
            }
            // An address that matches no branch, such as "/none", comes back as a default outcome
            // without metadata.
            co_return outcome;
        };
        pages = std::make_unique<AgentPages>(
            AgentPages::Parts{vm.mindmap(), *registry, vm.activation(), vm.pins()}, environment);
        // Connected before any page is written, so that no announcement is missed.
        pages->heroFetched.connect([this](const Url& image, const Uuid& pageId, const Uuid& branchId,
                                          const Uuid& siteNodeId) {
            heroes.push_back({image.absoluteString(), pageId, branchId, siteNodeId});
        });
        web = addSiteNode("Research", {"https://a.example/"});
        topic = topicOf(web.id);
    }
    // The pages go first because they hold a raw pointer to the store. The store then finishes its
    // queued work while the database below it is still open. The clock is put back last, since its
    // provider captures this fixture. The check for null covers a SetUp that stopped before the
    // store was made.
    void TearDown() override {
        pages.reset();
        if (store) store->waitUntilIdle();
        store.reset();
        BrowserViewModelTest::TearDown();
        Date::setNowProviderForTesting({});
    }
    // Gives a task without a result a value that awaitTask can hand back. An exception of the
    // inner task passes through the co_await, so the outcome still carries the error. The task is
    // taken by value, which keeps it alive in this coroutine's frame until it ends.
    static platform::Task<bool> finishing(platform::Task<void> task) {
        co_await task;
        co_return true;
    }
    // Writes a new page into the fixture's topic, as no page id is passed. A failure is reported
    // with EXPECT, because ASSERT cannot be used in a function that returns a value; the caller
    // then gets an empty PublishedPage.
    MCPGraphMutator::PublishedPage write(std::string html, std::optional<std::string> title = std::nullopt,
                                         AgentPageOrigin origin = AgentPageOrigin::internalChat) {
        auto outcome = awaitTask(scheduler, pages->publishPage(topic, std::move(title), std::move(html), std::nullopt,
                                                               origin, std::nullopt));
        EXPECT_FALSE(outcome.error) << outcome.errorText();
        return outcome.value.value_or(MCPGraphMutator::PublishedPage{});
    }
    // The outer value is the task's result; the optional inside it says whether the store has a
    // record for the id.
    std::optional<AgentPageRecord> recordOf(const Uuid& id) { return *awaitTask(scheduler, store->record(id)).value; }
    Uuid topicOf(const Uuid& siteNodeId) { return graph().branches()[branchIndexOf(siteNodeId)].id; }
    /// Opens the node's page the way the map's pages are opened; its web view.
    std::shared_ptr<FakeWebView> show(const SiteNode& node) {
        // Uses the node's first page, so the node must have at least one.
        viewModel->activation().activateExistingNode(node.pages[0].url, node, node.pages[0].id);
        return std::dynamic_pointer_cast<FakeWebView>(registry->getActiveWebView());
    }
    // Runs the main loop until serve has answered. The outer optional says that an answer came,
    // the inner one whether there was HTML, so an answer without a page still ends the wait and
    // gives an empty string. The callback writes to a local by reference, which is why this must
    // not return before the answer.
    std::string served(const Uuid& id) {
        std::optional<std::optional<std::string>> answer;
        pages->serve(id, [&](std::optional<std::string> html) { answer = std::move(html); });
        runMainUntil(scheduler, [&] { return answer.has_value(); });
        return answer->value_or("");
    }
    /// A view showing `url` that posts a toolbar message.
    std::shared_ptr<FakeWebView> viewAt(const Url& url) {
        // The view is made straight from the engine and not by opening a page, so the address it
        // has loaded is what ties it to a document.
        auto view = std::dynamic_pointer_cast<FakeWebView>(engine->makeWebView({}));
        view->finishLoad(url);
        return view;
    }
    static nlohmann::json message(const std::string& action, const Uuid& id) {
        return {{"action", action}, {"pageId", id.toString()}};
    }
    // Relies on confirmPendingAction putting the id into inFlight before it returns; otherwise the
    // wait would end at once and the checks after it would run too early.
    void confirmAndWait(const Uuid& id) {
        pages->confirmPendingAction();
        runMainUntil(scheduler, [&] { return !pages->inFlight.count(id); });
    }

    // Declared ahead of the client and the pages, so it is destroyed after them.
    PublishingService service;
    platform::HttpClient http;
    /// The pictures found for named pages, as the pages announced them.
    struct Hero {
        std::string image;
        Uuid pageId, branchId, siteNodeId;
    };
    std::vector<Hero> heroes;
    std::unique_ptr<AgentPageStore> store;
    std::unique_ptr<AgentPages> pages;
    SiteNode web;
    Uuid topic;
    std::vector<std::string> fetched;
    // Each reading adds a second before it returns, so the first gives 1,700,000,001 and no two
    // are equal. It is atomic because a reading also writes, and readings on different threads
    // must not race.
    std::atomic<double> clockSeconds{1'700'000'000.0};
};

// Follows one page from the write to the screen, then checks what a second page leaves alone and
// which writes are refused.
TEST_F(AgentPagesTest, ANewPageIsFiledPinnedAndShownWithItsHeroesAndTitle) {
    // A page of the map with a lead image, named by a marker; another marker names nothing.
    graph().updatePage(0, 0, 0, [](Page& page) { page.heroImageURL = Url::parse("https://img.example/lead.png"); });
    // The id is the same in this copy and in the graph, so the marker leads to the page that was
    // just given its picture.
    const Uuid known = web.pages[0].id;
    const std::string html = "<html><head><title>Q&amp;A</title></head><body><img src=\"ombrel-hero:" +
                             known.toString() + "\"><img src=\"ombrel-hero:" + Uuid::random().toString() +
                             "\"><p>hi</p></body></html>";
    // A title of blanks counts as none, so the title comes from the HTML, with its entity decoded:
    // "Q&amp;A" becomes "Q&A".
    const auto first = write(html, std::string("   "));
    EXPECT_EQ(first.title, "Q&A");
    EXPECT_EQ(first.heroesResolved, 1);
    EXPECT_EQ(first.heroesStripped, 1);
    EXPECT_EQ(first.localURL, OmbrelDocURL::agentPageURL(first.pageId));
    const auto stored = *awaitTask(scheduler, store->loadHTML(first.pageId)).value;
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->find("<img src=\"https://img.example/lead.png\">"), std::string::npos);
    // The marker that named nothing must be gone too, not only the one replaced by a picture.
    EXPECT_EQ(stored->find("ombrel-hero:"), std::string::npos);
    const auto record = recordOf(first.pageId);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->origin, AgentPageRecord::Origin::internalChat);
    EXPECT_FALSE(record->publishedURL);

    // Filed first in its topic, pinned and shown; a second page moves nothing.
    const auto found = pages->findAgentPage(first.pageId);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->branchId, topic);
    // The topic is looked up again by id, since filing the page changes the graph and an index
    // from before might no longer fit.
    EXPECT_EQ(graph().branches()[*graph().branchIndex(topic)].siteNodes.front().id, found->siteNodeId);
    EXPECT_TRUE(found->page.isPinned());
    ASSERT_TRUE(viewModel->currentSiteNode.get());
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, found->siteNodeId);
    const auto onScreen = std::dynamic_pointer_cast<FakeWebView>(registry->getActiveWebView());
    ASSERT_TRUE(onScreen);
    // One load, of the page's local address: the view gets the page by its URL and is not loaded a
    // second time.
    EXPECT_EQ(onScreen->loadedUrls, std::vector<std::string>{first.localURL.absoluteString()});
    // Neither the argument nor the HTML gives a title here, so the fallback is used.
    const auto second = write("<p>no title</p>");
    EXPECT_EQ(second.title, AgentPages::kUntitled);
    EXPECT_EQ(graph().branches()[*graph().branchIndex(topic)].siteNodes.front().id, found->siteNodeId);

    const auto missing = awaitTask(scheduler, pages->publishPage(Uuid::random(), std::nullopt, "<p>x</p>", std::nullopt,
                                                                 AgentPageOrigin::external, std::nullopt));
    EXPECT_EQ(missing.errorText(), "topic not found");
    // One byte over the limit is enough for a refusal, and it arrives as an MCPDispatchError.
    EXPECT_TRUE(awaitTask(scheduler, pages->publishPage(topic, std::nullopt,
                                                        std::string(AgentPageStore::kMaxHTMLBytes + 1, 'x'),
                                                        std::nullopt, AgentPageOrigin::external, std::nullopt))
                    .threw<MCPDispatchError>());
}

// Pages named by markers that have no picture yet are fetched once for one, at most
// eight a write; what is found goes into the page written and into the named page.
TEST_F(AgentPagesTest, NamedPagesWithoutAPictureGetOneFetchForIt) {
    LogCapture log;
    std::vector<std::string> urls = {"https://s.example/lead-1", "https://s.example/gone", "https://s.example/script",
                                     "https://s.example/none"};
    // Adds lead-2 to lead-9, which with the four above makes twelve addresses. Their order
    // matters: the four mixed cases stand among the first eight, so they use up fetches.
    for (int i = 2; i <= 9; ++i) urls.push_back("https://s.example/lead-" + std::to_string(i));
    const auto sources = addSiteNode("Sources", urls);
    std::string html = "<body>";
    for (const auto& page : sources.pages) html += "<img src=\"ombrel-hero:" + page.id.toString() + "\">";
    html += "<p>no marker here: none fetched</p></body>";
    const auto written = write(html);

    ASSERT_EQ(fetched.size(), AgentPages::kMaxHeroFetches) << "twelve named pages, eight fetched";
    // Of the eight fetched (lead-1, gone, script, none, lead-2 ... lead-5), five found a web picture.
    EXPECT_EQ(written.heroesResolved, 5);
    // Three fetched pages gave no usable picture (gone, script, none) and four were past the limit
    // (lead-6 to lead-9). Together with the five resolved, that accounts for all twelve markers.
    EXPECT_EQ(written.heroesStripped, 7);
    ASSERT_EQ(heroes.size(), 5u);
    // The announcement carries the ids of the page named by the marker, not those of the page
    // being written, so the picture can be put on the right one.
    for (const auto& hero : heroes) {
        EXPECT_EQ(hero.branchId, topicOf(sources.id));
        EXPECT_EQ(hero.siteNodeId, sources.id);
        EXPECT_NE(hero.image.find("https://img.example/lead-"), std::string::npos) << hero.image;
    }
    EXPECT_EQ(heroes.front().pageId, sources.pages[0].id);
    const auto stored = *awaitTask(scheduler, store->loadHTML(written.pageId)).value;
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->find("<img src=\"https://img.example/lead-1.png\">"), std::string::npos) << *stored;
    // The script address was reported as a successful find, yet must not reach the stored HTML.
    EXPECT_EQ(stored->find("javascript:"), std::string::npos);

    // A marker-free page fetches nothing.
    fetched.clear();
    write("<p>plain</p>");
    EXPECT_TRUE(fetched.empty());
}

// Marks a page as published by hand, rewrites it while it is on show, and checks that it keeps its
// id, origin and public address while its text, title and view follow the new version.
TEST_F(AgentPagesTest, ARewriteKeepsThePlaceAndMarksAPublishedPageAsChanged) {
    const auto page = write("<title>One</title><p>1</p>");
    auto record = *recordOf(page.pageId);
    record.publishedURL = Url::parse(service.server.url("/p/1"));
    // The publication gets the time of the last write, so at this point nothing is unpublished.
    // The clock's next reading is later, and the rewrite therefore counts as a change.
    record.publishedAt = record.updatedAt;
    awaitTask(scheduler, finishing(store->upsert(record)));
    // Opened before the rewrite, so that the reload counted below can only come from it.
    const auto view = show(*viewModel->findSiteNodeById(pages->findAgentPage(page.pageId)->siteNodeId));

    // The topic id is random on purpose: with a page id given, the page is found by that id and
    // the topic does not have to exist.
    auto rewrite = awaitTask(scheduler, pages->publishPage(Uuid::random(), std::string("Two"), "<p>2</p>", page.pageId,
                                                           AgentPageOrigin::external, std::nullopt));
    ASSERT_FALSE(rewrite.error) << rewrite.errorText();
    // The stored HTML is exactly what was written. The toolbar with its buttons is added when the
    // page is served.
    EXPECT_EQ(*awaitTask(scheduler, store->loadHTML(page.pageId)).value, std::optional<std::string>("<p>2</p>"));
    const auto after = *recordOf(page.pageId);
    EXPECT_EQ(after.origin, AgentPageRecord::Origin::internalChat);  // the first writer stays
    EXPECT_TRUE(after.hasUnpublishedChanges());
    EXPECT_EQ(pages->findAgentPage(page.pageId)->page.title, "Two");
    EXPECT_EQ(view->reloadCount, 1);
    EXPECT_NE(served(page.pageId).find(">Republish</button>"), std::string::npos);

    // An unknown page id is an error even though the topic exists; no new page is made in its
    // place.
    const auto unknown = awaitTask(scheduler, pages->publishPage(topic, std::nullopt, "<p>x</p>", Uuid::random(),
                                                                 AgentPageOrigin::external, std::nullopt));
    EXPECT_EQ(unknown.errorText(), "no agent page with that pageId — omit pageId to create a new page");
}

// Goes through the whole toolbar exchange: messages that are ignored, a request that is cancelled,
// one that is confirmed and published, and the take-down.
TEST_F(AgentPagesTest, OnlyThePagesOwnToolbarAsksAndNothingIsPublishedWithoutTheUsersYes) {
    const auto page = write("<body><p>mine</p></body>", std::string("Mine"));
    const auto other = write("<p>other</p>");
    const Url url = OmbrelDocURL::agentPageURL(page.pageId);
    // Another agent page, a topic summary and a web page each post a well-formed message naming
    // this page. Since the body is correct, the view's address alone must rule them out.
    for (const auto& shown : {OmbrelDocURL::agentPageURL(other.pageId), TopicSummaryStore::documentURL(topic),
                              *Url::parse("https://a.example/")}) {
        pages->handleAgentPageAction(message("publish", page.pageId), *viewAt(shown));
        EXPECT_FALSE(pages->pendingAction.get()) << shown.absoluteString();
    }
    const auto own = viewAt(url);
    // Here the view is the right one and the body is wrong: no object at all, an id that is a
    // number, and an id that does not parse. Each must be ignored without an exception.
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
    // Cancelling clears the request, so the confirmation after it finds nothing to start and the
    // service still counts no begins.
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
    // The address the service gave is kept in the record, and the served toolbar changes its
    // buttons by it.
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
    // With the address forgotten, the toolbar offers a first publication again, not "Republish".
    EXPECT_NE(served(page.pageId).find(">Publish</button>"), std::string::npos);
    EXPECT_FALSE(pages->error.get());
}

// Covers both ways an error comes back: through the error property after a confirmed action, and
// through the task when unpublishPage is called directly.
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
    // The record claims a publication that was never made at the service, so the take-down has
    // something to ask for and is refused there.
    record.publishedURL = Url::parse(service.server.url("/p/gone"));
    record.publishedAt = Date::now();
    awaitTask(scheduler, finishing(store->upsert(record)));
    const auto failed = awaitTask(scheduler, finishing(pages->unpublishPage(page.pageId)));
    EXPECT_TRUE(failed.threw<sharing::PublishError>());
    EXPECT_EQ(recordOf(page.pageId)->publishedURL, record.publishedURL);

    // Three refusals with their own texts: a page that was never published, an id that belongs to
    // no page, and an ordinary web page of the map.
    const auto never = write("<p>never</p>");
    EXPECT_EQ(awaitTask(scheduler, finishing(pages->unpublishPage(never.pageId))).errorText(), "page is not published");
    EXPECT_EQ(awaitTask(scheduler, finishing(pages->unpublishPage(Uuid::random()))).errorText(), "page not found");
    EXPECT_EQ(awaitTask(scheduler, finishing(pages->unpublishPage(web.pages[0].id))).errorText(),
              "not a published page");
}

}  // namespace
}  // namespace ombrel::test
