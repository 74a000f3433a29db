#pragma once

// The history navigator and the parts below it, as the tests of the navigator and of the
// parts above it (the closer) build them: a real activation, link veil, topic upkeep and
// pins over the shared fixture's graph, pool, ledger and history, each on a small fake
// host.

#include "ViewModels/BrowserPartFixture.h"
#include "ViewModels/History/HistoryNavigator.h"
#include "ViewModels/History/HistoryNavigatorHost.h"
#include "ViewModels/Loading/FakeActivatorHost.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/PagePane/LinkVeil.h"
#include "ViewModels/Pins/PinKeeperFixture.h"
#include "ViewModels/TopicUpkeepFixture.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::test {

/// What the navigator reaches of the browser: the fixture's graph, pool and ledger, and
/// the page pane (the probe on screen, else the active web view).
class FakeNavigatorHost final : public HistoryNavigatorHost {
public:
    explicit FakeNavigatorHost(BrowserPartTest& world) : world_(world) {}

    MindmapGraph* graph() const override { return world_.graph; }
    WebViewRegistry& registry() const override { return *world_.registry; }
    NavigationStateStore& navigationStates() const override { return world_.states; }
    NavigationLedger& ledger() const override { return world_.ledger; }
    std::int64_t currentMapId() const override { return world_.graph->currentMapId.get(); }
    platform::WebViewPtr visibleWebView() const override {
        return probeWebView.get() ? probeWebView.get() : world_.registry->getActiveWebView();
    }
    void recomputePageFlow() override { ++pageFlowRecomputes; }

    Published<std::optional<Uuid>> scrollToSiteNodeId;
    Published<platform::WebViewPtr> probeWebView;
    int pageFlowRecomputes = 0;

private:
    BrowserPartTest& world_;
};

/// The history navigator over the shared fixture, with the real parts below it: the
/// activation of known pages (on its fake host), the link veil and the pins (on theirs).
class HistoryPartsTest : public BrowserPartTest {
protected:
    void SetUp() override {
        BrowserPartTest::SetUp();
        // As in the browser: whatever the history changes, the flags follow.
        historyChanged = [this] {
            if (navigator) navigator->refreshNavigationFlags();
        };
        start();
        veil = std::make_unique<RealLinkVeil>(*this, veilHost);
        activator = std::make_unique<PageActivator>(
            activation, veil->activatorParts(*history),
            PageActivatorViewState{currentSiteNode, host.probeWebView, activeLiveURL, activeLiveTitle,
                                   isLoadingFromCache, isViewingFromCache, host.scrollToSiteNodeId});
        upkeep = std::make_unique<RealTopicUpkeep>(*this, veil->pageLoader.capture, *activator);
        pinHost = std::make_unique<FakePinHost>(*graph, *registry, states);
        pins = std::make_unique<PinKeeper>(*pinHost,
                                           PinKeeper::Parts{*activator, veil->liveWebViews, veil->pageLoader.loader,
                                                            veil->pageLoader.capture, **upkeep, *history},
                                           PinViewState{currentSiteNode, activeLiveURL, activeLiveTitle});
        navigator = std::make_unique<HistoryNavigator>(
            host, HistoryNavigatorParts{*history, *activator, veil->veil, *pins},
            HistoryViewState{currentSiteNode, host.scrollToSiteNodeId, host.probeWebView});
    }
    void TearDown() override {
        navigator.reset();
        pins.reset();
        pinHost.reset();
        upkeep.reset();
        activator.reset();
        veil.reset();
        BrowserPartTest::TearDown();
    }

    /// The pages the activation loaded in a web view of their own.
    std::vector<std::string> opened() const { return loadsInMadeWebViews(*this); }
    /// The site node the web view on screen serves.
    std::optional<Uuid> servedOnScreen() {
        const auto active = registry->getActiveWebView();
        return active ? registry->getSourceSiteNode(*active) : std::nullopt;
    }

    FakeNavigatorHost host{*this};
    Published<std::optional<Url>> activeLiveURL;
    Published<std::optional<std::string>> activeLiveTitle;
    Published<bool> isLoadingFromCache{false};
    Published<bool> isViewingFromCache{false};
    FakeActivatorHost activation{*this};
    std::unique_ptr<PageActivator> activator;
    FakeVeilHost veilHost{*this, host.probeWebView};
    std::unique_ptr<RealLinkVeil> veil;
    std::unique_ptr<RealTopicUpkeep> upkeep;
    std::unique_ptr<FakePinHost> pinHost;
    std::unique_ptr<PinKeeper> pins;
    std::unique_ptr<HistoryNavigator> navigator;
};

}  // namespace ombrel::test
