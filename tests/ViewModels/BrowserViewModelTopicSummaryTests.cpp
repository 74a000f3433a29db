// Topic summaries through the view model, on the manual clock with a fake web view
// engine and a scripted AI backend: the pages are read (live views first, hidden loads
// otherwise), the digest lands in the topic's pinned summary page and is served with
// its toolbar; the documents' buttons are checked against the view that sends them.

#include "BrowserViewModelFixture.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"
#include "Support/ScriptedAIBackend.h"
#include "Support/FakeShareService.h"
#include "Support/PublishingServiceStandIn.h"
#include "Sharing/PublishUploader.h"
#include "Sharing/ShareBundleReader.h"
#include "ViewModels/Sharing/ShareCoordinator.h"

#include "Database/TopicSummaryRepository.h"
#include "Platform/DataFolders.h"
#include "Services/TopicSummary/OmbrelDocSchemeHandler.h"
#include "Services/TopicSummary/TopicSummaryRenderer.h"
#include "Services/TopicSummary/TopicSummaryStore.h"
#include "Services/Webviews/WebViewFactory.h"

#include <nlohmann/json.hpp>

using namespace ombrel;
using test::BrowserViewModelTest;
using test::FakeWebView;

namespace {

// Launches the view model with a scripted backend and fake pages, then lets tests drive a summary
// run by hand. Nothing moves on its own: a run goes forward only while runUntil() or a loop like
// it drains the store, the scheduler and the clock. Tests that need other page texts or replies
// change engine->onMake or the backend after launchWithBackend(), which would otherwise overwrite
// onMake.
class BrowserViewModelTopicSummary : public BrowserViewModelTest {
protected:
    TopicSummaries& summaries() { return viewModel->topicUpkeep().summaries(); }
    BrowserViewModel& launchWithBackend() {
        auto& vm = launch();
        // The backend has to be in place before a summary is asked for, since without one the
        // request turns into an offer of the AI setup.
        vm.aiBackendSelector().setCurrent(backend);
        // Every hidden load reads a page of text.
        engine->onMake = [](FakeWebView& view) { view.scriptResult = std::string(20000, 'w'); };
        return vm;
    }

    Uuid topicOf(const SiteNode& node) { return graph().branches()[branchIndexOf(node.id)].id; }
    // The index is dereferenced unchecked, so the id must belong to a topic in the graph.
    const Branch& topic(const Uuid& id) { return graph().branches()[*graph().branchIndex(id)]; }

    /// Runs the store, the posted work and the clock until `done` holds; hidden loads
    /// of web pages finish as soon as they are asked for.
    bool runUntil(const std::function<bool()>& done) {
        // The store is drained before the scheduler so that answers it posts are run in the same
        // step. The condition is tested before the clock moves, so a state that already holds
        // costs no time. 400 steps of 0.25 s give up after 100 s of manual time.
        for (int step = 0; step < 400; ++step) {
            summaries().topicSummaryStore()->waitUntilIdle();
            scheduler.runUntilIdle();
            if (done()) return true;
            // The engine keeps weak pointers, so views that are gone are skipped. Loads of other
            // schemes, such as the summary document itself, are left alone.
            for (const auto& weak : engine->made)
                if (auto view = weak.lock(); view && view->isLoading() && !view->loadedUrls.empty() &&
                                             view->loadedUrls.back().starts_with("https://"))
                    view->finishLoad(*Url::parse(view->loadedUrls.back()));
            scheduler.advance(0.25);
        }
        // Callers assert on the result, so a run that never ends fails the test instead of hanging
        // it.
        return false;
    }

    // Asks the scheme handler for the document as a web view would, so the result includes what is
    // added on serving, such as the toolbar. The answer may come later, which is why the clock is
    // run; no answer or a status other than 200 gives nullopt.
    std::optional<std::string> served(const Uuid& branchId) {
        std::optional<platform::UrlSchemeResponse> answer;
        WebViewFactory::shared().ombrelDocHandler->handle(TopicSummaryStore::documentURL(branchId).absoluteString(),
                                                          [&](platform::UrlSchemeResponse r) { answer = r; });
        if (!runUntil([&] { return answer.has_value(); }) || answer->status != 200) return std::nullopt;
        return answer->body;
    }

