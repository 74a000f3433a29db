#pragma once

#include "App/KeyboardShortcutHandler.h"
#include "App/RootSeams.h"
#include "App/RootState.h"
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "Models/RgbaColor.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Scheduler.h"
#include "Platform/WebView.h"
#include "ViewModels/BrowserViewModel.h"

#include <sigc++/sigc++.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {
class SettingsManager;
}

namespace ombrel::app {

/// The layers of the root view's overlay stack, in the order the stack lists them.
enum class OverlayLayer {
    pagePicker, searchModal, aiSetupWizard, migrationWizard, shareExport, shareImport, migrationPrompt,
    historicalPrompt, defaultBrowserPrompt, updateAvailable, upToDate, updateError, autofillPrompt,
    savePasswordBanner, sitePermissionBanner, addressFormBanner, cardFormBanner, saveAddressBanner, saveCardBanner,
    newMapSheet, editMapSheet, mcpPermissionPrompt, organiseProgress, organisePreview, summaryPublishConfirm,
    agentPagePublishConfirm, publishFailedBanner,
};

/// One present layer of the overlay stack and its stacking value.
struct OverlayEntry {
    OverlayLayer layer;
    int zIndex;
    bool operator==(const OverlayEntry&) const = default;
};

/// What Escape did, the first matching step of the Escape chain.
enum class EscapeStep {
    none, exitVideoFullscreen, dismissSitePermission, closeOverlay, closeFindBar, closeMindmapSearch, stopLoading,
    closeChatConsole, closeSettings,
};

/// The root view's logic without its widgets: the window-wide state (`RootState`), the
/// handlers of the application's notifications and key actions, the Escape chain, the
/// overlay stack, the pane switches, the Organise hand-off, the search modal's
/// callbacks, and the flows that bring topics and websites back from the timeline.
/// The window's widgets observe `state()` through `changed()` and send their events
/// here. Deferred steps go through the main scheduler. Main thread only.
///
/// Split by feature: construction, notifications, value observers and keys
/// (ContentView.cpp), pane and panel actions, Begin and the search modal
/// (ContentViewActions.cpp), resurrection, restore loads and reveals
/// (ContentViewRestore.cpp), the overlay stack and its item actions
/// (ContentViewOverlays.cpp).
class ContentView {
public:
    /// What the window lends the root view: the engine calls that need the toolkit.
    struct Environment {
        std::function<double(platform::WebView&)> zoomLevel;
        std::function<void(platform::WebView&, double)> setZoomLevel;
        /// Asks where to save the page on view, then saves it.
        std::function<void()> saveCurrentPage;
        std::function<void()> printCurrentPage;
        /// Gives the web view the keyboard focus when its window is the active one.
        std::function<void(platform::WebView&)> focusWebView;
        /// Leaves a video shown full screen inside the page viewer.
        std::function<void()> exitVideoFullscreen;
        /// Closes the page shown in the page viewer.
        std::function<void()> closeCurrentPage;
    };

    ContentView(BrowserViewModel& viewModel, SettingsManager& settings, Environment environment = {});
    ~ContentView();
    ContentView(const ContentView&) = delete;
    ContentView& operator=(const ContentView&) = delete;

    const RootState& state() const { return state_; }
    /// Emitted after every change of the state (the widgets redraw from it).
    sigc::signal<void()>& changed() { return changed_; }
    BrowserViewModel& viewModel() const { return viewModel_; }

    /// The chat panel's hooks (empty until the chat panel exists).
    AgentChatSeam agentChatModel;
    /// Pending values of the prompts whose subsystems come later.
    PendingPromptValues pendingPrompts;
    /// The hooks of the subsystems the root view's handlers follow that come later
    /// (topic suggestions, live pins, translation, topic naming); unset until they exist.
    SuggestionCoordinatorSeam suggestionCoordinator;
    LivePinsSeam livePins;
    TranslationSeam translation;
    TopicNamingSeam topicNaming;
    OrganiseApprovalCoordinator& organiseCoordinator() const { return *organiseCoordinator_; }
    MCPPermissionPromptCoordinator& mcpPermissionCoordinator() const { return *mcpCoordinator_; }
    void setCoordinatorsForTesting(OrganiseApprovalCoordinator* organise, MCPPermissionPromptCoordinator* mcp);

    // ---- Keys -----------------------------------------------------------------------
    /// Fills the handler's fourteen key actions and its Escape question.
    void installKeyActions(KeyboardShortcutHandler& handler);
    /// Whether Escape has something to do now (else the key goes to the page).
    bool wantsEscape() const;
    /// Runs the first matching step of the Escape chain.
    EscapeStep handleEscape();
    void closePageShortcut();
    void forwardShortcut();
    void findBarShortcut();

