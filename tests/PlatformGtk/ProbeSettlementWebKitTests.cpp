// Probe settlement against the real engine: the resource count the stability wait
// reads, the blank-page test, and a server redirect followed to its landing page.

#include "WebViewGuiFixture.h"

#include "Database/DatabaseManager.h"
#include "Models/Branch.h"
#include "Models/MapMenuState.h"
#include "Models/MindmapGraph.h"
#include "Models/SettingsManager.h"
#include "Platform/DefaultsStore.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Probe/ProbeNavigator.h"

using namespace ombrel;
using namespace ombrel::test;

namespace {

/// A site whose /fetching page loads one image every 300 ms, five in all.
LocalHttpServer::Response serveSlowPictures(const LocalHttpServer::Request& request) {
    LocalHttpServer::Response response;
    const auto& target = request.target;
    if (target == "/fetching") {
        response.body =
            "<!doctype html><title>Fetching</title><body>Loading pictures slowly."
            "<script>var i = 0; var t = setInterval(function(){ var img = new Image(); img.src = '/img?' + (++i);"
            " document.body.appendChild(img); if (i == 5) clearInterval(t); }, 300);</script>";
    } else if (target.rfind("/img", 0) == 0) {
        response.headers["Content-Type"] = "image/gif";
        response.body = std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14);
    } else if (target == "/empty") {
        response.body = "<!doctype html><title> </title><body>  ok  </body>";
    } else if (target == "/content") {
        response.body = "<!doctype html><title></title><body>Plenty of text here.</body>";
    } else if (target == "/hop") {
        response.status = 302;
        response.headers["Location"] = "/landing";
    } else if (target == "/landing") {
        response.body = "<!doctype html><title>Landing</title><body>Arrived.</body>";
    } else {
        response.status = 404;
    }
    return response;
}

class ProbeWebKit : public WebViewGuiTest {
protected:
    void SetUp() override {
        WebViewGuiTest::SetUp();
        platform::DefaultsStore::setStandardForTesting(&defaults);
        database = std::make_unique<db::DatabaseManager>();
        db::DatabaseManager::setSharedForTesting(database.get());
        BrowserViewModel::StartupEnvironment environment{
            SandboxMigrationPaths::make(dir / "support", dir / "container"), [](std::function<void()> job) { job(); },
            pool.get()};
        viewModel = std::make_unique<BrowserViewModel>(std::move(environment));
    }

    void TearDown() override {
        viewModel.reset();
        pool.reset();
        MapMenuState::shared().update({}, Map::kDefaultMapId);
        db::DatabaseManager::setSharedForTesting(nullptr);
        database.reset();
        // The shared settings made over these defaults go with them.
        SettingsManager::resetSharedForTesting();
        platform::DefaultsStore::setStandardForTesting(nullptr);
        WebViewGuiTest::TearDown();
    }

    static platform::Task<void> keep(platform::Task<bool> task, std::shared_ptr<std::optional<bool>> out) {
        const bool value = co_await task;
        out->emplace(value);
    }

    /// Runs the main loop until the task has answered.
    std::optional<bool> await(platform::Task<bool> task) {
        auto result = std::make_shared<std::optional<bool>>();
        platform::spawn(keep(std::move(task), result));
        runUntil([&] { return result->has_value(); });
        return *result;
    }

    LocalHttpServer site{serveSlowPictures};
    platform::DefaultsStore defaults{dir / "config/defaults.json"};
    std::unique_ptr<db::DatabaseManager> database;
    std::unique_ptr<WebViewRegistry> pool = WebViewRegistry::createForTesting();
    std::unique_ptr<BrowserViewModel> viewModel;
};

}  // namespace

TEST_F(ProbeWebKit, StabilityWaitOutlastsAPageThatKeepsFetching) {
    auto view = makeView();
    ASSERT_TRUE(loadAndWait(*view, site.url("/fetching")));
    const auto stable = await(viewModel->probes().waitForProbeStability(view, {}));
    ASSERT_TRUE(stable.has_value());
    EXPECT_TRUE(*stable);
    // Fetches 300 ms apart never give three quiet polls 200 ms apart: the wait ends
    // only after the last picture (the engine's own fetch of the site's icon aside).
    EXPECT_EQ(evaluate(*view, "performance.getEntriesByType('resource')"
                              ".filter(e => !e.name.endsWith('/favicon.ico')).length"),
              5);
}

TEST_F(ProbeWebKit, BlankTestTellsAnEmptyRenderFromOneWithText) {
    const struct {
        const char* path;
        bool blank;
    } cases[] = {{"/empty", true}, {"/content", false}};
    for (const auto& c : cases) {
        auto view = makeView();
        ASSERT_TRUE(loadAndWait(*view, site.url(c.path)));
        EXPECT_EQ(await(viewModel->probes().probeRenderedBlank(view)), c.blank) << c.path;
    }
}

TEST_F(ProbeWebKit, ARedirectedProbeIsFiledAtItsLandingPage) {
    SiteNode origin(std::vector<Page>{Page(*Url::parse("https://origin.example/"), "Origin")});
    Branch topic("Reading", 1, 0, 0.0);
    topic.siteNodes = {origin};
    viewModel->mindmap()->editBranches([&](std::vector<Branch>& list) { list.push_back(topic); });

    auto view = makeView();
    pool->registerWebView(view);
    ProbeNavigationInfo info;
    info.originSiteNodeId = origin.id;
    info.originBranchId = topic.id;
    info.clickedFromHost = "origin.example";
    info.initialClickURL = *Url::parse(site.url("/hop"));
    info.redirectChain = {info.initialClickURL};
    // A cross-site probe two seconds old is filed where it stands, and on a loaded machine
    // the redirect can take longer than that: the probe's clock starts an hour ahead, so
    // only the landing files it.
    info.startTime = Date::now().addingSeconds(3600);
    pool->startProbe(*view, info);
    view->load(info.initialClickURL);
    ASSERT_TRUE(runUntil([&] { return !view->isLoading() && view->url() == Url::parse(site.url("/landing")); }));
    viewModel->loader().webViewDidFinishLoad(view);
    ASSERT_TRUE(runUntil([&] { return !pool->hasActiveProbe(*view); }));

    const auto& nodes = viewModel->mindmap()->branches().back().siteNodes;
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[1].parentId, origin.id);
    ASSERT_EQ(nodes[1].pages.size(), 1u);
    EXPECT_EQ(nodes[1].pages[0].url.absoluteString(), site.url("/landing"));
}
