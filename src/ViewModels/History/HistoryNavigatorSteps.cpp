// Stepping from site node to site node (the collapsed history and the lineage jumps)
// and the arrows of the web view on screen, which step through its own list first.

#include "ViewModels/History/HistoryNavigator.h"

#include "Models/Branch.h"
#include "Models/MindmapGraph.h"
#include "Services/Navigation/NavigationLedger.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/PagePane/LinkVeil.h"
#include "ViewModels/Pins/PinKeeper.h"

#include <algorithm>

namespace ombrel {

namespace {
}

// ---- Site-node steps -----------------------------------------------------------------------

void HistoryNavigator::refreshSiteNodeStepFlags(const TrailSnapshot& snapshot) {
    const auto& history = parts_.history;
    const auto [steps, cursor] = history.collapsedSiteNodeHistory(snapshot);
    canStepBackSiteNode.setIfChanged(cursor > 0);
    canStepForwardSiteNode.setIfChanged(cursor >= 0 && cursor < static_cast<int>(steps.size()) - 1);
    const auto [back, forward] = history.lineageDestinations(snapshot);
    lineageBackDestinationId_ = back ? std::optional<std::int64_t>(back->id) : std::nullopt;
    lineageForwardDestinationId_ = forward ? std::optional<std::int64_t>(forward->id) : std::nullopt;
}

bool HistoryNavigator::performLineageJump(HistoryDirection direction) {
    const auto& history = parts_.history;
    const auto [back, forward] = history.lineageDestinations(history.orderedTrail());
    const auto& destination = direction == HistoryDirection::back ? back : forward;
    if (!destination) {
        refreshActiveWebViewNavState();
        return false;
    }
    activateSiteNodeStep({destination->siteNodeId, *destination}, direction);
    return true;
}

bool HistoryNavigator::stepSiteNode(HistoryDirection direction) {
    const auto& history = parts_.history;
    const auto [steps, cursor] = history.collapsedSiteNodeHistory(history.orderedTrail());
    const int target = direction == HistoryDirection::back ? cursor - 1 : cursor + 1;
    if (cursor < 0 || target < 0 || target >= static_cast<int>(steps.size())) return false;
    activateSiteNodeStep(steps[static_cast<std::size_t>(target)], direction);
    return true;
}

void HistoryNavigator::activateSiteNodeStep(const SiteNodeHistoryStep& step, HistoryDirection direction) {
    const auto node = findSiteNodeById(step.siteNodeId);
    if (!node) return;
    mindmapFocusRequest = node->id;
    host_.ledger().setCursor(step.entry.id, host_.currentMapId());
    auto& registry = host_.registry();
    platform::WebViewPtr live;
    if (const auto last = node->lastViewedPage(); last && last->boundWebViewId)
        live = registry.getWebView(*last->boundWebViewId);
    if (!live)
        for (const auto& page : node->activePages())
            if (page.boundWebViewId)
                if ((live = registry.getWebView(*page.boundWebViewId))) break;
    if (!live) {
        navigateInHistory(direction, step.entry);
        return;
    }
    state_.probeWebView = nullptr;
    state_.currentSiteNode = node;
    registry.setWebViewActive(*live, WebViewRegistry::DisplacedWebViewDisposition::keep);
    if (auto* graph = host_.graph()) {
        if (const auto* holding = graph->topicHolding(node->id)) graph->touchBranch(Uuid(holding->id));
        graph->expandPathToSiteNode(node->id);
    }
    refreshNavigationFlags();
}

// ---- The web view's own back and forward ---------------------------------------------------

void HistoryNavigator::activeWebViewGoBack() {
    auto active = host_.visibleWebView();
    if (active && active->canGoBack()) {
        active->goBack();
        return;
    }
    // Without a list of its own: the pin it was opened from, else the site node this one
    // was spawned from, else one step back through the ledger.
    if (parts_.pins.stepBackToOpenerPin()) return;
    if (performLineageJump(HistoryDirection::back)) return;
    navigateInHistory(HistoryDirection::back);
}

void HistoryNavigator::activeWebViewGoForward() {
    auto active = host_.visibleWebView();
    // A forward item the user left behind for another site node is not offered again:
    // forward then leads to the site node that click opened.
    if (active && parts_.linkVeil.nativeForwardAvailable(*active)) {
        active->goForward();
        return;
    }
    if (performLineageJump(HistoryDirection::forward)) return;
    navigateInHistory(HistoryDirection::forward);
}

}  // namespace ombrel