    /// Summarises each page as "About <address>" and answers the reduce step with a digest.
    std::shared_ptr<test::ScriptedAIBackend> backend = [] {
        // The digest is wrapped in a "Sure:" to show that the JSON is found inside a chatty reply.
        // The source note "1" refers to the page numbered [1] in the prompt.
        auto made = std::make_shared<test::ScriptedAIBackend>();
        made->pageSummary = [](const Url& url) { return "About " + url.absoluteString(); };
        made->promptReply = R"(Sure: {"overview": "Knots hold.", "themes": [{"title": "Loops", "points": ["Bowline"]}],
                                      "sourceNotes": {"1": "The basics"}})";
        return made;
    }();
};

}  // namespace

// Follows one run from the request to the served document, then runs again to see that the page is
// reused. The single prompt counted below also proves that the doubled request started one run.
TEST_F(BrowserViewModelTopicSummary, ReadsTheTopicsPagesAndShowsTheDigestInItsPinnedSummaryPage) {
    auto& vm = launchWithBackend();
    const SiteNode node = addSiteNode("Knots", {"https://knots.test/a", "https://knots.test/b"});
    const Uuid topicId = topicOf(node);
    test::LogCapture log;
    summaries().generateTopicSummary(topicId);
    summaries().generateTopicSummary(topicId);  // one run a topic at a time
    ASSERT_TRUE(runUntil([&] { return summaries().topicSummariesInFlight.empty(); }));

    // One summary page, first in its topic, pinned, titled after the topic.
    const Url documentURL = TopicSummaryStore::documentURL(topicId);
    const auto& summaryNode = topic(topicId).siteNodes.front();
    ASSERT_EQ(summaryNode.pages.size(), 1u);
    EXPECT_EQ(summaryNode.pages.front().url, documentURL);
    EXPECT_EQ(summaryNode.pages.front().title, "Summary: Knots");
    EXPECT_TRUE(summaryNode.pages.front().isPinned());

    // Both pages were read in hidden loads, cut to 14000 characters, and cited in order.
    ASSERT_EQ(backend->summarizedTexts.size(), 2u);
    // The fake pages hold 20000 characters, so 14000 shows the cut was made before the text went
    // to the backend.
    for (const auto& text : backend->summarizedTexts) EXPECT_EQ(text.size(), 14000u);
    ASSERT_EQ(backend->prompts.size(), 1u);
    EXPECT_EQ(backend->tokenLimits, std::vector<int>{4000});
    // A page's entry is its number, title and address on one line and its summary on the next,
    // with a blank line between entries. The numbers follow the order of the pages in the topic.
    EXPECT_NE(backend->prompts[0].find("[1] Page https://knots.test/a — https://knots.test/a\nAbout "
                                       "https://knots.test/a\n\n[2] Page https://knots.test/b"),
              std::string::npos);

    // The record names the page; the digest is served with a toolbar of its own.
    summaries().topicSummaryStore()->waitUntilIdle();
    // The record is read straight from the database, so the store has to be idle first or its
    // write could still be waiting.
    const auto record = db::TopicSummaryRepository(*database).record(topicId);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->pageId, summaryNode.pages.front().id);
    EXPECT_EQ(record->sourcePageCount, 2);
    const auto document = served(topicId);
    ASSERT_TRUE(document);
    EXPECT_NE(document->find("<body data-ombrel-kind=\"digest\">"), std::string::npos);
    EXPECT_NE(document->find("<li>Bowline</li>"), std::string::npos);
    EXPECT_NE(document->find(">Regenerate</button>"), std::string::npos);
    EXPECT_NE(document->find(" from 2 pages</span>"), std::string::npos);
    // The slot is a placeholder in the document that serving replaces with the toolbar; finding it
    // here would mean the replacement did not happen.
    EXPECT_EQ(document->find(std::string(TopicSummaryRenderer::kToolbarSlot)), std::string::npos);
    EXPECT_EQ(document->find(">Publish</button>"), std::string::npos) << "no publishing service to reach";

    // The viewer went to the summary page; a second run reuses it.
    ASSERT_TRUE(vm.currentSiteNode.get());
    EXPECT_EQ(vm.currentSiteNode.get()->id, summaryNode.id);
    summaries().generateTopicSummary(topicId);
    ASSERT_TRUE(runUntil([&] { return summaries().topicSummariesInFlight.empty(); }));
    // The first run has left the in-flight set, so this request is not taken for a duplicate and
    // reaches the backend again.
    EXPECT_EQ(backend->prompts.size(), 2u);
    // Counts over all site nodes of the topic, adding 1 for a page at the document's address, so a
    // second summary page placed anywhere would show up.
    std::size_t summaryPages = 0;
    for (const auto& n : topic(topicId).siteNodes)
        for (const auto& page : n.activePages()) summaryPages += page.url == documentURL;
    EXPECT_EQ(summaryPages, 1u);
}

