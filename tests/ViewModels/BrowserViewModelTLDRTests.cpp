#include "BrowserViewModelNamingFixture.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

#include "App/Chrome/TLDRCardState.h"
#include "ViewModels/Upkeep/TLDRSetupMarker.h"

using namespace ombrel;

namespace {

/// The TL;DR card of the page on screen, against the provider stand-in.
class BrowserViewModelTLDR : public test::BrowserViewModelNamingTest {
protected:
    TLDRCardModel& card() { return viewModel->topicUpkeep().tldr(); }
    /// A topic with one site node whose page is on screen in an active web view.
    SiteNode showPage(const std::string& address) {
        const auto node = addSiteNode("Climbing", {address});
        view = std::make_shared<test::FakeWebView>();
        view->setUrl(*Url::parse(address));
        view->scriptResult = "Ropes, harnesses and quickdraws, reviewed.";
        view->worldScriptResult = view->scriptResult;  // the text is read in the program's own script world
        registry->registerWebView(view);
        registry->setWebViewActive(*view, WebViewRegistry::DisplacedWebViewDisposition::keep);
        viewModel->currentSiteNode = *viewModel->findSiteNodeById(node.id);
        return node;
    }
    std::optional<std::string> storedSummary(const SiteNode& node) {
        const auto found = viewModel->findSiteNodeById(node.id);
        return found ? found->pages.front().tldrSummary : std::nullopt;
    }
    std::size_t summaryRequests() { return provider.requestsTo("/v1/messages").size(); }
    void finishGenerating() {
        runUntil([&] { return !card().isGeneratingTLDR.get(); });
    }

    std::shared_ptr<test::FakeWebView> view;
};

}  // namespace

TEST_F(BrowserViewModelTLDR, WithoutABackendTheCardOffersTheSetupAndStaysOnNavigation) {
    launch();
    showPage("https://gear.example/ropes");
    card().toggleTLDR();
    ASSERT_TRUE(card().currentTLDRSummary.get());
    EXPECT_TRUE(card().currentTLDRSummary.get()->starts_with(chrome::tldr_card::kSetupMarker));
    EXPECT_EQ(chrome::tldr_card::look(card().currentTLDRSummary.get(), false, 18).content, chrome::TLDRContent::setup);
    EXPECT_TRUE(card().isTLDRVisible.get());
    EXPECT_FALSE(card().isGeneratingTLDR.get());
    EXPECT_FALSE(card().currentTLDRURL.get());
    card().hideTLDRIfDifferentURL(*Url::parse("https://other.example/"));
    EXPECT_TRUE(card().isTLDRVisible.get()) << "a card without a page stays";
    card().refreshTLDR();
    EXPECT_TRUE(view->evaluatedScripts.empty());
}

TEST_F(BrowserViewModelTLDR, AGeneratedSummaryIsStoredOnItsPageAndShownAtOnceNextTime) {
    auto& vm = launchWithBackend();
    const auto node = showPage("https://gear.example/ropes");
    provider.setReplyText("Gear for sport climbing, reviewed.");

    card().toggleTLDR();
    EXPECT_TRUE(card().isTLDRVisible.get());
    EXPECT_TRUE(card().isGeneratingTLDR.get());
    EXPECT_FALSE(card().currentTLDRSummary.get());
    EXPECT_EQ(card().currentTLDRURL.get(), Url::parse("https://gear.example/ropes"));
    finishGenerating();
    EXPECT_EQ(card().currentTLDRSummary.get(), "Gear for sport climbing, reviewed.");
    EXPECT_EQ(storedSummary(node), "Gear for sport climbing, reviewed.");
    ASSERT_EQ(summaryRequests(), 1u);
    EXPECT_NE(provider.bodiesTo("/v1/messages")[0].dump().find("quickdraws"), std::string::npos)
        << "the page's visible text is what is summarised";

    // Hidden, then shown again: the stored text, without asking the backend.
    card().toggleTLDR();
    EXPECT_FALSE(card().isTLDRVisible.get());
    EXPECT_TRUE(card().currentTLDRSummary.get()) << "hiding keeps the text";
    vm.currentSiteNode = *vm.findSiteNodeById(node.id);
    card().toggleTLDR();
    EXPECT_TRUE(card().isTLDRVisible.get());
    EXPECT_FALSE(card().isGeneratingTLDR.get());
    EXPECT_EQ(card().currentTLDRSummary.get(), "Gear for sport climbing, reviewed.");
    EXPECT_EQ(summaryRequests(), 1u);

    // The same page loading again keeps the card; another page hides and clears it.
    card().hideTLDRIfDifferentURL(*Url::parse("https://gear.example/ropes#reviews"));
    EXPECT_TRUE(card().isTLDRVisible.get());
    card().hideTLDRIfDifferentURL(*Url::parse("https://gear.example/harnesses"));
    EXPECT_FALSE(card().isTLDRVisible.get());
    EXPECT_FALSE(card().currentTLDRSummary.get());
    EXPECT_FALSE(card().currentTLDRURL.get());
}

