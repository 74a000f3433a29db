#pragma once

// The pins on their own, against a small fake host (no browser view model): a real
// graph on a migrated database in a temporary folder, a private web view pool of fake
// web views, the settings over the test's own defaults, and the manual clock.

#include "ViewModels/Pins/PinKeeper.h"

#include "Database/PageRepository.h"
#include "Models/MindmapGraphFixture.h"
#include "Models/SettingsManager.h"
#include "Models/SettingsManagerTestSupport.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/ThumbnailService.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Support/FakeWebView.h"
#include "Support/SiteNodeBuilders.h"
#include "ViewModels/Pins/PinKeeperHost.h"
#include "ViewModels/Probe/SiteNodeLookups.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ombrel::test {

/// What the pins reach of the browser: the graph, the pool and the page on show are
/// real; page loads go straight to the web view, and the rest is noted.
class FakePinHost final : public PinKeeperHost {
public:
    FakePinHost(MindmapGraph& graph, WebViewRegistry& registry, FakeWebViewPlatform& engine)
        : graph_(graph), registry_(registry), engine_(engine) {}

    struct Visit {
        std::string url;
        Uuid siteNodeId;
        Uuid pageId;
    };
    struct Opening {
        Uuid siteNodeId;
        std::optional<Url> url;
    };

    MindmapGraph* graph() const override { return &graph_; }
    WebViewRegistry& registry() const override { return registry_; }
    NavigationStateStore& navigationStates() const override { return states; }
    platform::WebViewPtr fallbackWebView() const override { return fallback; }

    void announceChange() override { ++changes; }
    void recomputePageFlow() override { ++pageFlowRecomputes; }
    std::vector<Uuid> troughPinnedPageIds() const override { return troughPins; }
    void updateWebViewFreezeStates() override { ++freezeStateUpdates; }

    void noteUserVisit(const Uuid& siteNodeId) override { userVisits.push_back(siteNodeId); }
    void loadPageFromNode(const SiteNode& node, const std::optional<Url>& targetURL, bool) override {
        ordinaryOpenings.push_back({node.id, targetURL});
    }
    void activateExistingNode(const Url& url, const SiteNode& node, const std::optional<Uuid>&) override {
        ordinaryOpenings.push_back({node.id, url});
    }
    void emitTileClickOnActive(const std::optional<Uuid>& pageId, const Url&, const Uuid&) override {
        if (pageId) tileClicks.push_back(*pageId);
    }
    void completeInstantSwitch() override { ++instantSwitches; }
    void standardLoad(platform::WebView& webView, const Url& url) override { webView.load(url); }
    void loadPageInBackground(const Page& page, const SiteNode&) override { warmed.push_back(page.id); }
    void pushToNavigationHistory(const Url& url, const Uuid& siteNodeId, const Uuid& pageId, bool) override {
        ledger.push_back({url.absoluteString(), siteNodeId, pageId});
    }

    bool mayLoadWithoutTheUser(const Url& url) const override {
        return url.scheme() == "http" || url.scheme() == "https";
    }
    platform::WebViewPtr webViewForLoad(const Url&) override {
        auto view = engine_.makeWebView({});
        registry_.registerWebView(view);
        return view;
    }
    void setupURLObservation(const platform::WebViewPtr& webView) override { observed.push_back(webView); }
    Uuid registerInPool(const platform::WebViewPtr& webView) override {
        const auto known = registry_.getWebViewId(*webView);
        const Uuid id = known ? *known : registry_.registerWebView(webView);
        states.registerWebView(id);
        return id;
    }

    void persistHeroImageURL(const std::optional<Url>&, const Url& pageURL, const platform::WebView&) override {
        heroes.push_back(pageURL.absoluteString());
    }
    void propagateSummaryFromSiteNode(const Uuid& siteNodeId, const Uuid&) override {
        propagations.push_back(siteNodeId);
    }

    // The published state of the page on show.
    Published<std::optional<SiteNode>> currentSiteNode;
    Published<std::optional<Url>> activeLiveURL;
    Published<std::optional<std::string>> activeLiveTitle;
    PinViewState viewState() { return {currentSiteNode, activeLiveURL, activeLiveTitle}; }