TEST_F(BrowserViewModelTopicSummary, AFailedRunShowsTheErrorDocumentAndUnreadablePagesFallBack) {
    launchWithBackend();
    // Nine characters are too little to count as a page's text, so both pages fall through to what
    // is stored for them. This must follow launchWithBackend(), which sets its own hook.
    engine->onMake = [](FakeWebView& view) { view.scriptResult = "too short"; };
    const SiteNode node = addSiteNode("Tents", {"https://tents.test/a", "https://tents.test/b"});
    const Uuid topicId = topicOf(node);
    // The first page has a stored summary; the second has none and is not pinned: it is dropped.
    graph().editBranch(*graph().branchIndex(topicId), [](Branch& b) {
        // The padding shows that stored words are trimmed before use. The site node is at the
        // front here, but at the back once the run has put the summary page before it.
        b.siteNodes.front().pages[0].tldrSummary = "  Stored words  ";
    });
    // A reply without any JSON makes the reduce step fail after the pages were gathered.
    backend->promptReply = "I cannot do that";
    test::LogCapture log;
    summaries().generateTopicSummary(topicId);
    ASSERT_TRUE(runUntil([&] { return summaries().topicSummariesInFlight.empty(); }));
    // Stored words go into the prompt as they are, without a call to summarise them.
    EXPECT_TRUE(backend->summarizedTexts.empty());
    ASSERT_EQ(backend->prompts.size(), 1u);
    EXPECT_NE(backend->prompts[0].find("[1] Page https://tents.test/a — https://tents.test/a\nStored words"),
              std::string::npos);
    // The dropped page leaves no empty entry behind, so the prompt ends with source [1].
    EXPECT_EQ(backend->prompts[0].find("[2]"), std::string::npos);
    const auto document = served(topicId);
    ASSERT_TRUE(document);
    EXPECT_NE(document->find("<body data-ombrel-kind=\"error\">"), std::string::npos);
    EXPECT_NE(document->find(">Retry</button>"), std::string::npos);
    summaries().topicSummaryStore()->waitUntilIdle();
    EXPECT_FALSE(db::TopicSummaryRepository(*database).record(topicId)) << "only a finished summary is recorded";

    // The stored summary is the page's TL;DR, trimmed.
    EXPECT_EQ(TopicSummaries::storedSummary(topic(topicId).siteNodes.back().pages[0]), "Stored words");
}