TEST_F(BrowserViewModelTLDR, AFailedGenerationShowsWhyAndKeepsTheStoredSummary) {
    launchWithBackend();
    const auto node = showPage("https://gear.example/ropes");
    provider.setReplyText("First summary.");
    card().toggleTLDR();
    finishGenerating();
    ASSERT_EQ(storedSummary(node), "First summary.");

    provider.setBehaviour(test::AIProviderTestServer::Behaviour::serverError);
    card().refreshTLDR();
    EXPECT_TRUE(card().isGeneratingTLDR.get());
    finishGenerating();
    ASSERT_TRUE(card().currentTLDRSummary.get());
    EXPECT_TRUE(card().currentTLDRSummary.get()->starts_with("Failed to generate summary: "))
        << *card().currentTLDRSummary.get();
    EXPECT_EQ(storedSummary(node), "First summary.") << "a failure is never stored";
}

TEST_F(BrowserViewModelTLDR, ASummaryLandsOnThePageItWasAskedForAndANewerRequestWins) {
    launchWithBackend();
    const auto first = showPage("https://gear.example/ropes");
    provider.setReplyText("About ropes.");
    provider.holdReplies();
    card().toggleTLDR();
    scheduler.runUntilIdle();
    ASSERT_TRUE(card().isGeneratingTLDR.get());

    // The user goes on to another page of another site node before the answer comes.
    const auto second = showPage("https://bakery.example/bread");
    card().hideTLDRIfDifferentURL(*Url::parse("https://bakery.example/bread"));
    EXPECT_FALSE(card().isTLDRVisible.get());
    provider.releaseReplies();
    finishGenerating();
    EXPECT_EQ(storedSummary(first), "About ropes.") << "stored on its own page";
    EXPECT_FALSE(storedSummary(second));
    EXPECT_FALSE(card().isTLDRVisible.get()) << "a hidden card stays hidden";

    // Two requests in a row: only the newer one's answer is shown and stored.
    provider.holdReplies();
    provider.setReplyText("About bread.");
    card().generateTLDR();
    scheduler.runUntilIdle();
    card().generateTLDR();
    scheduler.runUntilIdle();
    provider.releaseReplies();
    finishGenerating();
    EXPECT_EQ(card().currentTLDRSummary.get(), "About bread.");
    EXPECT_EQ(storedSummary(second), "About bread.");
}

// A local file, or one of the program's own pages, on screen: the card says why there
// is no TL;DR, and nothing of the page reaches the provider.
TEST_F(BrowserViewModelTLDR, APageThatIsNotAWebPageIsNeverSentForItsTLDR) {
    launchWithBackend();
    for (const char* address : {"file:///home/me/notes.txt", "ombrel-doc://summary/notes"}) {
        SCOPED_TRACE(address);
        const auto node = showPage(address);
        card().isTLDRVisible = false;
        card().toggleTLDR();
        EXPECT_TRUE(card().isTLDRVisible.get());
        EXPECT_FALSE(card().isGeneratingTLDR.get());
        ASSERT_TRUE(card().currentTLDRSummary.get());
        EXPECT_NE(card().currentTLDRSummary.get()->find("web pages only"), std::string::npos);
        scheduler.runUntilIdle();
        EXPECT_EQ(summaryRequests(), 0u);
        EXPECT_TRUE(view->evaluatedScripts.empty()) << "the page's text is not even read";
        EXPECT_FALSE(storedSummary(node));
    }
}

// Opening another page the map holds (a click on its tile) takes the card of the page
// on show down: the card never stands over a page it was not made for.
TEST_F(BrowserViewModelTLDR, OpeningAnotherPageOfTheMapTakesTheCardDown) {
    launch();
    showPage("https://gear.example/ropes");
    const auto other = addSiteNode("Boots", {"https://boots.example/"});
    card().toggleTLDR();
    ASSERT_TRUE(card().isTLDRVisible.get());

    viewModel->activation().loadPageFromNode(*viewModel->findSiteNodeById(other.id), std::nullopt, false);
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, other.id);
    EXPECT_FALSE(card().isTLDRVisible.get());
}
