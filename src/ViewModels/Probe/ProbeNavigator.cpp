// What keeps probe navigation running beside the view model's core: the
// early-promotion timer, the observation of the probe web views the load entry
// points make, the refresh of the current site node after graph changes, and the
// roll-back of a failed new search.

#include "ViewModels/Probe/ProbeNavigator.h"

#include "Models/MindmapGraph.h"
#include "Models/SiteNodeLookups.h"
#include "Platform/Log.h"
#include "ViewModels/Loading/PageLoader.h"

namespace ombrel {

using platform::logLine;

ProbeNavigator::ProbeNavigator(ProbeNavigatorHost& host, ProbeViewState state, Parts parts)
    : host_(host), state_(state), parts_(parts) {
    // A finished load of a web view under a probe starts its settling.
    loadFinishedWatch_ = parts_.loader.probeLoadFinished().connect(
        [this](const platform::WebViewPtr& webView) { settleFinishedLoad(webView); });
}

ProbeNavigator::~ProbeNavigator() {
    alive_.reset();
    cancelAllSettlements();
    loadFinishedWatch_.disconnect();
    for (auto& connection : connections_) connection.disconnect();
    earlyPromotionTimer_.cancel();
}

void ProbeNavigator::cancelAllSettlements() {
    // Tasks asleep wake and end: none is left waiting on a clock that may not run again.
    for (auto& [view, task] : settlementTasks_) task.cancel.cancel();
}

void ProbeNavigator::install() {
    if (!connections_.empty()) return;
    startEarlyPromotionTimer();
    const auto alive = alive_.token();
    connections_.push_back(state_.probeWebView.willChange().connect([this, alive](const platform::WebViewPtr& webView) {
        if (!alive.expired() && webView) parts_.loader.setupURLObservation(webView);
    }));
    if (auto* graph = host_.graph())
        connections_.push_back(graph->changed().connect([this, alive] {
            if (!platform::Scheduler::hasMain()) return;
            platform::Scheduler::main().post([this, alive] {
                if (!alive.expired()) refreshCurrentPage();
            });
        }));
}

std::optional<SiteNode> ProbeNavigator::findSiteNodeById(const Uuid& id) const {
    return site_node_lookups::findSiteNodeById(host_.graph(), id);
}

void ProbeNavigator::refreshCurrentPage() {
    auto& current = state_.currentSiteNode;
    if (!current.get()) return;
    const auto fresh = findSiteNodeById(current.get()->id);
    if (!fresh) {
        logLine("🔄 Current page deleted, attempting to navigate back in history");
        // Stepping back through the history belongs to the history code; without a
        // step to take the frame closes.
        logLine("🔄 No history to navigate back to, closing frame");
        current.set(std::nullopt);
        return;
    }
    if (!(*fresh == *current.get())) current.set(*fresh);
}

void ProbeNavigator::newSearchProbeFailed(const platform::WebView& webView, const std::string& title) {
    rollBackFailedNewSearch();
    state_.newSearchProbeError = title;
    if (state_.probeWebView.get().get() == &webView) {
        state_.probeWebView = nullptr;
        parts_.loader.refreshLoadingState();
    }
}

void ProbeNavigator::rollBackFailedNewSearch() {
    auto* graph = host_.graph();
    if (!state_.newSearchRestore || !graph) return;
    const auto record = *state_.newSearchRestore;
    state_.newSearchRestore.reset();
    state_.beginModalRestore = BeginModalRestore{record.targetBranchId, record.targetSubtopicId, record.typedQuery};
    if (record.createdSiteNodeId) {
        logLine("🔙 Failed new search: rolling back created SiteNode " + record.createdSiteNodeId->toString());
        if (const auto location = site_node_lookups::findSiteNodeByIdIncludingDeleted(*graph, *record.createdSiteNodeId)) {
            graph->editBranch(location->branchIndex,
                              [&](Branch& branch) { branch.siteNodes[location->siteNodeIndex].softDelete(); });
            graph->save();
        }
        auto& current = state_.currentSiteNode;
        if (current.get() && current.get()->id == *record.createdSiteNodeId)
            current.set(record.priorSiteNodeId ? findSiteNodeById(*record.priorSiteNodeId) : std::nullopt);
    }
    if (record.createdBranchId) {
        logLine("🔙 Failed new search: rolling back created topic " + record.createdBranchId->toString());
        graph->closeBranch(*record.createdBranchId);
    }
}

}  // namespace ombrel