TEST_F(BrowserViewModelTopicSummary, AFailedRegenerationKeepsTheLastSummaryAndShowsWhyBesideIt) {
    launchWithBackend();
    const SiteNode node = addSiteNode("Knots", {"https://knots.test/a"});
    const Uuid topicId = topicOf(node);
    summaries().generateTopicSummary(topicId);
    ASSERT_TRUE(runUntil([&] { return summaries().topicSummariesInFlight.empty(); }));
    summaries().topicSummaryStore()->waitUntilIdle();
    const auto before = db::TopicSummaryRepository(*database).record(topicId);
    ASSERT_TRUE(before);

    // Only the reduce step fails: the page is still read and summarised, so the run gets as far as
    // making the digest before it stops.
    backend->promptFailure = "Could not connect to the AI service";
    summaries().generateTopicSummary(topicId);
    // While the new one is made, the last summary is what is stored and shown.
    const auto meanwhile = served(topicId);
    ASSERT_TRUE(meanwhile);
    EXPECT_NE(meanwhile->find("<li>Bowline</li>"), std::string::npos);
    ASSERT_TRUE(runUntil([&] { return summaries().topicSummariesInFlight.empty(); }));
    const auto document = served(topicId);
    ASSERT_TRUE(document);
    EXPECT_NE(document->find("<body data-ombrel-kind=\"digest\">"), std::string::npos);
    EXPECT_NE(document->find("<li>Bowline</li>"), std::string::npos);
    // The reason is added to the document as it is served, with the apostrophe escaped for HTML.
    // The file on disk, read next without going through the handler, must not contain it.
    EXPECT_NE(document->find("Couldn&#39;t make a new summary: Could not connect to the AI service"), std::string::npos);
    const auto stored = platform::readFile(summaries().topicSummaryStore()->directory() / (topicId.toString() + ".html"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->find("Could not connect"), std::string::npos) << "the failure never reaches what a share publishes";
    EXPECT_NE(stored->find("<li>Bowline</li>"), std::string::npos);
    summaries().topicSummaryStore()->waitUntilIdle();
    // An unchanged time shows that the failed run left the record of the last good summary as it
    // was.
    EXPECT_EQ(db::TopicSummaryRepository(*database).record(topicId)->generatedAt.unixSeconds(),
              before->generatedAt.unixSeconds());

    // The next good run clears the failure.
    backend->promptFailure.clear();
    summaries().generateTopicSummary(topicId);
    ASSERT_TRUE(runUntil([&] { return summaries().topicSummariesInFlight.empty(); }));
    // The failure is dropped once a run succeeds, so the notice does not outlive the problem it
    // reports.
    EXPECT_EQ(served(topicId)->find("Couldn&#39;t make a new summary"), std::string::npos);
}

TEST_F(BrowserViewModelTopicSummary, HiddenLoadsReadPagesWithoutTheMapsCookiesAndLogins) {
    launchWithBackend();
    std::vector<std::shared_ptr<platform::WebView>> views;  // kept to be looked at afterwards
    // This replaces the hook of launchWithBackend(), so the page text has to be set again. The
    // engine holds its views weakly, and without these copies the hidden ones could be gone before
    // their stores are looked at.
    engine->onMake = [&](FakeWebView& view) {
        view.scriptResult = std::string(20000, 'w');
        views.push_back(view.shared_from_this());
    };
    const SiteNode node = addSiteNode("Bank", {"https://bank.test/account"});
    summaries().generateTopicSummary(topicOf(node));
    ASSERT_TRUE(runUntil([&] { return summaries().topicSummariesInFlight.empty(); }));
    ASSERT_EQ(backend->summarizedTexts.size(), 1u) << "the page was read in a hidden load";
    std::vector<std::shared_ptr<platform::WebsiteDataStore>> storesOfHiddenViews;
    // Other views may be made during the run, for instance for the summary page, so the hidden one
    // is picked out by the address it loaded.
    for (const auto& view : views) {
        const auto& loaded = std::static_pointer_cast<FakeWebView>(view)->loadedUrls;
        if (std::find(loaded.begin(), loaded.end(), "https://bank.test/account") != loaded.end())
            storesOfHiddenViews.push_back(view->dataStore());
    }
    ASSERT_EQ(storesOfHiddenViews.size(), 1u);
    // A missing store would mean the default one and an identifier would mean a lasting one, both
    // of which carry logins. The last check is the positive proof: the store is one the engine
    // handed out as ephemeral.
    for (const auto& store : storesOfHiddenViews) {
        ASSERT_TRUE(store) << "a view made without a store browses in the default one";
        EXPECT_FALSE(store->identifier()) << "a hidden load used a map's store";
        EXPECT_NE(std::find(engine->ephemeralStores.begin(), engine->ephemeralStores.end(), store),
                  engine->ephemeralStores.end());
    }
}

TEST_F(BrowserViewModelTopicSummary, TheToolbarPublishesAndTakesDownTheSummaryOnlyAfterTheUsersYes) {
    test::PublishingService service;
    // With a service address set the toolbar offers to publish; without one, as in the first test,
    // the button is left out.
    defaults.set(sharing::PublishUploader::kServiceAddressKey, service.server.url("/api"));
    launchWithBackend();
    const SiteNode node = addSiteNode("Knots", {"https://knots.test/a"});
    const Uuid topicId = topicOf(node);
    summaries().generateTopicSummary(topicId);
    ASSERT_TRUE(runUntil([&] { return summaries().topicSummariesInFlight.empty(); }));
    EXPECT_NE(served(topicId)->find(">Publish</button>"), std::string::npos);
    // Stands for the view that shows the document. Its address must be that of the topic named in
    // the message, or the action is refused.
    FakeWebView sender;
    sender.setUrl(TopicSummaryStore::documentURL(topicId));
    // Publishing talks to a real local server, so its answer does not depend on the manual clock
    // and has to be waited for. The set is checked again before waiting, so no time is lost once
    // the work is done. The last two calls let the store's write and what it posts finish before
    // the test reads the record.
    const auto settle = [&] {
        for (int step = 0; step < 200 && !summaries().topicSummaryPublishesInFlight.empty(); ++step) {
            summaries().topicSummaryStore()->waitUntilIdle();
            scheduler.runUntilIdle();
            if (!summaries().topicSummaryPublishesInFlight.empty()) scheduler.waitForPosted(5.0);
        }
        summaries().topicSummaryStore()->waitUntilIdle();
        scheduler.runUntilIdle();
    };

    summaries().handleTopicSummaryAction(nlohmann::json{{"action", "publish"}, {"branchId", topicId.toString()}}, sender);
    // The action just fills pendingPublish. Nothing is sent until confirmPendingPublish() is
    // called, which is what the user's yes does.
    ASSERT_TRUE(summaries().pendingPublish.get());
    EXPECT_EQ(summaries().pendingPublish.get()->topicName, "Knots");
    EXPECT_EQ(service.begins, 0) << "a button (or the page's script) only asks";
    summaries().confirmPendingPublish();
    settle();
    EXPECT_EQ(service.begins, 1);
    // The message is evaluated only when the check fails, and then there is an error to
    // dereference.
    EXPECT_FALSE(summaries().publishError.get()) << *summaries().publishError.get();
    // The address given by the service is kept in the record, and the toolbar served next is built
    // to match: a public link and Unpublish in place of Publish.
    EXPECT_EQ(db::TopicSummaryRepository(*database).record(topicId)->publishedURL, Url::parse(service.server.url("/p/1")));
    const auto published = served(topicId);
    EXPECT_NE(published->find("View public link"), std::string::npos);
    EXPECT_NE(published->find(">Unpublish</button>"), std::string::npos);

    summaries().handleTopicSummaryAction(nlohmann::json{{"action", "unpublish"}, {"branchId", topicId.toString()}},
                                         sender);
    ASSERT_TRUE(summaries().pendingPublish.get());
    // Both directions wait in the same pendingPublish, and this flag tells a take-down from a
    // publication.
    EXPECT_TRUE(summaries().pendingPublish.get()->unpublish);
    summaries().confirmPendingPublish();
    settle();
    EXPECT_EQ(service.takeDowns, 1);
    // Taking the page down clears the address but keeps the record, so the summary can still be
    // shown and published again.
    EXPECT_FALSE(db::TopicSummaryRepository(*database).record(topicId)->publishedURL);
    EXPECT_NE(served(topicId)->find(">Publish</button>"), std::string::npos);
}

TEST_F(BrowserViewModelTopicSummary, WithoutABackendTheSetupIsOfferedInstead) {
    auto& vm = launchWithBackend();
    vm.aiBackendSelector().setCurrent(nullptr);
    // Starts as true so that the reset below can be seen: the setup is marked as not completed
    // when it is offered again.
    settings->hasCompletedAISetup = true;
    int wizardRequests = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        notifications::showAISetupWizard, [&](const platform::Notification&) { ++wizardRequests; });
    const SiteNode node = addSiteNode("Knots", {"https://knots.test/a"});
    summaries().generateTopicSummary(topicOf(node));
    // The scheduler has not run since the request, so the notification is posted within the call
    // itself.
    EXPECT_EQ(wizardRequests, 1);
    EXPECT_FALSE(settings->hasCompletedAISetup.get());
    EXPECT_TRUE(summaries().topicSummariesInFlight.empty());
    // The backend is still missing here, so an unchanged count shows that an unknown topic ends
    // the request before the setup is offered.
    summaries().generateTopicSummary(Uuid::random());  // no such topic: nothing
    EXPECT_EQ(wizardRequests, 1);
}