    // ---- Toggles and panels (ContentViewActions.cpp) --------------------------------
    void triggerBegin();
    void triggerBeginHere();
    void toggleSearch();
    void togglePageViewer();
    void toggleTrough();
    /// Opens the settings pane; while it is open it stays open (the menu command never
    /// leaves the user without a visible settings pane).
    void toggleSettings();
    void openSettings(const std::optional<std::string>& section);
    void closeSettings();
    void closeChatConsole();
    void setWebViewHidden(bool hidden);
    void setPageTroughVisible(bool visible);
    void setPageViewerFullscreen(bool fullscreen);
    void setSplitRatio(double ratio);
    void setMindmapSearching(bool searching);
    void setShowingFindBar(bool showing);
    void setViewingPresent(bool present, const std::optional<Date>& date = std::nullopt);
    void returnToPresent();
    void setSelectedSiteNode(const std::optional<SiteNode>& node);
    void setHoveringClosePageView(bool hovering);
    void dismissNotice();
    /// Consumes the canvas requests once the canvas has acted on them.
    void clearScrollToPageTrigger();
    void clearResetViewRequest();
    void clearBeginTrigger();

    // Pane switching.
    void openToMapView(double windowWidth);
    void openToStackView(double windowWidth);
    void applyPaneLayout(bool listFlag, double ratio);
    /// The list mode for a split ratio and window width (the 280/380 hysteresis).
    void updateListModeForWidth(double ratio, double width);
    void stepBackSiteNode();
    void stepForwardSiteNode();

    // Begin, canvas callbacks and the search modal.
    void beginFromCanvas();
    void beginHere(const Uuid& branchId, const std::optional<Uuid>& subtopicId);
    void handlePageClick(const SiteNode& node);
    void searchModalSearchAction(const std::string& url, const std::optional<std::string>& query);
    void searchModalSearchInBranchAction(const std::string& url, const Uuid& branchId,
                                         const std::optional<std::string>& query);
    void exploreSuggestionAction(const Url& url);
    void setSearchModalShown(bool shown);

    // Organise hand-off and the agent's requests.
    void openOrganiseChat(const std::string& prompt, const std::optional<Uuid>& scopeTopicId);
    void handleOrganiseTopic(const platform::Notification& notification);
    void handleAgentOpenPage(const platform::Notification& notification);
    void handleRegeneratePage(const platform::Notification& notification);

    // ---- Timeline restores (ContentViewRestore.cpp) ---------------------------------
    void bringBackTopicAction();
    void newTopicFromHistoricalPageAction();
    void dismissHistoricalPromptAction();
    void resurrectBranch(const Branch& branch, const SiteNode& clickedPage, const std::optional<Url>& targetPageURL);
    void startNewTopicFromHistoricalPage(const SiteNode& page);
    /// An in-map search hit whose page is gone: the map goes back to its last visit.
    struct DeletedSearchResult {
        Uuid siteNodeId;
        Uuid branchId;
        std::string pageTitle;
        Url pageURL;
        Date lastVisitedAt;
    };
    void handleDeletedSearchResult(const DeletedSearchResult& result);
    void loadSiteNodeAfterRestore(const SiteNode& node, bool wasWebViewHidden, const std::optional<Url>& targetPageURL);
    void revealViewerForProgrammaticOpen(const SiteNode& node);

    // ---- Overlay stack (ContentViewOverlays.cpp) ------------------------------------
    /// The present layers, bottom to top (by z-index, equal values in listed order).
    std::vector<OverlayEntry> overlayStack() const;
    /// The MCP prompt to show: the first pending one from an outside session.
    std::optional<MCPPermissionPromptCoordinator::Prompt> chosenMCPPrompt() const;
    /// Closes the layer as its own close or cancel would; false when it has none.
    bool dismissOverlay(OverlayLayer layer);
    void resolveMCPPromptAction(const Uuid& promptId, MCPPermissionDecision decision);
    void resolveOrganiseAction(OrganiseVerdict verdict);
    void publishSummaryAction();
    void cancelSummaryPublishAction();
    void publishAgentPageAction();
    void cancelAgentPagePublishAction();
    void clearTopicSummaryErrorAction();
    void resolveSitePermissionAction(std::optional<SitePermissionDecision> decision);
    void dismissNewMapAction();
    void dismissEditMapAction();
    void setDefaultBrowserAction(const std::function<void()>& setAsDefaultBrowser);
    void dismissDefaultBrowserPromptAction();
    void proceedWithUpdateAction();
    void dismissUpdateAvailableAction();
    void dismissUpToDateAction();
    void dismissUpdateErrorAction();
    void dismissPagePickerAction();

