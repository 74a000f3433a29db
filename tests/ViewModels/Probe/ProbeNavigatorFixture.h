#pragma once

// A real probe navigator for the tests of the parts above it (and of the navigator
// itself), over a part test's world and the real parts below it (the page loader and
// the pins): the host is the world's graph, pool and navigation states, and notes the
// analyses the navigator asks for.

#include "ViewModels/Loading/PageLoaderFixture.h"
#include "ViewModels/Pins/PinKeeperFixture.h"
#include "ViewModels/Probe/ProbeNavigator.h"
#include "ViewModels/Probe/ProbeNavigatorHost.h"

#include <memory>
#include <set>
#include <vector>

namespace ombrel::test {

/// The world's graph, pool and navigation states; notes the analyses it is asked for.
class FakeProbeHost final : public ProbeNavigatorHost {
public:
    explicit FakeProbeHost(BrowserPartTest& world) : world_(world) {}

    MindmapGraph* graph() const override { return world_.graph; }
    WebViewRegistry& registry() const override { return *world_.registry; }
    NavigationStateStore& navigationStates() const override { return world_.states; }

    platform::Task<void> pauseWhileOpen(double) override { co_return; }

private:
    BrowserPartTest& world_;
};

/// The real navigator over the world and the parts below it (the loader, and the pins
/// over the real parts below them, on their small fake host), with the published state it moves beside the loader's
/// page pane.
struct RealProbeNavigator {
    RealProbeNavigator(BrowserPartTest& world, RealPageLoader& below, LoaderPane& pane)
        : pinsBelow(world, below, pane),
          pinHost(*world.graph, *world.registry, world.states),
          pins(pinHost, pinsBelow.parts(), PinViewState{world.currentSiteNode, pane.activeLiveURL, pane.activeLiveTitle}),
          host(world),
          navigator(host,
                    ProbeViewState{world.currentSiteNode, pane.probeWebView, pane.newSearchProbeError,
                                   pane.scrollToSiteNodeId, pins.pending().pendingPinPageIds, pane.newSearchRestore,
                                   beginModalRestore},
                    ProbeNavigator::Parts{below.loader, below.capture, *world.history, pins, *pinsBelow.upkeep}) {}

    std::optional<BeginModalRestore> beginModalRestore;
    PartsBelowPins pinsBelow;
    FakePinHost pinHost;
    PinKeeper pins;
    FakeProbeHost host;
    ProbeNavigator navigator;
};

}  // namespace ombrel::test
