#include "ProbeNavigationFixture.h"

#include "ViewModels/Capture/PageCapture.h"
#include "ViewModels/Loading/PageLoader.h"

using namespace ombrel;
using test::ProbeNavigationTest;

namespace {

class PageRecords : public ProbeNavigationTest {
protected:
    void SetUp() override {
        ProbeNavigationTest::SetUp();
        N = node("https://news.example.com/a");
        topic = addTopic("Reading", {N});
        view = makeView("https://news.example.com/a");
        graph().bindWebView(*pool->getWebViewId(*view), N.pages[0].id, N.id);
        runSave();
    }

    const Page& page() { return graph().branches()[graph().branchIndex(topic).value()].siteNodes[0].pages[0]; }

    SiteNode N;
    Uuid topic;
    std::shared_ptr<test::FakeWebView> view;
};

}  // namespace

TEST_F(PageRecords, AFinishedLoadOfABoundPageUpdatesItsRecordAndHistory) {
    pool->setSourceSiteNode(*view, N.id);
    view->scriptResult = "<html><head><title>Fresh title</title></head></html>";
    view->setTitle("Fresh title");
    const auto before = historyCount();
    viewModel->loader().webViewDidFinishLoad(view);
    scheduler.runUntilIdle();
    EXPECT_EQ(page().title, "Fresh title");
    EXPECT_EQ(historyCount(), before + 1);

    // A finished load that shows another page than the bound one changes no record.
    view->setUrl(url("https://news.example.com/elsewhere"));
    view->setTitle("Elsewhere");
    viewModel->loader().webViewDidFinishLoad(view);
    scheduler.runUntilIdle();
    EXPECT_EQ(page().title, "Fresh title");
    EXPECT_EQ(historyCount(), before + 1);
}

// A web view goes on to another document while a reading of its page is under way:
// the answer, and the title the view reports by then, are that document's.
TEST_F(PageRecords, WhatAPageReadsIsKeptOnlyWhileItsWebViewStillShowsIt) {
    const struct {
        const char* name;
        bool finishedLoad;  // else the page's own reading of title, description and hero
        std::optional<std::string> goesTo;
        const char* shownTitle;
        bool kept;
    } cases[] = {
        {"a finished load, still shown", true, std::nullopt, "Morning news", true},
        {"a finished load, gone on within the site", true, "https://news.example.com/next", "Next story", false},
        {"a finished load, gone to the page's route", true, "https://news.example.com/a/route", "Route", false},
        {"the page's reading, still shown at another fragment", false, "https://news.example.com/a#comments",
         "Morning news", true},
        {"the page's reading, gone on within the site", false, "https://news.example.com/next", "Next story", false},
    };
    pool->setSourceSiteNode(*view, N.id);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        graph().editBranch(graph().branchIndex(topic).value(), [](Branch& branch) {
            auto& stored = branch.siteNodes[0].pages[0];
            stored.title = "Stored title";
            stored.description.reset();
            stored.heroImageURL.reset();
        });
        viewModel->currentSiteNode.set(viewModel->findSiteNodeById(N.id));
        view->setUrl(url("https://news.example.com/a"));
        view->setTitle("Morning news");
        view->deferScripts = true;
        if (c.finishedLoad) {
            viewModel->loader().webViewDidFinishLoad(view);
        } else {
            platform::spawn(viewModel->pageCapture().extractPageInfo(view, url("https://news.example.com/a"), N.id));
        }
        scheduler.runUntilIdle();
        ASSERT_EQ(view->pendingScriptCount(), 1u);
        if (c.goesTo) view->setUrl(url(*c.goesTo));
        view->setTitle(c.shownTitle);
        // The markup first (a finished load), then the page's account of itself.
        if (c.finishedLoad) view->completeScripts(std::string("<html><title>") + c.shownTitle + "</title></html>");
        scheduler.runUntilIdle();
        if (view->pendingScriptCount() > 0)
            view->completeScripts(nlohmann::json({{"title", c.shownTitle},
                                                  {"description", std::string("About ") + c.shownTitle},
                                                  {"image", "https://cdn.example.com/hero.jpg"}})
                                      .dump());
        scheduler.runUntilIdle();
        EXPECT_EQ(view->pendingScriptCount(), 0u);
        EXPECT_EQ(page().title, c.kept ? c.shownTitle : "Stored title");
        EXPECT_EQ(page().description, c.kept ? std::optional<std::string>(std::string("About ") + c.shownTitle)
                                             : std::nullopt);
        EXPECT_EQ(page().heroImageURL.has_value(), c.kept);
        EXPECT_EQ(viewModel->currentSiteNode.get()->pages[0].title, page().title) << "the node on show follows";
    }
}

