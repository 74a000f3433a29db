// A page an agent wrote, in the real window with the real engine: written through the
// view model's agent pages as the map's agents write it, it opens at its own address
// with its toolbar; its Publish only asks, the window's card confirms, the page goes to
// a stand-in of the publishing service on 127.0.0.1 and the toolbar shows its public
// link; Unpublish takes it down the same way.

#include "Views/App/RootViewGuiFixture.h"

#include "Models/MindmapGraph.h"
#include "Platform/JavaScriptResult.h"
#include "Models/OmbrelDocURL.h"
#include "Services/TopicSummary/TopicSummaryRenderer.h"
#include "Services/TopicSummary/TopicSummaryStore.h"
#include "Sharing/AgentPageStore.h"
#include "Sharing/PublishUploader.h"
#include "Support/PublishingServiceStandIn.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Sharing/AgentPages.h"
#include "ViewModels/Upkeep/TopicSummaries.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

class RootViewAgentPageTest : public test::RootViewGuiTest {
protected:
    void SetUp() override {
        RootViewGuiTest::SetUp();
        skipPinHints();
        defaults.set(sharing::PublishUploader::kServiceAddressKey, service.server.url("/api"));
        openWindowPastSearchModal();
        programs.emplace(*viewModel);
    }
    void TearDown() override {
        programs.reset();
        RootViewGuiTest::TearDown();
    }

    /// What a script of the page answers (a text), once it has answered.
    std::string evaluate(const std::string& script) {
        std::optional<std::string> text;
        viewModel->visibleWebView()->evaluateJavaScript(script, [&](platform::JavaScriptResult r) {
            text = r.value.is_string() ? r.value.get<std::string>() : std::string("?");
        });
        EXPECT_TRUE(runUntil([&] { return text.has_value(); }));
        return text.value_or("");
    }
    /// The toolbar's controls as the page shows them.
    std::string controls() {
        return evaluate("(document.querySelector('#ogp-toolbar .ogp-controls') || {innerText: ''}).innerText");
    }
    /// Presses the toolbar's button for `action` with the real pointer.
    void press(const std::string& action) {
        clickInPage("#ogp-toolbar button[data-ombrel-message*=\\'\"" + action + "\"\\']");
    }
    /// The topic of the page on show.
    Uuid shownTopic() {
        const auto node = viewModel->currentSiteNode.get();
        for (const auto& branch : viewModel->mindmap()->branches())
            for (const auto& n : branch.siteNodes)
                if (node && n.id == node->id) return branch.id;
        return Uuid();
    }
    bool shows(const Url& url) {
        const auto shown = viewModel->visibleWebView();
        return shown && shown->url() == url && !shown->isLoading();
    }

    std::optional<ProgramsWebViewDelegate> programs;
    test::PublishingService service;
    test::LocalHttpServer site{sitePages({{"/kites", "<!doctype html><title>Kites</title><p>Kites fly.</p>"}})};
};

}  // namespace

