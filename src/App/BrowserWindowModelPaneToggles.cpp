// Showing and hiding the page viewer, the trough and the in-map search, and expand
// mode. Each toggle remembers what it hid so that undoing it brings the same panels
// back; a viewer toggle still under way drops further ones for a moment.

#include "App/BrowserWindowModel.h"

#include "ViewModels/BrowserViewModel.h"
#include "Services/AutofillCoordinator.h"

#include "Models/GraphContents.h"
#include "Models/SettingsManager.h"
#include "ViewModels/Pins/PinKeeper.h"

#include <algorithm>

namespace ombrel::app {

// Either modal holds the viewer and trough toggles still. The historical prompt is left out here,
// so unlike in isAnyModalShowing it does not block them.
bool BrowserWindowModel::isViewToggleDisabled() const {
    return viewModel_.showSearchModal.get() || state_.selectedSiteNode.has_value();
}

bool BrowserWindowModel::isAnyModalShowing() const {
    return state_.selectedSiteNode.has_value() || state_.historicalPromptPage.has_value() ||
           viewModel_.showSearchModal.get();
}

// Without a current site node the viewer flips only if startPageViewerToggles allows it, and that
// path neither takes the isFrameToggling lock nor touches the remembered fullscreen state.
void BrowserWindowModel::togglePageViewer() {
    if (isViewToggleDisabled() || state_.isFrameToggling) return;
    if (!viewModel_.currentSiteNode.get()) {
        if (!startPageViewerToggles) return;
        setWebViewHidden(!state_.isWebViewHidden);
        notify();
        return;
    }
    state_.isFrameToggling = true;
    state_.isMindmapSearching = false;
    // What autofill showed over the page, and what it offered to save, goes with the toggle.
    AutofillCoordinator::shared().dismissAllAutofillUI();
    if (state_.isWebViewHidden) {
        // Fullscreen is put back before the viewer shows, so that it returns in the form the
        // hiding branch below stored.
        state_.isPageViewerFullscreen = state_.previousPageViewerWasFullscreen;
        setWebViewHidden(false);
    } else {
        // Has to be read before isPageViewerFullscreen is cleared further down, or the next
        // showing would always come back beside the map.
        state_.previousPageViewerWasFullscreen = state_.isPageViewerFullscreen;
        state_.isShowingChatConsole = false;
        if (state_.isShowingSettings) {
            state_.isShowingSettings = false;
            state_.pageViewerWasHiddenBeforeSettings = false;
            if (state_.troughWasOpenBeforeSettings) setPageTroughVisible(true);
            if (state_.chatWasOpenBeforeSettings) setChatPanelVisible(true);
        }
        state_.isPageViewerFullscreen = false;
        setWebViewHidden(true);
        triggerFullscreenGripTutorial();
    }
    notify();
    // Lowers the lock after 0.3 seconds; until then a second call returns at the top and changes
    // nothing.
    later(0.3, [this] { state_.isFrameToggling = false; });
}

// With the viewer hidden this opens both viewer and trough, whatever the trough's flag said
// before; only with the viewer showing does it flip the trough.
void BrowserWindowModel::toggleTrough() {
    if (isViewToggleDisabled() || !viewModel_.currentSiteNode.get()) return;
    if (state_.isWebViewHidden) {
        setWebViewHidden(false);
        setPageTroughVisible(true);
    } else {
        setPageTroughVisible(!state_.isPageTroughVisible);
    }
}

// Closing comes first and has no conditions, so an open search can be closed even when the map has
// lost its last branch. Opening needs a map with at least one branch.
void BrowserWindowModel::toggleSearch() {
    if (state_.isMindmapSearching) {
        setMindmapSearching(false);
        return;
    }
    auto* graph = viewModel_.mindmapContents();
    if (!graph || !graph->currentMapHasAnyBranches()) return;
    if (viewModel_.showSearchModal.get()) viewModel_.showSearchModal = false;
    // In the stack list the search takes the viewer's room; it comes back when the search closes.
    if (state_.useListView && !state_.isWebViewHidden) {
        state_.restorePageViewerOnSearchDismiss = true;
        togglePageViewer();
    }
    // Set after togglePageViewer, which clears this same flag; the other way round the search
    // would close as it opened.
    state_.isMindmapSearching = true;
    notify();
}

// preExpandState doubles as the mode's switch: empty means this call enters expand mode, filled
// means it leaves and puts the three remembered panels back.
void BrowserWindowModel::toggleExpandMode(std::optional<double> windowWidth) {
    if (!state_.preExpandState) {
        // Taken before the setters below change these values, and stored only after them.
        const RootState::ExpandRestore before{state_.isPageViewerFullscreen, state_.isPageTroughVisible,
                                              state_.isChatPanelVisible};
        // Tells abandonExpandModeOnManualPanelChange that the panel changes to come are the mode's
        // own and not the user's.
        state_.isApplyingExpandMode = true;
        setPageViewerFullscreen(true);
        setPageTroughVisible(false);
        setChatPanelVisible(false);
        state_.preExpandState = before;
    } else {
        const auto before = *state_.preExpandState;
        state_.preExpandState.reset();
        state_.isApplyingExpandMode = true;
        if (before.fullscreen && !before.trough && !before.chat) {
            // The viewer was already at full width alone: leave to the stack list beside it.
            const double width = windowWidth ? std::max(*windowWidth, 300.0) : 1200.0;
            // The stack list gets about 270 units of the width: at 1200 the ratio is 0.225, at 300
            // the 0.9 is cut to 0.7, and at 3000 the 0.09 is raised to 0.1. Clearing
            // previousPageViewerWasFullscreen keeps the next viewer toggle from returning to
            // fullscreen.
            setPageViewerFullscreen(false);
            state_.previousPageViewerWasFullscreen = false;
            setSplitRatio(std::clamp(270.0 / width, 0.1, 0.7));
            state_.useListView = true;
        } else {
            setPageViewerFullscreen(before.fullscreen);
            setPageTroughVisible(before.trough);
            setChatPanelVisible(before.chat);
        }
    }
    notify();
    // Lowered through later(0) rather than at once, so changes that arrive before it runs still
    // count as the mode's own.
    later(0, [this] { state_.isApplyingExpandMode = false; });
}

// A call that changes nothing returns first, so the setting, the callback and expand mode are
// touched only by a real change.
void BrowserWindowModel::setChatPanelVisible(bool visible) {
    if (state_.isChatPanelVisible == visible) return;
    state_.isChatPanelVisible = visible;
    settings_.agentChatPanelVisible = visible;
    if (visible) hideChatHalo();
    if (agentChatModel.panelVisibilityChanged) agentChatModel.panelVisibilityChanged(visible);
    abandonExpandModeOnManualPanelChange();
    notify();
}

void BrowserWindowModel::requestResetView() {
    state_.shouldResetView = true;
    notify();
}

// A panel the user moves makes the remembered layout stale, so it is dropped and the next
// toggleExpandMode enters the mode afresh.
void BrowserWindowModel::abandonExpandModeOnManualPanelChange() {
    if (state_.preExpandState && !state_.isApplyingExpandMode) state_.preExpandState.reset();
}

// ---- The map pane's toolbar ------------------------------------------------------------------

std::vector<MapPaneToolbarItem> BrowserWindowModel::mapPaneToolbar(bool showsFullControls) const {
    // Without a graph the two branch inputs keep the defaults of MapPaneToolbarInputs.
    MapPaneToolbarInputs in;
    in.showsFullControls = showsFullControls;
    in.useListView = state_.useListView;
    in.isWebViewHidden = state_.isWebViewHidden;
    if (auto* graph = viewModel_.mindmapContents()) {
        in.currentMapHasAnyBranches = graph->currentMapHasAnyBranches();
        in.hasActiveBranches = graph->hasActiveBranches();  // no copies: this runs on every change of the state
    }
    in.canStepBackSiteNode = viewModel_.historyNavigator().canStepBackSiteNode.get();
    in.canStepForwardSiteNode = viewModel_.historyNavigator().canStepForwardSiteNode.get();
    // A backend of whatever capability will do here; hasFullAIBackend is the stricter test.
    in.hasAIBackend = viewModel_.aiBackendSelector().current() != nullptr;
    return mapPaneToolbarItems(in);
}

void BrowserWindowModel::mapPaneToolbarAction(MapPaneControl control, double windowWidth) {
    switch (control) {
        case MapPaneControl::previousSite: stepBackSiteNode(); break;
        case MapPaneControl::nextSite: stepForwardSiteNode(); break;
        case MapPaneControl::search: toggleSearch(); break;
        case MapPaneControl::organise: openOrganiseChat(kReorganiseMapPrompt, std::nullopt); break;
        case MapPaneControl::settings: openSettings(std::nullopt); break;
        case MapPaneControl::stackView:
            // Switching is what the stack-view tip asked for: it has done its work.
            if (viewModel_.pins().tips().stackViewTipArmed.get()) viewModel_.pins().tips().dismissStackViewTip();
            openToStackView(windowWidth);
            break;
        case MapPaneControl::showPageView:
            state_.showFullscreenGripTutorial = false;
            state_.showFullscreenGripCallout = false;
            // Shows the viewer directly, without the modal check or the isFrameToggling lock of
            // togglePageViewer.
            setWebViewHidden(false);
            notify();
            break;
    }
}

}  // namespace ombrel::app