// A page filed moments ago takes the title its web view reports through the pending
// navigation, but only while the view still shows that page: a view gone on (a
// redirect, a link or a route within the site) reports the next document's title.
TEST_F(PageRecords, APendingPageTakesOnlyTheTitleOfItsOwnAddress) {
    const struct {
        const char* shown;
        const char* title;
        bool taken;
    } cases[] = {
        {"https://news.example.com/a", "Morning news", true},
        {"https://news.example.com/c.html", "Page C", false},
        {"https://news.example.com/a#comments", "Comments", true},
        {"https://news.example.com/a/route", "Route of A", false},
        {"https://news.example.com/a?page=2", "Second page", false},
        {"https://news.example.com/a/", "With a slash", true},
    };
    std::string expected = page().title;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // A web view of its own for each address: the page it was filed under is N's.
        auto shown = makeView(c.shown);
        graph().bindWebView(*pool->getWebViewId(*shown), N.pages[0].id, N.id);
        pool->setSourceSiteNode(*shown, N.id);
        pool->setPendingNavigation(*shown,
                                   PendingNavigationInfo{N.id, topic, std::nullopt, std::nullopt, N.pages[0].id});
        viewModel->loader().setupURLObservation(shown);
        shown->setTitle(c.title);
        if (c.taken) expected = c.title;
        EXPECT_EQ(page().title, expected);
        EXPECT_EQ(pool->getPendingNavigation(*shown).has_value(), c.taken)
            << "a pending navigation its web view has left is dropped";
    }
}

// A slow page the user stepped Back from finishes loading in its web view: the page
// takes its title, but the load is no step of the user's and the way forward stays.
TEST_F(PageRecords, AFinishedLoadIsAHistoryStepOnlyWhenNoOtherWebViewIsOnShow) {
    enum class OnShow { none, thisView, anotherView };
    const struct {
        const char* name;
        OnShow onShow;
        bool stepped;
    } cases[] = {
        {"nothing on show", OnShow::none, true},
        {"its own web view on show", OnShow::thisView, true},
        {"another web view on show", OnShow::anotherView, false},
    };
    auto other = makeView("https://elsewhere.example/");
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string address = "https://site" + std::to_string(++index) + ".example/slow";
        const SiteNode slow = node(address);
        graph().editBranch(graph().branchIndex(topic).value(), [&](Branch& branch) { branch.siteNodes.push_back(slow); });
        auto loading = makeView(address);
        graph().bindWebView(*pool->getWebViewId(*loading), slow.pages[0].id, slow.id);
        pool->setSourceSiteNode(*loading, slow.id);
        if (c.onShow == OnShow::none) pool->clearActiveWebView();
        if (c.onShow == OnShow::thisView)
            pool->setWebViewActive(*loading, WebViewRegistry::DisplacedWebViewDisposition::keep);
        if (c.onShow == OnShow::anotherView)
            pool->setWebViewActive(*other, WebViewRegistry::DisplacedWebViewDisposition::keep);
        loading->scriptResult = "<html><title>Slow page</title></html>";
        loading->setTitle("Slow page");
        const auto before = historyCount();
        viewModel->loader().webViewDidFinishLoad(loading);
        scheduler.runUntilIdle();
        EXPECT_EQ(viewModel->findSiteNodeById(slow.id)->pages[0].title, "Slow page");
        EXPECT_EQ(historyCount(), before + (c.stepped ? 1 : 0));
    }
}

TEST_F(PageRecords, APageFiledMomentsAgoTakesItsTitleThroughThePendingNavigation) {
    pool->setPendingNavigation(*view, PendingNavigationInfo{N.id, topic, std::nullopt, std::nullopt, N.pages[0].id});
    graph().editBranch(graph().branchIndex(topic).value(),
                       [](Branch& branch) { branch.siteNodes[0].pages[0].description = "old"; });
    // A title change of the web view sets the title and clears the description.
    viewModel->loader().setupURLObservation(view);
    view->setTitle("From the engine");
    EXPECT_EQ(page().title, "From the engine");
    EXPECT_FALSE(page().description);
}