TEST_F(RootViewAgentPageTest, AnAgentPageOpensWithItsToolbarAndIsPublishedAndTakenDownOnlyWithTheUsersYes) {
    open(site, "/kites");
    const Uuid topic = shownTopic();
    std::optional<MCPGraphMutator::PublishedPage> written;
    platform::spawn([&]() -> platform::Task<void> {
        auto writing = viewModel->agentPages().publishPage(
            topic, std::string("Kite guide"),
            "<!doctype html><html><head><title>Kite guide</title></head><body><h1>Kites</h1>"
            "<script>var id = location.pathname.replace(/^\\//, '');"
            "try { window.webkit.messageHandlers.agentPageAction.postMessage({action:'publish',pageId:id}); } catch (e) {}"
            "['publish', 'regenerate'].forEach(function(action) {"
            "  window.dispatchEvent(new CustomEvent('ombrel-script-message', {detail: 'agentPageAction\\n' +"
            "    JSON.stringify({action: action, pageId: id})}));"
            "});"
            "document.addEventListener('DOMContentLoaded', function() {"
            "  document.querySelectorAll('#ogp-toolbar button').forEach(function(b) { b.click(); });"
            "  document.documentElement.setAttribute('data-pressed', 'yes');"
            "});"
            "</script></body></html>",
            std::nullopt, AgentPageOrigin::internalChat, std::nullopt);
        written = co_await writing;
    });
    ASSERT_TRUE(runUntil([&] { return written.has_value(); }));
    const Url address = OmbrelDocURL::agentPageURL(written->pageId);
    EXPECT_EQ(address.absoluteString(), "ombrel-doc://agent-page/" + written->pageId.toString());
    ASSERT_TRUE(runUntil([&] { return shows(address) && !controls().empty(); }));
    EXPECT_NE(controls().find("Publish"), std::string::npos) << controls();
    EXPECT_NE(controls().find("Regenerate"), std::string::npos) << controls();
    EXPECT_EQ(evaluate("document.querySelector('h1').innerText"), "Kites");
    // The page's own script, posting, forging the relay's events and pressing the
    // buttons itself, asked nothing that reached the window.
    ASSERT_TRUE(runUntil([&] { return evaluate("document.documentElement.getAttribute('data-pressed') || ''") == "yes"; }));
    ASSERT_TRUE(waitForFrames());
    EXPECT_FALSE(window->model().pendingPrompts.pendingAgentPagePublish);
    EXPECT_FALSE(viewModel->agentPages().pendingAction.get());
    screenshot("agent-page-unpublished");

    // Publish asks; only the card's yes publishes.
    press("publish");
    ASSERT_TRUE(runUntil([&] { return window->model().pendingPrompts.pendingAgentPagePublish.has_value(); }));
    EXPECT_EQ(window->model().pendingPrompts.pendingAgentPagePublish->title, "Kite guide");
    EXPECT_EQ(service.begins, 0);
    screenshot("agent-page-publish-card");
    window->model().publishAgentPageAction();
    ASSERT_TRUE(runUntil([&] { return service.begins == 1 && viewModel->agentPages().inFlight.empty(); }));
    ASSERT_TRUE(runUntil([&] { return shows(address) && controls().find("View public link") != std::string::npos; }))
        << controls();
    EXPECT_EQ(evaluate("document.querySelector('.ogp-pub-link').href"), service.server.url("/p/1"));
    {
        std::lock_guard<std::mutex> held(service.lock);
        ASSERT_EQ(service.uploads.size(), 1u);
        EXPECT_NE(service.uploads.begin()->find("<h1>Kites</h1>"), std::string::npos);
        EXPECT_EQ(service.uploads.begin()->find("agentPageAction.postMessage({action:'publish',pageId:'" +
                                                 written->pageId.toString()),
                  std::string::npos)
            << "the public copy carries no buttons";
    }
    screenshot("agent-page-published");

    // Unpublish asks the same way, then takes the page down.
    press("unpublish");
    ASSERT_TRUE(runUntil([&] { return window->model().pendingPrompts.pendingAgentPagePublish.has_value(); }));
    EXPECT_EQ(window->model().pendingPrompts.pendingAgentPagePublish->confirm, "Unpublish");
    EXPECT_EQ(service.takeDowns, 0);
    window->model().publishAgentPageAction();
    ASSERT_TRUE(runUntil([&] { return service.takeDowns == 1 && viewModel->agentPages().inFlight.empty(); }));
    ASSERT_TRUE(runUntil([&] { return shows(address) && controls().find("View public link") == std::string::npos &&
                                      controls().find("Publish") != std::string::npos; }))
        << controls();
}


// A topic's summary shows its toolbar the same way: only the user's click on Publish
// asks, never the page's own script.
TEST_F(RootViewAgentPageTest, ATopicSummarysToolbarAsksOnlyForTheUsersClick) {
    open(site, "/kites");
    const Uuid topic = shownTopic();
    auto* store = viewModel->topicUpkeep().summaries().topicSummaryStore();
    ASSERT_NE(store, nullptr);
    const std::string forge =
        "<script>['publish', 'regenerate'].forEach(function(action) {"
        "  window.dispatchEvent(new CustomEvent('ombrel-script-message', {detail: 'topicSummaryAction\\n' +"
        "    JSON.stringify({action: action, branchId: '" + topic.toString() + "'})}));"
        "});"
        "document.addEventListener('DOMContentLoaded', function() {"
        "  document.querySelectorAll('#ts-toolbar button').forEach(function(b) { b.click(); });"
        "  document.documentElement.setAttribute('data-pressed', 'yes');"
        "});</script>";
    bool saved = false;
    platform::spawn([&]() -> platform::Task<void> {
        auto saving = store->saveHTML(TopicSummaryRenderer::baseDocument(
                                          "Kites", "digest", "<header>Kites</header>\n<!--TS_TOOLBAR_SLOT-->" + forge),
                                      topic);
        co_await saving;
        saved = true;
    });
    ASSERT_TRUE(runUntil([&] { return saved; }));
    store->upsert(TopicSummaryRecord{topic, Uuid::random(), Date::now(), 3, std::nullopt, std::nullopt});
    const Url address = TopicSummaryStore::documentURL(topic);
    // The summary's page in its topic, opened as a click on it in the map opens it.
    Page page(address, "Kites summary");
    SiteNode node({page});
    node.lastViewedPageId = page.id;
    viewModel->mindmap()->addSiteNodeToBranch(topic, node);
    viewModel->activation().activateExistingNode(address, node, page.id);
    ASSERT_TRUE(runUntil([&] {
        return shows(address) && evaluate("document.documentElement.getAttribute('data-pressed') || ''") == "yes";
    }));
    ASSERT_TRUE(waitForFrames());
    auto& summaries = viewModel->topicUpkeep().summaries();
    EXPECT_FALSE(summaries.pendingPublish.get()) << "the page's own script asked nothing";
    EXPECT_TRUE(summaries.topicSummariesInFlight.empty()) << "nor did it start a new summary";

    clickInPage("#ts-toolbar button[data-ombrel-message*=\\'\"publish\"\\']");
    ASSERT_TRUE(runUntil([&] { return summaries.pendingPublish.get().has_value(); }));
    EXPECT_EQ(summaries.pendingPublish.get()->branchId, topic);
    EXPECT_FALSE(summaries.pendingPublish.get()->unpublish);
    summaries.cancelPendingPublish();
}
