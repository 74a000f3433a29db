#include "ProbeNavigationFixture.h"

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

TEST_F(PageRecords, OnlyAWebAddressOfBoundedLengthIsKeptAsHeroImage) {
    const struct {
        std::string hero;
        bool kept;
    } cases[] = {
        {"javascript:alert(1)", false},
        {"data:image/png;base64,AAAA", false},
        {"file:///etc/passwd", false},
        {"https://cdn.example.com/" + std::string(3000, 'a') + ".jpg", false},
        {"http://cdn.example.com/hero.jpg", true},
        {"https://cdn.example.com/second.jpg", false},  // the first one stays
    };
    std::optional<std::string> expected;
    for (const auto& c : cases) {
        viewModel->persistHeroImageURL(Url::parse(c.hero), url("https://news.example.com/a"), *view);
        if (c.kept) expected = c.hero;
        EXPECT_EQ(page().heroImageURL ? std::optional<std::string>(page().heroImageURL->absoluteString()) : std::nullopt,
                  expected)
            << c.hero.substr(0, 40);
        // The row is written at once, without waiting for the graph's save.
        EXPECT_EQ(column("SELECT hero_image_url FROM pages WHERE id = ?", N.pages[0].id), expected);
    }
}

TEST_F(PageRecords, ThePageTellsItsTitleDescriptionAndHero) {
    view->scriptResult = nlohmann::json(
        R"({"title":"Morning news","description":"What happened today","image":"https://cdn.example.com/h.jpg"})");
    viewModel->currentSiteNode.set(viewModel->findSiteNodeById(N.id));
    auto reading = viewModel->extractPageInfo(view, url("https://news.example.com/a"), N.id);
    platform::spawn(std::move(reading));
    scheduler.runUntilIdle();
    EXPECT_EQ(page().title, "Morning news");
    EXPECT_EQ(page().description, "What happened today");
    EXPECT_EQ(page().heroImageURL, url("https://cdn.example.com/h.jpg"));
    EXPECT_EQ(viewModel->currentSiteNode.get()->pages[0].title, "Morning news");

    // A placeholder title never replaces a stored one; a stored description stays.
    view->scriptResult = nlohmann::json(R"({"title":"Loading...","description":"Other","image":""})");
    auto again = viewModel->extractPageInfo(view, url("https://news.example.com/a"), N.id);
    platform::spawn(std::move(again));
    scheduler.runUntilIdle();
    EXPECT_EQ(page().title, "Morning news");
    EXPECT_EQ(page().description, "What happened today");
}

TEST_F(PageRecords, AFinishedLoadOfABoundPageUpdatesItsRecordAndHistory) {
    pool->setSourceSiteNode(*view, N.id);
    view->scriptResult = "<html><head><title>Fresh title</title></head></html>";
    view->setTitle("Fresh title");
    const auto before = historyCount();
    viewModel->webViewDidFinishLoad(view);
    scheduler.runUntilIdle();
    EXPECT_EQ(page().title, "Fresh title");
    EXPECT_EQ(historyCount(), before + 1);

    // A finished load that shows another page than the bound one changes no record.
    view->setUrl(url("https://news.example.com/elsewhere"));
    view->setTitle("Elsewhere");
    viewModel->webViewDidFinishLoad(view);
    scheduler.runUntilIdle();
    EXPECT_EQ(page().title, "Fresh title");
    EXPECT_EQ(historyCount(), before + 1);
}

TEST_F(PageRecords, TheFromCacheFlagBelongsToTheShownWebView) {
    pool->setSourceSiteNode(*view, N.id);
    view->scriptResult = "<html></html>";
    auto shown = makeView("https://elsewhere.example/");
    pool->setWebViewActive(*shown, WebViewRegistry::DisplacedWebViewDisposition::keep);
    viewModel->isLoadingFromCache = true;
    // A load finishing in a background web view neither consumes nor obeys the flag.
    viewModel->webViewDidFinishLoad(view);
    scheduler.runUntilIdle();
    EXPECT_TRUE(viewModel->isLoadingFromCache.get());
    // The shown web view's own load does.
    shown->scriptResult = "<html></html>";
    viewModel->webViewDidFinishLoad(shown);
    scheduler.runUntilIdle();
    EXPECT_FALSE(viewModel->isLoadingFromCache.get());
}
