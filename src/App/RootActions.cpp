/*
 * Turns pointer steps, width changes and the window's first showing into changes of the shared
 * root state, and derives the column widths from that state on request. A drag runs start, steps,
 * end: the start fixes a base ratio, steps work from it, and the end settles and saves the result.
 * Start-up restore passes two waits, first for the map and then for the navigation ledger, before
 * it reads the last history entry. It then either schedules that page to open or falls back to the
 * hidden viewer.
 */
#include "App/RootActions.h"

#include "App/BrowserWindowModel.h"
#include "Models/GraphContents.h"
#include "Models/SettingsManager.h"
#include "Platform/Log.h"
#include "Platform/Scheduler.h"
#include "Services/Navigation/NavigationLedger.h"
#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"

#include <algorithm>

namespace ombrel::app {

namespace split_layout {

// Can go negative for small ratios. At width 1000 and ratio 0.4 it gives 400 - 20 = 380, or 270
// with the trough.
double rawMapWidth(double ratio, double width, bool troughVisible) {
    return width * ratio - dividerWidth - (troughVisible ? troughWidth : 0.0);
}

SplitLayoutWidths widths(const RootState& s, double width) {
    SplitLayoutWidths out;
    // Tested before fullscreen, so a hidden viewer gives the map the whole width even when both
    // flags are set.
    if (s.isWebViewHidden) {
        out.mapPaneWidth = width;
    } else if (s.isPageViewerFullscreen) {
        out.mapPaneWidth = 0.0;
    } else {
        const double a = rawMapWidth(s.splitRatio, width, s.isPageTroughVisible);
        // The floor gives way in narrow layouts to leave 100 for the viewer: at width 300 it is
        // 200, not 212.
        const double b = std::min(width - 100.0, minimumMapPaneWidth);
        out.mapPaneWidth = std::max(a, b);
    }
    out.canvasWidth = (s.isDraggingDivider && !s.useListView) ? width : out.mapPaneWidth;
    out.showsFullControls = out.mapPaneWidth >= 250.0 || s.isWebViewHidden || s.useListView;
    // The grip stays during a drag that has snapped to fullscreen, so the same drag can pull the
    // map back out.
    out.showsDividerGrip = !s.isWebViewHidden && (!s.isPageViewerFullscreen || s.isDraggingDivider);
    return out;
}

}  // namespace split_layout

RootActions::RootActions(BrowserWindowModel& root, platform::Scheduler& scheduler) : root_(root), scheduler_(scheduler) {}

SplitLayoutWidths RootActions::widths(double width) const { return split_layout::widths(root_.state_, width); }

void RootActions::dividerDragStarted() {
    // Steps carry the translation since the drag began, so they need a fixed base; adding it to
    // the live ratio would count earlier movement again.
    root_.state_.dragStartRatio = root_.state_.splitRatio;
    root_.state_.isDraggingDivider = true;
    root_.notify();
}

void RootActions::dividerDragged(double translation, double width) {
    if (width <= 0.0) return;
    RootState& s = root_.state_;
    double ratio = s.dragStartRatio + translation / width;
    const double mapWidth = split_layout::rawMapWidth(ratio, width, s.isPageTroughVisible);
    // Tested on the unclamped width, because the minimum below would keep it from ever getting
    // this small. At width 1000 without the trough, the snap comes below ratio 0.17.
    if (mapWidth < RootState::fullscreenSnapWidth) {
        if (!s.isPageViewerFullscreen) {
            s.previousPageViewerWasFullscreen = true;
            root_.setPageViewerFullscreen(true);
        }
        return;
    }
    if (s.isPageViewerFullscreen) {
        s.previousPageViewerWasFullscreen = false;
        root_.setPageViewerFullscreen(false);
    }
    // These are the 212 minimum plus the divider's 20, and the trough's 110 when shown. At width
    // 1000 the lowest ratio is 0.232 or 0.342.
    const double minRatio = (s.isPageTroughVisible ? 342.0 : 232.0) / width;
    ratio = std::max(ratio, minRatio);
    // Applied last, so the maximum wins when the two limits cross: at width 400 with the trough,
    // 0.855 becomes 0.7.
    ratio = std::min(ratio, split_layout::maximumRatio);
    // Recorded before the throttle, so a step that comes too soon to be applied is still there for
    // the drag's end.
    s.pendingDividerRatio = ratio;
    const double now = scheduler_.monotonicNow();
    if (now - s.lastDividerDragApply >= RootState::dividerDragMinIntervalSec) {
        s.lastDividerDragApply = now;
        root_.setSplitRatio(ratio);
        root_.updateListModeForWidth(ratio, width);
    }
}

void RootActions::dividerDragEnded() {
    RootState& s = root_.state_;
    if (!s.isDraggingDivider) return;
    s.isDraggingDivider = false;
    const auto pending = s.pendingDividerRatio;
    s.pendingDividerRatio.reset();
    // Empty if no step got past the snap; the ratio then stays as it was and is saved again.
    if (pending && *pending != s.splitRatio) {
        s.splitRatio = *pending;
    }
    root_.settings_.splitRatio = s.splitRatio;
    root_.notify();
    if (s.isPageViewerFullscreen) root_.triggerFullscreenArrowTutorial();
}

void RootActions::windowWidthChanged(double width) {
    if (width > 0.0) root_.updateListModeForWidth(root_.state_.splitRatio, width);
}

void RootActions::onRootViewAppear() {
    auto& viewModel = root_.viewModel_;
    if (viewModel.hasRestoredPageViewer) return;
    // Set before any waiting, so a second showing during the load does not start another restore.
    viewModel.hasRestoredPageViewer = true;
    // A map still being read at start-up does not hold the last page yet: it comes
    // back once the map is in.
    if (auto* graph = viewModel.mindmapContents(); graph && !graph->isLoaded.get()) {
        graph->whenLoaded(guard_.guard([this] { restorePageViewerState(); }));
        return;
    }
    restorePageViewerState();
}

void RootActions::restorePageViewerState() {
    using platform::logLine;
    auto& viewModel = root_.viewModel_;
    // The last visit comes with the stored trails, read behind the map.
    if (auto& ledger = viewModel.navigationLedger(); !ledger.isLoaded()) {
        // Drops an earlier wait, so repeated calls leave a single connection.
        ledgerWait_.disconnect();
        ledgerWait_ = ledger.loadedSignal().connect([this] {
            ledgerWait_.disconnect();
            restorePageViewerState();
        });
        return;
    }
    const auto entry = viewModel.history().currentEntry();
    if (!entry) {
        logLine("🔄 No navigation history, starting with viewer hidden");
        startHidden();
        return;
    }
    logLine("🔄 Restoring from navigation history - siteNodeId: " + entry->siteNodeId.toString() +
            ", pageId: " + entry->pageId.toString() + ", url: " + entry->url.redactedForLog());
    const auto node = viewModel.findSiteNodeById(entry->siteNodeId);
    if (!node) {
        logLine("🔄 SiteNode " + entry->siteNodeId.toString() + " not found, starting with viewer hidden");
        startHidden();
        return;
    }
    logLine("🔄 Restoring SiteNode " + node->id.toString() + ", page " + entry->pageId.toString());
    viewModel.loader().visits().setLastViewedPageId(entry->pageId, entry->siteNodeId);

    RootState& s = root_.state_;
    const bool hidden = root_.settings_.pageViewerHidden.get();
    s.isWebViewHidden = hidden;
    s.isPageTroughVisible = root_.settings_.troughVisible.get();
    root_.notify();

    const auto restored = viewModel.findSiteNodeById(entry->siteNodeId);
    // Set at once, while the page itself is activated later, even when the viewer stays hidden.
    viewModel.currentSiteNode = restored;
    // The page opens on a later turn, once the window has laid itself out.
    const auto target = restored.value_or(*node);
    const Url url = entry->url;
    const Uuid pageId = entry->pageId;
    scheduler_.post(guard_.guard([&viewModel, target, url, pageId] { viewModel.activation().activateExistingNode(url, target, pageId); }));
    if (!hidden) root_.triggerScrollToSiteNode(target.id, 0.3);
}

void RootActions::startHidden() {
    if (keepsViewerWhenNothingToRestore) return;
    RootState& s = root_.state_;
    s.pageViewerHiddenBySystem = true;
    if (!s.isWebViewHidden) {
        // Raised before the change it applies to, and left alone when the viewer is already hidden
        // and nothing will change.
        s.skipNextPageViewerSettingsSync = true;
        root_.setWebViewHidden(true);
    }
    s.isPageTroughVisible = false;
    root_.notify();
}

}  // namespace ombrel::app