TEST_F(BrowserViewModelTopicSummary, OnlyATopicsOwnSummaryDocumentMayAskForItsRegeneration) {
    launchWithBackend();
    const SiteNode node = addSiteNode("Knots", {"https://knots.test/a"});
    const SiteNode other = addSiteNode("Tents", {"https://tents.test/a"});
    const Uuid topicId = topicOf(node);
    FakeWebView sender;
    // The id is taken as JSON rather than as a string, so that a case can send a value of the
    // wrong type.
    const auto message = [&](const nlohmann::json& id) { return nlohmann::json{{"action", "regenerate"}, {"branchId", id}}; };
    struct Case {
        std::string shownURL;
        nlohmann::json body;
    };
    // The first two cases have a good message from the wrong page, the second from another topic's
    // summary. The other three come from the right page with a malformed id, a number for an id,
    // and a body that is not an object; none of them may throw or start a run.
    const Case rejected[] = {
        {"https://knots.test/a", message(topicId.toString())},  // an ordinary page
        {TopicSummaryStore::documentURL(topicOf(other)).absoluteString(), message(topicId.toString())},
        {TopicSummaryStore::documentURL(topicId).absoluteString(), message("not-a-uuid")},
        {TopicSummaryStore::documentURL(topicId).absoluteString(), message(42)},
        {TopicSummaryStore::documentURL(topicId).absoluteString(), nlohmann::json("regenerate")},
    };
    for (const auto& c : rejected) {
        test::LogCapture log;
        sender.setUrl(Url::parse(c.shownURL));
        summaries().handleTopicSummaryAction(c.body, sender);
        // Can be checked at once, because an accepted request enters the set within the call, as
        // the last request of this test shows.
        EXPECT_TRUE(summaries().topicSummariesInFlight.empty());
    }
    sender.setUrl(TopicSummaryStore::documentURL(topicId));
    {
        test::LogCapture log;
        // Sender and topic match here, so an unknown action is ignored without being logged as
        // rejected.
        summaries().handleTopicSummaryAction(nlohmann::json{{"action", "dance"}, {"branchId", topicId.toString()}}, sender);
        EXPECT_FALSE(log.contains("rejected"));
        EXPECT_TRUE(summaries().topicSummariesInFlight.empty());
    }
    summaries().handleTopicSummaryAction(message(topicId.toString()), sender);
    EXPECT_TRUE(summaries().topicSummariesInFlight.count(topicId));
    // The accepted run is carried to its end, so no work is left pending when the fixture is torn
    // down.
    ASSERT_TRUE(runUntil([&] { return summaries().topicSummariesInFlight.empty(); }));
}