    // ---- Attention effects and follow-ups (ContentViewFollowUps.cpp) -----------------
    /// Plays the ripple around the downloads button for 2.5 s (a newer start restarts it).
    void fireDownloadRipple();
    /// Plays the ripple around the chat button for 2.5 s.
    void fireChatRipple();
    /// Shows the halo around the chat button for 6.5 s.
    void fireChatHalo();
    /// Opens the page trough and shows its tutorial, the callout 0.8 s later.
    void triggerTroughTutorial();
    /// Command-Shift-R: reloads the page from the network, then names its topic again.
    void hardReloadShortcut();

    // ---- Page viewer title bar ------------------------------------------------------
    std::string currentPageBarTitle() const;
    RgbaColor titleStripColor() const;
    static constexpr RgbaColor ombrelBrand = RgbaColor::rgb(76.0 / 255.0, 140.0 / 255.0, 43.0 / 255.0);

    /// Zoom steps of the page (0.1 between 0.5 and 3.0, 1.0 for actual size).
    static double zoomedIn(double level);
    static double zoomedOut(double level);

private:
    friend class RootActions;  // the pane actions work on the same state
    void observeNotifications();
    void observeViewModel();
    void notify();
    platform::Scheduler& scheduler() const { return platform::Scheduler::main(); }
    /// Runs `job` later on the main queue while this root view lives.
    void later(double seconds, std::function<void()> job);
    /// Scrolls the page trough to a node: now, or `after` seconds later (once the page
    /// viewer has opened).
    void triggerScrollToPage(const Uuid& id, std::optional<double> after);
    void tell(const std::string& title, const std::string& message);

    void onWebViewHiddenChanged(bool hidden);
    void onCurrentSiteNodeChanged(const std::optional<Uuid>& id);
    void onSearchModalChanged(bool shown);
    void onNewSearchProbeError(const std::optional<std::string>& error);
    void onScrollToPageId(const std::optional<Uuid>& id);
    void onMindmapFocusRequest(const std::optional<Uuid>& id);
    void onViewingPresentChanged(bool present);
    void observeChatHalo(const std::optional<SiteNode>& node);
    void observeFollowUps();
    void onPinRevealRequest(const std::optional<LivePinsSeam::PinRevealRequest>& request);
    void onTranslatePairUnsupported(bool unsupported);
    void onChatBatchLanded(const Uuid& branchId);
    void zoomBy(double (*step)(double));
    void openExternalURL(const platform::Notification& notification);

    BrowserViewModel& viewModel_;
    SettingsManager& settings_;
    Environment environment_;
    RootState state_;
    sigc::signal<void()> changed_;
    OrganiseApprovalCoordinator* organiseCoordinator_;
    MCPPermissionPromptCoordinator* mcpCoordinator_;
    std::vector<platform::ObserverToken> observers_;
    std::vector<sigc::connection> connections_;
    platform::LifetimeGuard alive_;
    // The last values the value observers saw.
    std::optional<Uuid> seenSiteNodeId_;
    std::optional<Uuid> seenLastViewedPageId_;
    bool seenShowSearchModal_ = false;
    std::optional<LivePinsSeam::PinRevealRequest> seenPinRevealRequest_;
    int seenPinCreatedTick_ = 0;
    int seenDownloadStartedTick_ = 0;
    int seenChatArrivalTick_ = 0;
};

/// Where the autofill popover goes: its offset from the window's top-left corner for
/// a field `field` (in the web view) of a web view at `webViewFrame`, a popover
/// `promptHeight` high, in a window area `areaWidth` × `areaHeight`.
struct AutofillPlacement {
    double x;
    double y;
    bool operator==(const AutofillPlacement&) const = default;
};
AutofillPlacement autofillPromptPlacement(const RootRect& field, const RootRect& webViewFrame, double promptHeight,
                                          double areaWidth, double areaHeight);
/// The last four digits of a card number, separators dropped.
std::string lastFourDigits(const std::string& cardNumber);
/// Whether a fill meant for `promptDomain` may go into a page on `pageHost` (the page
/// may have navigated elsewhere since the prompt was shown).
bool autofillTargetMatches(const std::optional<std::string>& pageHost, const std::string& promptDomain);

/// The split ratio a pane switch sets: to the canvas 470 (580 with the trough) points,
/// to the list 270 (380), as a share of the window width, clamped to 0.1…0.7.
double paneSwitchRatio(bool toList, bool troughVisible, double windowWidth);
/// The usable map-pane width of the split layout.
double usableMapPaneWidth(double ratio, double windowWidth, bool troughVisible);

}  // namespace ombrel::app
