/*
 * Carries out what the window's controls ask for by changing the window state, copying lasting
 * choices into the settings and calling notify(). The basic setters do their extra work on a
 * change, and larger actions such as opening the settings or starting a search go through them so
 * that this work happens too. Searches first put the state in order and then hand the address to
 * the loader through later(0, ...). Begin stores its target branch and subtopic in the state,
 * where the branch search picks up the subtopic and clears both.
 */
#include "App/BrowserWindowModel.h"

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Models/SettingsManager.h"
#include "Platform/Log.h"
#include "Platform/Notification.h"
#include "Services/AI/AIText.h"
#include "Services/Organise/OrganiseProposal.h"
#include "ViewModels/Chrome/BrowserPanelPlaceholder.h"
#include "ViewModels/Loading/PageLoader.h"

#include <algorithm>
#include <cctype>

namespace ombrel::app {

using platform::logLine;

// ---- State setters with their observers ---------------------------------------------------

void BrowserWindowModel::setWebViewHidden(bool hidden) {
    if (state_.isWebViewHidden == hidden) return;
    state_.isWebViewHidden = hidden;
    // The new value is already stored here, so code reached from this hook reads the same value as
    // its argument.
    onWebViewHiddenChanged(hidden);
    notify();
}

void BrowserWindowModel::setPageTroughVisible(bool visible) {
    if (state_.isPageTroughVisible == visible) return;
    state_.isPageTroughVisible = visible;
    settings_.troughVisible = visible;
    // A trough change made outside expand mode discards the saved layout, so that a later restore
    // cannot overwrite the newer choice. While isApplyingExpandMode is set the layout is kept.
    if (state_.preExpandState && !state_.isApplyingExpandMode) state_.preExpandState.reset();
    notify();
}

void BrowserWindowModel::setPageViewerFullscreen(bool fullscreen) {
    if (state_.isPageViewerFullscreen == fullscreen) return;
    state_.isPageViewerFullscreen = fullscreen;
    if (state_.preExpandState && !state_.isApplyingExpandMode) state_.preExpandState.reset();
    notify();
}

void BrowserWindowModel::setSplitRatio(double ratio) {
    if (state_.splitRatio == ratio) return;
    state_.splitRatio = ratio;
    // A drag passes through many ratios, so they stay in the state; only a ratio set outside a
    // drag reaches the settings.
    if (!state_.isDraggingDivider) settings_.splitRatio = ratio;
    notify();
}

void BrowserWindowModel::setMindmapSearching(bool searching) {
    if (state_.isMindmapSearching == searching) return;
    state_.isMindmapSearching = searching;
    // Ending the search shows the page viewer again if it was marked for that. The mark is cleared
    // first, so one search restores it once and a later dismissal leaves the viewer alone.
    if (!searching && state_.restorePageViewerOnSearchDismiss) {
        state_.restorePageViewerOnSearchDismiss = false;
        setWebViewHidden(false);
    }
    notify();
}

void BrowserWindowModel::setShowingFindBar(bool showing) { change(state_.isShowingFindBar, showing); }

void BrowserWindowModel::setViewingPresent(bool present, const std::optional<Date>& date) {
    // The date is taken even when the present flag stays the same, so moving from one past date to
    // another still reaches notify(). That is why this setter has no early return.
    if (date) state_.timelineDate = *date;
    if (state_.isViewingPresent != present) {
        state_.isViewingPresent = present;
        onViewingPresentChanged(present);
    }
    notify();
}

void BrowserWindowModel::returnToPresent() { setViewingPresent(true, Date::now()); }

void BrowserWindowModel::setSelectedSiteNode(HeldRecord<SiteNode> node) {
    state_.selectedSiteNode = std::move(node);
    notify();
}

void BrowserWindowModel::setHoveringClosePageView(bool hovering) { change(state_.isHoveringClosePageView, hovering); }

void BrowserWindowModel::clearScrollToSiteNodeTrigger() { change(state_.scrollToSiteNodeTrigger, std::nullopt); }

void BrowserWindowModel::clearResetViewRequest() { change(state_.shouldResetView, false); }

void BrowserWindowModel::clearBeginTrigger() { change(state_.shouldTriggerBegin, false); }

// ---- Toggles -------------------------------------------------------------------------------

void BrowserWindowModel::triggerBegin() {
    logLine("🎯 triggerBegin() called");
    // In list view with the page on screen, Begin starts directly. Otherwise it only raises a
    // request flag, which clearBeginTrigger() lowers again.
    if (state_.useListView && !state_.isWebViewHidden) {
        beginFromCanvas();
        return;
    }
    state_.shouldTriggerBegin = true;
    notify();
}

void BrowserWindowModel::triggerBeginHere() {
    const auto& node = viewModel_.currentSiteNode.get();
    logLine(std::string("🎯 triggerBeginHere() called — currentSiteNode: ") + (node ? node->id.toString() : "nil"));
    const auto branch = node ? viewModel_.findBranchContaining(node->id) : std::nullopt;
    // A branch is looked up only for an existing node, so past this check node can be
    // dereferenced.
    if (!branch) {
        logLine("🎯 triggerBeginHere: no target — falling back to plain Begin");
        triggerBegin();
        return;
    }
    logLine("🎯 triggerBeginHere: scoped to branch " + branch->id.toString());
    beginHere(branch->id, node->subtopicId);
}

void BrowserWindowModel::toggleSettings() {
    // The menu command always leaves the settings on screen: while they are shown it
    // brings them to the front again instead of taking them away.
    openSettings(std::nullopt);
}

void BrowserWindowModel::openSettings(const std::optional<std::string>& section) {
    // The snapshot is taken only when the settings were closed. Opening them again for another
    // section would otherwise record the trough and chat as closed, and closeSettings() would not
    // bring them back.
    if (!state_.isShowingSettings) {
        state_.troughWasOpenBeforeSettings = state_.isPageTroughVisible;
        state_.chatWasOpenBeforeSettings = state_.isChatPanelVisible;
        state_.pageViewerWasHiddenBeforeSettings = state_.isWebViewHidden;
        state_.isShowingSettings = true;
        // The settings take the page's side of the window: the trough and the chat
        // make way, and come back when the settings close.
        setPageTroughVisible(false);
        setChatPanelVisible(false);
    }
    // Nothing stays over them: the search window (laid over the whole window) goes.
    setSearchModalShown(false);
    state_.scrollSettingsToSection = section;
    // The tick grows with each request, so asking twice for the same section still shows up as a
    // change.
    ++state_.settingsRequestTick;
    notify();
}

void BrowserWindowModel::closeSettings() {
    // The snapshot flags are not cleared on closing, so without this check a second call could
    // reopen panels from an earlier visit.
    if (!state_.isShowingSettings) return;
    state_.isShowingSettings = false;
    state_.scrollSettingsToSection.reset();
    // Panels are only reopened here, so one the user opened while the settings were showing stays
    // open.
    if (state_.troughWasOpenBeforeSettings) setPageTroughVisible(true);
    if (state_.chatWasOpenBeforeSettings) setChatPanelVisible(true);
    notify();
}

// Unlike toggleSettings(), this does close settings that are already on show.
void BrowserWindowModel::toggleSettingsPane() {
    if (state_.isShowingSettings)
        closeSettings();
    else
        openSettings(std::nullopt);
}

void BrowserWindowModel::closeChatConsole() {
    // Without this check, a call with no console open would apply an outdated
    // webViewWasHiddenBeforeConsole to the page.
    if (!state_.isShowingChatConsole) return;
    state_.isShowingChatConsole = false;
    setWebViewHidden(state_.webViewWasHiddenBeforeConsole);
    // Only the placeholder the console put up goes; a real page at about:blank stays.
    viewModel_.browserPanelPlaceholder().clear();
    notify();
}

// ---- Pane switching --------------------------------------------------------------------------

double paneSwitchRatio(bool toList, bool troughVisible, double windowWidth) {
    // A fixed width for the map side is turned into a share of the window. With the trough open, a
    // switch to the list in a window 1520 wide gives 380 / 1520 = 0.25. A width of zero or less
    // counts as 1200, and a narrow window hits the limit: 580 / 800 = 0.725 becomes 0.7.
    const double points = toList ? (troughVisible ? 380.0 : 270.0) : (troughVisible ? 580.0 : 470.0);
    const double width = windowWidth > 0 ? windowWidth : 1200.0;
    return std::clamp(points / width, 0.1, 0.7);
}

double usableMapPaneWidth(double ratio, double windowWidth, bool troughVisible) {
    // With ratio 0.4 and width 1200 this gives 480 - 20 = 460, or 350 with the trough open. The
    // result is not clamped and is negative for a very narrow pane.
    return ratio * windowWidth - 20.0 - (troughVisible ? 110.0 : 0.0);
}

void BrowserWindowModel::applyPaneLayout(bool listFlag, double ratio) {
    state_.isPageViewerFullscreen = false;
    state_.previousPageViewerWasFullscreen = false;
    // Ratios from paneSwitchRatio() already lie within 0.1 to 0.7; the clamp holds any other
    // caller to the same range.
    setSplitRatio(std::clamp(ratio, 0.1, 0.7));
    state_.useListView = listFlag;
    settings_.useListViewMode = listFlag;
    notify();
}

void BrowserWindowModel::openToMapView(double windowWidth) {
    applyPaneLayout(false, paneSwitchRatio(false, state_.isPageTroughVisible, windowWidth));
}

void BrowserWindowModel::openToStackView(double windowWidth) {
    applyPaneLayout(true, paneSwitchRatio(true, state_.isPageTroughVisible, windowWidth));
}

void BrowserWindowModel::updateListModeForWidth(double ratio, double width) {
    // With the page hidden the split does not decide the mode, so the present one is kept.
    if (state_.isWebViewHidden) return;
    const double w = usableMapPaneWidth(ratio, width, state_.isPageTroughVisible);
    bool list = state_.useListView;
    // Leaving and entering the list use separate thresholds. As long as the upper one is the
    // larger, a width between them keeps the present mode, and a divider moved slightly back and
    // forth does not flip it.
    if (list && w >= RootState::listViewUpperThreshold)
        list = false;
    else if (!list && w < RootState::listViewLowerThreshold)
        list = true;
    if (list == state_.useListView) return;
    state_.useListView = list;
    settings_.useListViewMode = list;
    notify();
}

void BrowserWindowModel::stepBackSiteNode() { viewModel_.historyNavigator().stepSiteNode(HistoryDirection::back); }

void BrowserWindowModel::stepForwardSiteNode() { viewModel_.historyNavigator().stepSiteNode(HistoryDirection::forward); }

bool BrowserWindowModel::canStepBackSiteNode() const { return viewModel_.historyNavigator().canStepBackSiteNode.get(); }

bool BrowserWindowModel::canStepForwardSiteNode() const {
    return viewModel_.historyNavigator().canStepForwardSiteNode.get();
}

// ---- Begin, the canvas and the search modal ------------------------------------------------

void BrowserWindowModel::beginFromCanvas() {
    // Both flags belong to an earlier search and are cleared before the new Begin, so its outcome
    // is not judged by old values.
    state_.pageViewerWasVisibleBeforeBegin = false;
    state_.searchWasPerformedFromBegin = false;
    state_.shouldResetView = true;
    notify();
    viewModel_.handleBeginClick();
}

void BrowserWindowModel::beginHere(const Uuid& branchId, const std::optional<Uuid>& subtopicId) {
    // The target is stored before handleBeginClick(), so it is in place for whatever Begin opens;
    // searchModalSearchInBranchAction() later reads the subtopic from here.
    state_.beginTargetBranchId = branchId;
    state_.beginTargetSubtopicId = subtopicId;
    state_.pageViewerWasVisibleBeforeBegin = false;
    state_.searchWasPerformedFromBegin = false;
    notify();
    viewModel_.handleBeginClick();
}

void BrowserWindowModel::setSearchModalShown(bool shown) {
    // The modal's flag lives in the view model, not in state_, so it is compared and written
    // there, while notify() still tells the window's observers.
    if (viewModel_.showSearchModal.get() == shown) return;
    viewModel_.showSearchModal = shown;
    notify();
}

void BrowserWindowModel::searchModalSearchAction(const std::string& url, const std::optional<std::string>& query) {
    // The parsed address serves only the log, which gets a redacted form and just whether a query
    // was given. The loader receives the original string, even if it did not parse.
    const auto parsed = Url::parse(url);
    logLine("🎬 BrowserWindowModel: onSearch callback triggered with URL: " +
            (parsed ? parsed->redactedForLog() : std::string("(invalid)")) +
            ", query: " + (query ? std::string("(given)") : std::string("(none)")));
    state_.searchWasPerformedFromBegin = true;
    state_.isNewSearchProbing = true;
    // A search that fails puts the page read now back on screen once its modal closes.
    state_.pageViewerWasVisibleBeforeBegin = !state_.isWebViewHidden;
    // This must follow the line above, which records whether the page was visible; in the other
    // order it would always record true.
    setWebViewHidden(false);
    if (!state_.isViewingPresent) setViewingPresent(true, Date::now());
    // The flag is cleared directly because closeSettings() could also reopen the trough and the
    // chat.
    state_.isShowingSettings = false;
    state_.isShowingChatConsole = false;
    notify();
    // The address and query are captured by value, since the parameters are references that may be
    // gone when the delayed call runs.
    later(0, [this, url, query] { viewModel_.loader().loadURL(url, true, query); });
}

void BrowserWindowModel::searchModalSearchInBranchAction(const std::string& url, const Uuid& branchId,
                                                  const std::optional<std::string>& query) {
    // Copied before the reset below, because both the lookup and the delayed load still need it.
    const auto subtopic = state_.beginTargetSubtopicId;
    state_.beginTargetBranchId.reset();
    state_.beginTargetSubtopicId.reset();
    state_.searchWasPerformedFromBegin = true;
    if (auto* graph = viewModel_.mindmap()) {
        if (const auto index = graph->branchIndex(branchId)) {
            const auto& branch = graph->branches()[*index];
            // toggleCollapsed() is called only for a folded branch, as a toggle would fold an open
            // one. Branches on other maps are left as they are, and without a map the search
            // simply goes on.
            if (graph->isOnCurrentMap(branch) && branch.isCollapsed) graph->toggleCollapsed(branchId);
        }
    }
    if (!state_.isViewingPresent) setViewingPresent(true, Date::now());
    state_.isShowingSettings = false;
    state_.isShowingChatConsole = false;
    // An address already held in this branch and subtopic is shown from its existing node; only a
    // new one is loaded and marked as probing.
    const auto existing = viewModel_.loader().findExistingSiteNode(url, branchId, subtopic);
    if (!existing) {
        state_.isNewSearchProbing = true;
        state_.pageViewerWasVisibleBeforeBegin = !state_.isWebViewHidden;
        setWebViewHidden(false);
        notify();
        later(0, [this, url, branchId, subtopic, query] { viewModel_.loader().loadURLInBranch(url, branchId, subtopic, query); });
        return;
    }
    handlePageClick(*existing);
    // The node is copied into the closure because existing is a local that ends with this call.
    later(0, [this, url, node = *existing, branchId, query] {
        viewModel_.loader().startProbeFromSiteNode(url, node, branchId, query);
    });
}

// ---- Organise and the agent's requests ----------------------------------------------------

bool BrowserWindowModel::openChatPanelFor(bool available, const char* title, const char* task) {
    // Callers pass whether their agent hook is set and invoke it only after a true result. On
    // false the user has already been told why nothing happens.
    if (!available) {
        tell(title, std::string(task) + " needs the agent chat, which this version of Ombrel does not have yet.");
        return false;
    }
    setChatPanelVisible(true);
    notify();
    return true;
}

void BrowserWindowModel::openOrganiseChat(const std::string& prompt, const std::optional<Uuid>& scopeTopicId) {
    if (!openChatPanelFor(static_cast<bool>(agentChatModel.sendOrganiseFlow), "Organise isn't available",
                          "Organising the map"))
        return;
    agentChatModel.sendOrganiseFlow(prompt, scopeTopicId);
}

std::optional<Uuid> BrowserWindowModel::uuidFrom(const nlohmann::json& info, const char* key) {
    // A missing key and a value that is not a string both give nullopt; get<std::string>() would
    // throw on the latter.
    const auto it = info.find(key);
    if (it == info.end() || !it->is_string()) return std::nullopt;
    return Uuid::parse(it->get<std::string>());
}

void BrowserWindowModel::handleOrganiseTopic(const platform::Notification& n) {
    const auto id = uuidFrom(n.userInfo, "branchId");
    auto* graph = viewModel_.mindmap();
    // A request without a usable id or an open map is dropped silently, whereas a topic that has
    // left the map is reported to the user.
    if (!id || !graph) return;
    const auto& branches = graph->branches();
    const auto it = std::find_if(branches.begin(), branches.end(), [&](const Branch& b) { return b.id == *id; });
    if (it == branches.end()) {
        tell("Can't organise that topic", "The topic is no longer in the map.");
        return;
    }
    // The prompt names the topic by the first eight characters of its id in capitals, so 3f2a9c1e
    // becomes 3F2A9C1E. The full id goes along separately as the scope.
    std::string prefix = it->id.toString().substr(0, 8);
    std::transform(prefix.begin(), prefix.end(), prefix.begin(), [](unsigned char c) { return std::toupper(c); });
    openOrganiseChat(organise_prompt::reorganiseTopic(it->name, prefix), it->id);
}

void BrowserWindowModel::handleRegeneratePage(const platform::Notification& n) {
    const auto pageId = uuidFrom(n.userInfo, "pageId");
    const auto title = n.userInfo.find("title");
    // The page id and title are required, and without them the request is dropped. The branch and
    // conversation ids are optional and may be passed on as nullopt.
    if (!pageId || title == n.userInfo.end() || !title->is_string()) return;
    if (!openChatPanelFor(static_cast<bool>(agentChatModel.regeneratePage), "Can't regenerate the page",
                          "Regenerating a page"))
        return;
    agentChatModel.regeneratePage(*pageId, title->get<std::string>(), uuidFrom(n.userInfo, "branchId"),
                                  uuidFrom(n.userInfo, "conversationId"));
}

}  // namespace ombrel::app
