/*
 * Steps through visited site nodes and keeps the back and forward flags in line with the trail.
 * The flags and lineage destinations are worked out from one snapshot, so they agree with each
 * other. A jump picks its destination from a fresh trail and hands it to the activation, which
 * prefers a live web view and otherwise navigates to the history entry.
 */
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/History/NavigationHistory.h"

#include "Models/Branch.h"
#include "Services/Navigation/NavigationLedger.h"

#include <algorithm>

namespace ombrel {

std::pair<std::vector<BrowserViewModel::SiteNodeHistoryStep>, int> BrowserViewModel::collapsedSiteNodeHistory(
    const std::optional<TrailSnapshot>& given) {
    return history_->collapsedSiteNodeHistory(given ? *given : orderedTrail());
}

void BrowserViewModel::refreshSiteNodeStepFlags() { refreshSiteNodeStepFlags(orderedTrail()); }

void BrowserViewModel::refreshSiteNodeStepFlags(const TrailSnapshot& snapshot) {
    const auto [steps, cursor] = collapsedSiteNodeHistory(snapshot);
    canStepBackSiteNode.setIfChanged(cursor > 0);
    // With three steps, cursor 2 allows back only and cursor 0 forward only; a negative cursor
    // allows neither.
    canStepForwardSiteNode.setIfChanged(cursor >= 0 && cursor < static_cast<int>(steps.size()) - 1);
    const auto [back, forward] = history_->lineageDestinations(snapshot);
    lineageBackDestinationId = back ? std::optional<std::int64_t>(back->id) : std::nullopt;
    lineageForwardDestinationId = forward ? std::optional<std::int64_t>(forward->id) : std::nullopt;
}

bool BrowserViewModel::performLineageJump(HistoryDirection direction) {
    const auto [back, forward] = history_->lineageDestinations(orderedTrail());
    const auto& destination = direction == HistoryDirection::back ? back : forward;
    if (!destination) {
        // With nowhere to go, the navigation state is refreshed before the jump reports failure.
        refreshActiveWebViewNavState();
        return false;
    }
    activateSiteNodeStep({destination->siteNodeId, *destination}, direction);
    return true;
}

void BrowserViewModel::activateSiteNodeStep(const SiteNodeHistoryStep& step, HistoryDirection direction) {
    const auto node = findSiteNodeById(step.siteNodeId);
    if (!node) return;
    mindmapFocusRequest = node->id;
    // The cursor moves only once the node is found, so a step to a missing node changes nothing.
    ledger_->setCursor(step.entry.id, currentMapId());
    platform::WebViewPtr live;
    if (const auto last = node->lastViewedPage(); last && last->boundWebViewId)
        live = registry_->getWebView(*last->boundWebViewId);
    // The last viewed page had no live web view, so the first active page that has one serves
    // instead.
    if (!live)
        for (const auto& page : node->activePages())
            if (page.boundWebViewId)
                if ((live = registry_->getWebView(*page.boundWebViewId))) break;
    if (!live) {
        navigateInHistory(direction, step.entry);
        return;
    }
    probeWebView = nullptr;
    currentSiteNode = node;
    registry_->setWebViewActive(*live, WebViewRegistry::DisplacedWebViewDisposition::keep);
    if (mindmap_) {
        for (const auto& branch : mindmap_->branches())
            if (std::any_of(branch.siteNodes.begin(), branch.siteNodes.end(),
                            [&](const SiteNode& candidate) { return candidate.id == node->id; })) {
                mindmap_->touchBranch(branch.id);
                break;
            }
        mindmap_->expandPathToSiteNode(node->id);
    }
    refreshNavigationFlags();
}

}  // namespace ombrel