    mutable NavigationStateStore states;
    platform::WebViewPtr fallback;
    std::vector<Uuid> troughPins;
    int changes = 0;
    int pageFlowRecomputes = 0;
    int freezeStateUpdates = 0;
    int instantSwitches = 0;
    std::vector<Uuid> userVisits;
    std::vector<Opening> ordinaryOpenings;
    std::vector<Uuid> tileClicks;
    std::vector<Uuid> warmed;
    std::vector<Visit> ledger;
    std::vector<platform::WebViewPtr> observed;
    std::vector<std::string> heroes;
    std::vector<Uuid> propagations;

private:
    MindmapGraph& graph_;
    WebViewRegistry& registry_;
    FakeWebViewPlatform& engine_;
};

class PinKeeperTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        settings = std::make_unique<SettingsManager>(defaults, secrets, [] { return std::nullopt; });
        SettingsManager::setSharedForTesting(settings.get());
        thumbnails = std::make_unique<ThumbnailService>(dir / "support");
        ThumbnailService::setSharedForTesting(thumbnails.get());
        host = std::make_unique<FakePinHost>(makeGraph(), *registry, *engine);
        pins = std::make_unique<PinKeeper>(*host, host->viewState());
        pins->tips().watchTopicCreation();
    }
    void TearDown() override {
        pins.reset();
        host.reset();
        registry.reset();
        ThumbnailService::setSharedForTesting(nullptr);
        thumbnails.reset();
        SettingsManager::setSharedForTesting(nullptr);
        settings.reset();
        GraphTest::TearDown();
    }

    MindmapGraph& graph() { return *host->graph(); }
    static FakeWebView* fake(const platform::WebViewPtr& view) { return static_cast<FakeWebView*>(view.get()); }

    /// A new topic in the current map holding one site node with a page per address.
    SiteNode addSiteNode(const std::string& topic, const std::vector<std::string>& urls) {
        const Uuid id = addSiteNodeTopic(graph(), topic, urls);
        persist();
        return *graph().findSiteNode(id);
    }

    /// A second site node in the topic that holds `sibling`.
    SiteNode addSiteNodeBeside(const SiteNode& sibling, const std::string& url) {
        const Uuid id = test::addSiteNodeBeside(graph(), sibling.id, url);
        persist();
        return *graph().findSiteNode(id);
    }

    /// A web view of its own in the pool for page `index` of the node, bound to it and
    /// showing `shown` (no address when none).
    platform::WebViewPtr bindNewView(const SiteNode& node, std::size_t index, const std::optional<std::string>& shown) {
        return test::bindNewView(*engine, *registry, graph(), node, index, shown);
    }

    /// Puts the web view on screen for the site node, which is the one on show.
    void show(const platform::WebViewPtr& view, const SiteNode& node) {
        registry->setWebViewActive(*view, WebViewRegistry::DisplacedWebViewDisposition::keep);
        registry->setSourceSiteNode(*view, node.id);
        host->currentSiteNode = *graph().findSiteNode(node.id);
    }

    Page pageOf(const Uuid& siteNodeId, std::size_t index) { return graph().findSiteNode(siteNodeId)->pages[index]; }

    void pin(const SiteNode& node, std::size_t index) {
        if (!pageOf(node.id, index).isPinned()) pins->togglePagePinned(node.id, node.pages[index].id);
    }

    std::optional<Page> pageById(const Uuid& pageId) { return test::pageById(graph(), pageId); }

    /// The page's row as stored, once the map's store has written what it was handed.
    std::optional<Page> storedPage(const Uuid& pageId) {
        persist();
        return db::PageRepository(db).findById(pageId);
    }

    /// Writes the graph's pending changes.
    void persist() {
        graph().flushPendingSave();
        graph().waitForSaveWorker();
    }

    std::size_t branchIndexOf(const Uuid& siteNodeId) { return test::branchIndexOf(graph(), siteNodeId); }

    std::size_t madeViews() const { return engine->made.size(); }

    MemorySecretStore secrets;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<ThumbnailService> thumbnails;
    std::shared_ptr<FakeWebViewPlatform> engine = std::make_shared<FakeWebViewPlatform>();
    std::unique_ptr<WebViewRegistry> registry = WebViewRegistry::createForTesting();
    std::unique_ptr<FakePinHost> host;
    std::unique_ptr<PinKeeper> pins;
};

}  // namespace ombrel::test
