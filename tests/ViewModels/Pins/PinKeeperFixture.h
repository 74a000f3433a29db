#pragma once

// The pins over a part test's world (no browser view model): a real graph on a migrated
// database in a temporary folder, a private web view pool of fake web views, the
// settings over the test's own defaults and the manual clock; the real parts below the
// pins (the page loader, the live web views, the link veil, the activation, topic
// upkeep) and a small fake host for the rest.

#include "ViewModels/Pins/PinKeeper.h"

#include "Database/PageRepository.h"
#include "Models/MindmapGraphFixture.h"
#include "Models/SettingsManager.h"
#include "Models/SettingsManagerTestSupport.h"
#include "Services/AudioPlaybackService.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/ThumbnailService.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Support/FakeWebView.h"
#include "Support/SiteNodeBuilders.h"
#include "ViewModels/BrowserPartFixture.h"
#include "ViewModels/Loading/FakeActivatorHost.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Pins/PinKeeperHost.h"
#include "ViewModels/TopicUpkeepFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ombrel::test {

/// What the pins reach of the browser that is no part below them: the graph, the pool
/// and the navigation states are the world's; the rest is noted.
class FakePinHost final : public PinKeeperHost {
public:
    FakePinHost(MindmapGraph& graph, WebViewRegistry& registry, NavigationStateStore& states)
        : graph_(graph), registry_(registry), states_(states) {}

    MindmapGraph* graph() const override { return &graph_; }
    WebViewRegistry& registry() const override { return registry_; }
    NavigationStateStore& navigationStates() const override { return states_; }
    platform::WebViewPtr fallbackWebView() const override { return fallback; }

    void announceChange() override { ++changes; }
    void recomputePageFlow() override { ++pageFlowRecomputes; }
    std::vector<Uuid> troughPinnedPageIds() const override { return troughPins; }

    platform::WebViewPtr fallback;
    std::vector<Uuid> troughPins;
    int changes = 0;
    int pageFlowRecomputes = 0;

private:
    MindmapGraph& graph_;
    WebViewRegistry& registry_;
    NavigationStateStore& states_;
};

/// The tiles the navigation states gave the focus to, in order.
struct NotedSideEffects final : NavigationSubscriber {
    void handle(const NavigationSideEffect& effect) override {
        if (const auto* focus = std::get_if<NavigationSideEffect::TileFocusChanged>(&effect.value))
            focusedTiles.push_back(focus->pageId);
    }
    std::vector<Uuid> focusedTiles;
};

/// The parts below the pins as the browser builds them, over a part test's world and a
/// real page loader the test made (with its page pane): the live web views, the link
/// veil, the activation of known pages and topic upkeep over the loader's capture and
/// that activation, each on its small fake host, and the world's navigation history.
struct PartsBelowPins {
    PartsBelowPins(BrowserPartTest& world, RealPageLoader& below, LoaderPane& pane)
        : liveViewsHost(world),
          liveWebViews(liveViewsHost, below.loader),
          veilHost(world, pane.probeWebView),
          veil(veilHost, LinkVeil::Parts{below.loader, liveWebViews.isHotRestoring}),
          activationHost(world),
          activator(activationHost, PageActivatorParts{*world.history, below.loader, liveWebViews, veil},
                    PageActivatorViewState{world.currentSiteNode, pane.probeWebView, pane.activeLiveURL,
                                           pane.activeLiveTitle, pane.isLoadingFromCache, isViewingFromCache,
                                           pane.scrollToSiteNodeId}),
          loader(below.loader),
          capture(below.capture),
          upkeep(world, below.capture, activator),
          history(*world.history) {}

    PinKeeper::Parts parts() { return {activator, liveWebViews, loader, capture, *upkeep, history}; }

    Published<bool> isViewingFromCache{false};
    FakeLiveViewsHost liveViewsHost;
    LiveWebViews liveWebViews;
    FakeVeilHost veilHost;
    LinkVeil veil;
    FakeActivatorHost activationHost;
    PageActivator activator;
    PageLoader& loader;
    PageCapture& capture;
    RealTopicUpkeep upkeep;
    NavigationHistory& history;
};

