#pragma once

// A real probe navigator for the tests of the parts above it (and of the navigator
// itself), over a part test's world and the real page loader below it: the host is the
// world's graph, pool and navigation states, and notes the pins and the analyses the
// navigator asks for.

#include "ViewModels/Loading/PageLoaderFixture.h"
#include "ViewModels/Probe/ProbeNavigator.h"
#include "ViewModels/Probe/ProbeNavigatorHost.h"

#include <memory>
#include <set>
#include <vector>

namespace ombrel::test {

/// The world's graph, pool and navigation states; notes the pins and the analyses it
/// is asked for.
class FakeProbeHost final : public ProbeNavigatorHost {
public:
    explicit FakeProbeHost(BrowserPartTest& world) : world_(world) {}

    std::vector<platform::WebViewPtr> resolvedPendingPins;
    int pageAnalyses = 0;

    MindmapGraph* graph() const override { return world_.graph; }
    WebViewRegistry& registry() const override { return *world_.registry; }
    NavigationStateStore& navigationStates() const override { return world_.states; }

    void applyPendingPinResolution(const Uuid&, PendingPinOutcome, const platform::WebViewPtr&) override {}
    void resolvePendingPin(const platform::WebViewPtr& webView, PendingPinOutcome) override {
        resolvedPendingPins.push_back(webView);
    }
    void pinDisplacedVisiblePage(const Uuid&, const Url&) override {}
    void freezeOnSameDomainPromotion(const platform::WebViewPtr&, const Uuid&, const ProbeNavigationInfo&,
                                     const Url&) override {}
    void pinPage(const Uuid&, const Uuid&) override {}

    platform::Task<void> triggerPageAnalysis(platform::WebViewPtr, Url, Uuid, Uuid) override {
        ++pageAnalyses;
        co_return;
    }
    platform::Task<void> capturePinnedPageMetadata(platform::WebViewPtr, Url, Uuid, Uuid) override { co_return; }
    platform::Task<void> pauseWhileOpen(double) override { co_return; }

private:
    BrowserPartTest& world_;
};

/// The real navigator over the world and the loader below it, with the published state
/// it moves beside the loader's page pane.
struct RealProbeNavigator {
    RealProbeNavigator(BrowserPartTest& world, RealPageLoader& below, LoaderPane& pane)
        : host(world),
          navigator(host,
                    ProbeViewState{world.currentSiteNode, pane.probeWebView, pane.newSearchProbeError,
                                   pane.scrollToPageId, pendingPinPageIds, pane.newSearchRestore, beginModalRestore},
                    ProbeNavigator::Parts{below.loader, below.capture, *world.history}) {}

    Published<std::set<Uuid>> pendingPinPageIds;
    std::optional<BeginModalRestore> beginModalRestore;
    FakeProbeHost host;
    ProbeNavigator navigator;
};

}  // namespace ombrel::test