TEST_F(BrowserViewModelTopicSummary, AShareCountsTheSummaryOnlyAsItHoldsItAndOffersToPublishOnlyAMadeOne) {
    test::PublishingService publishing;
    test::ShareService shares;
    defaults.set(sharing::PublishUploader::kServiceAddressKey, publishing.server.url("/api"));
    defaults.set(SharingViewModel::kServiceAddressKey, shares.server.url("/api/v1"));
    launchWithBackend();
    // The sheet's work answers from the export worker and the HTTP client's thread.
    const auto waitFor = [&](const std::function<bool()>& done) {
        for (int step = 0; step < 200; ++step) {
            if (runUntil(done)) return true;
            scheduler.waitForPosted(1.0);
        }
        return false;
    };
    // "Knots" has its summary; the first summary of "Tents" failed (its page says why).
    const Uuid knots = topicOf(addSiteNode("Knots", {"https://knots.test/a"}));
    summaries().generateTopicSummary(knots);
    ASSERT_TRUE(waitFor([&] { return summaries().topicSummariesInFlight.empty(); }));
    // Changed only after the run for "Knots" is over, so that topic keeps a good digest while
    // "Tents" gets none.
    backend->promptReply = "I cannot do that";
    const Uuid tents = topicOf(addSiteNode("Tents", {"https://tents.test/a"}));
    summaries().generateTopicSummary(tents);
    ASSERT_TRUE(waitFor([&] { return summaries().topicSummariesInFlight.empty(); }));
    ASSERT_NE(served(tents)->find("<body data-ombrel-kind=\"error\">"), std::string::npos);

    auto& sharing = viewModel->sharing();
    auto& sheet = sharing.sharingViewModel();
    using Kind = SharingViewModel::ExportState::Kind;
    // Idle counts as settled too, so a wait that must see the work start has to exclude it as
    // well.
    const auto settled = [&] { return sheet.state.get().kind != Kind::working; };
    struct Case {
        Uuid topic;
        const char* fileNote;
        std::vector<std::string> asked;  // what the link share offers to publish
    };
    // Neither summary goes into the file, but for different reasons: the one of "Knots" exists and
    // is not published, while that of "Tents" was never made. Only the first can be offered for
    // publishing, by the title of its page.
    const Case cases[] = {
        {knots, "The summary is not included: publish it first to include it.", {"Summary: Knots"}},
        {tents, "The summary is not included: it has not been made yet.", {}},
    };
    for (const auto& c : cases) {
        sharing.beginShareBranch(c.topic);
        // The estimate arrives after the sheet opens; the subject and the local pages are read
        // once it is there.
        ASSERT_TRUE(waitFor([&] { return sheet.estimate.get().has_value(); }));
        ASSERT_TRUE(sheet.subject.get() && sheet.localPages.get());
        // The file holds the web page alone, and the sheet says so.
        EXPECT_EQ(SharingViewModel::subjectSummary(*sheet.subject.get(), *sheet.localPages.get()),
                  "1 page on 1 website.");
        EXPECT_EQ(SharingViewModel::leftOutNote(*sheet.localPages.get(), SharingViewModel::Mode::file), c.fileNote);
        const auto file = dir / "topic.ombrelshare";
        platform::spawn(sheet.saveAsFile(file));
        ASSERT_TRUE(waitFor(settled));
        ASSERT_EQ(sheet.state.get().kind, Kind::success) << sheet.state.get().message;
        // Reading the written file back checks what a recipient would get: one page with a web
        // address, and no summary page, whose address uses the app's own scheme.
        const auto bundle = sharing::ShareBundleReader::read(*platform::readFile(file));
        ASSERT_TRUE(bundle.topicPayload);
        ASSERT_EQ(bundle.topicPayload->pages.size(), 1u);
        EXPECT_TRUE(bundle.topicPayload->pages[0].url.isHttpOrHttps());

        // A link share asks only about a summary that can be published.
        sharing.beginShareBranch(c.topic);
        platform::spawn(sheet.shareViaLink());
        // The sheet has just been opened anew, so an idle state may mean that the link share has
        // not begun.
        ASSERT_TRUE(waitFor([&] { return settled() && sheet.state.get().kind != Kind::idle; }));
        if (c.asked.empty()) {
            EXPECT_EQ(sheet.state.get().kind, Kind::success) << sheet.state.get().message;
        } else {
            // The share stops at the question and lists what it would publish. With nothing to ask
            // about, as for "Tents", it goes straight through to success.
            EXPECT_EQ(sheet.state.get().kind, Kind::confirm);
            EXPECT_EQ(sheet.localPagesToPublish.get(), c.asked);
        }
    }
    EXPECT_EQ(publishing.begins, 0) << "nothing is published before the user says so";
}