class PinKeeperTest : public BrowserPartTest {
protected:
    void SetUp() override {
        BrowserPartTest::SetUp();
        AudioPlaybackService::setSharedForTesting(&audio);
        settings = std::make_unique<SettingsManager>(defaults, secrets, [] { return std::nullopt; });
        SettingsManager::setSharedForTesting(settings.get());
        thumbnails = std::make_unique<ThumbnailService>(dir / "support");
        ThumbnailService::setSharedForTesting(thumbnails.get());
        start();
        pageStates = std::make_unique<SharedPageStates>(*this);
        loading = std::make_unique<RealPageLoader>(*this, pane);
        below = std::make_unique<PartsBelowPins>(*this, *loading, pane);
        host = std::make_unique<FakePinHost>(*graph, *registry, states);
        pins = std::make_unique<PinKeeper>(*host, below->parts(), viewState());
        pins->tips().watchTopicCreation();
    }
    void TearDown() override {
        pins.reset();
        host.reset();
        below.reset();
        loading.reset();
        pageStates.reset();
        ThumbnailService::setSharedForTesting(nullptr);
        thumbnails.reset();
        SettingsManager::setSharedForTesting(nullptr);
        settings.reset();
        AudioPlaybackService::setSharedForTesting(nullptr);
        BrowserPartTest::TearDown();
    }

    /// The published state of the page on show the pins move (the page pane's).
    PinViewState viewState() { return {currentSiteNode, pane.activeLiveURL, pane.activeLiveTitle}; }
    static FakeWebView* fake(const platform::WebViewPtr& view) { return static_cast<FakeWebView*>(view.get()); }

    /// A new topic in the current map holding one site node with a page per address.
    SiteNode addSiteNode(const std::string& topic, const std::vector<std::string>& urls) {
        const Uuid id = addSiteNodeTopic(*graph, topic, urls);
        persist();
        return *graph->findSiteNode(id);
    }

    /// A second site node in the topic that holds `sibling`.
    SiteNode addSiteNodeBeside(const SiteNode& sibling, const std::string& url) {
        const Uuid id = test::addSiteNodeBeside(*graph, sibling.id, url);
        persist();
        return *graph->findSiteNode(id);
    }

    /// A web view of its own in the pool for page `index` of the node, bound to it and
    /// showing `shown` (no address when none).
    platform::WebViewPtr bindNewView(const SiteNode& node, std::size_t index, const std::optional<std::string>& shown) {
        return test::bindNewView(*engine, *registry, *graph, node, index, shown);
    }

    /// Puts the web view on screen for the site node, which is the one on show.
    void show(const platform::WebViewPtr& view, const SiteNode& node) {
        registry->setWebViewActive(*view, WebViewRegistry::DisplacedWebViewDisposition::keep);
        registry->setSourceSiteNode(*view, node.id);
        currentSiteNode = *graph->findSiteNode(node.id);
    }

    Page pageOf(const Uuid& siteNodeId, std::size_t index) { return graph->findSiteNode(siteNodeId)->pages[index]; }

    void pin(const SiteNode& node, std::size_t index) {
        if (!pageOf(node.id, index).isPinned()) pins->togglePagePinned(node.id, node.pages[index].id);
    }

    std::optional<Page> pageById(const Uuid& pageId) { return test::pageById(*graph, pageId); }

    /// The page's row as stored, once the map's store has written what it was handed.
    std::optional<Page> storedPage(const Uuid& pageId) {
        persist();
        return db::PageRepository(db).findById(pageId);
    }

    std::size_t madeViews() const { return engine->made.size(); }
    /// The loads the engine's web views were asked for so far.
    std::size_t loadCount() const { return engine->loads->size(); }

    AudioPlaybackService audio;
    MemorySecretStore secrets;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<ThumbnailService> thumbnails;
    LoaderPane pane;
    std::unique_ptr<SharedPageStates> pageStates;
    std::unique_ptr<RealPageLoader> loading;
    std::unique_ptr<PartsBelowPins> below;
    std::unique_ptr<FakePinHost> host;
    std::unique_ptr<PinKeeper> pins;
};

}  // namespace ombrel::test
