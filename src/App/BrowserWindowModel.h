#pragma once

#include "App/ControlBarModel.h"
#include "App/DefaultBrowserSetup.h"
#include "App/KeyboardShortcutHandler.h"
#include "App/SandboxMigration.h"
#include "App/MapPaneModel.h"
#include "App/MapPaneToolbarModel.h"
#include "App/MapSheetForm.h"
#include "App/RootSeams.h"
#include "App/RootState.h"
#include "App/SearchController.h"
#include "Platform/RgbaColor.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SandboxMigrationPaths.h"
#include "Platform/Scheduler.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"

#include <nlohmann/json_fwd.hpp>
#include <sigc++/sigc++.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ombrel {
struct Branch;
struct Page;
struct SiteNode;
class BrowserViewModel;
class ChatPanelSuggestions;
class ImportPipeline;
class MCPPermissionPromptCoordinator;
struct MCPPermissionPrompt;
class OrganiseApprovalCoordinator;
enum class MCPPermissionDecision;
class SettingsManager;
struct AutofillState;
namespace chat {
class ChatPanelViewModel;
}
namespace search {
struct MindmapSearchResult;
}
}

namespace ombrel::app {

class MapCommands;
class PageViewerModel;
class ShareSheetsModel;
class StartupDockModel;
class TroughColumnModel;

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

/// The browser window's model, the window without its widgets: built by the application
/// over the browser view model and handed to the window, it holds the window-wide state
/// (`RootState`), the handlers of the application's notifications and key actions, the
/// Escape chain, the overlay stack, the pane switches, the Organise hand-off, the search
/// modal's callbacks, the flows that bring topics and websites back from the timeline,
/// and the models of the window's parts (the map's commands, the trough column, the
/// startup dock, the page viewer), through which the window reaches the view model's
/// parts. The window's widgets observe `state()` through `changed()` and send their events
/// here. Deferred steps go through the main scheduler. Main thread only.
///
/// Split by feature: construction, notifications, value observers and keys
/// (BrowserWindowModel.cpp), pane and panel actions, Begin and the search modal
/// (BrowserWindowModelActions.cpp), resurrection, restore loads and reveals
/// (BrowserWindowModelRestore.cpp), the overlay stack and its item actions
/// (BrowserWindowModelOverlays.cpp).
class BrowserWindowModel {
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

    BrowserWindowModel(BrowserViewModel& viewModel, SettingsManager& settings, Environment environment = {});
    ~BrowserWindowModel();
    BrowserWindowModel(const BrowserWindowModel&) = delete;
    BrowserWindowModel& operator=(const BrowserWindowModel&) = delete;

    /// The window lends its engine calls once it exists, and takes them back (an empty
    /// environment) when it goes.
    void setEnvironment(Environment environment) { environment_ = std::move(environment); }

    const RootState& state() const { return state_; }
    /// Emitted after every change of the state (the widgets redraw from it).
    sigc::signal<void()>& changed() { return changed_; }
    /// Whether Back and Forward through site nodes lead anywhere changed (the map pane's
    /// toolbar shows them).
    sigc::signal<void()>& siteNodeStepsChanged() { return siteNodeStepsChanged_; }
    /// What the window's parts ask of the view model: the map's commands (from the canvas
    /// and the site list), the trough column beside the page, the startup dock and the
    /// page viewer.
    MapCommands& mapCommands() const { return *mapCommands_; }
    TroughColumnModel& troughColumn() const { return *troughColumn_; }
    StartupDockModel& startupDock() const { return *startupDock_; }
    /// Which web view the page viewer shows, and its page commands.
    PageViewerModel& pageViewer() const { return *pageViewer_; }
    /// The control bar's state and commands.
    ControlBarModel& controlBar() { return controlBar_; }
    /// The map pane's map, its site node on show and the canvas's wiring.
    MapPaneModel& mapPane() { return mapPane_; }
    /// The search window's and the in-map search's states and answers.
    SearchController& search() { return search_; }
    /// The one-time pin hints the window draws: the tip to switch to the stacked topic view
    /// (armed, came into view, dismissed) and the page whose pin carries the new-window hint.
    Published<bool>& stackViewTipArmed() const;
    /// Whether the stacked-view tip is due: armed, and not seen before.
    bool isStackViewTipDue() const;
    void stackViewTipDidAppear();
    void dismissStackViewTip();
    Published<std::optional<Uuid>>& newWindowPinHintPageId() const;
    /// The share sheets: what they show and where their answers go.
    ShareSheetsModel& sharing() const { return *shareSheets_; }
    /// Whether the agent chat can be offered (the control bar's chat button).
    bool isAgentChatAvailable() const;

    // ---- What the window's views are made over (BrowserWindowModelParts.cpp) ---------
    /// The agent chat's model (the map's conversations, run by the view model's agent),
    /// the model of its suggestion pills (the topic suggestions of the site node on
    /// show) and the coordinator whose Organise proposals the chat shows.
    std::unique_ptr<chat::ChatPanelViewModel> makeChatModel() const;
    std::unique_ptr<ChatPanelSuggestions> makeChatSuggestions() const;
    OrganiseApprovalCoordinator& chatOrganiseCoordinator() const;
    /// The form of a map sheet over the open map (none without one).
    std::shared_ptr<MapSheetForm> makeMapSheetForm(MapSheetForm::Kind kind, std::function<void()> onDismiss) const;
    /// The pipeline the import wizard builds maps with, and whether the AI backend can
    /// name what it imports.
    ImportPipeline& importPipeline() const;
    bool hasFullAIBackend() const;
    /// Where the earlier build's data is (the migration prompt names the folder).
    const SandboxMigrationPaths& sandboxPaths() const;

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
    /// Prints the page on screen (Ctrl+P and the control bar's print button), through the
    /// window's print dialog.
    void printCurrentPage();
    void findBarShortcut();

    // ---- Toggles and panels (BrowserWindowModelActions.cpp) --------------------------------
    void triggerBegin();
    void triggerBeginHere();
    void toggleSearch();
    /// Hides or shows the page viewer. With no current site node it does nothing,
    /// unless `startPageViewerToggles`: then the viewer holding the start page hides
    /// for the map alone, and shows again.
    void togglePageViewer();
    bool startPageViewerToggles = false;
    void toggleTrough();
    /// Expand mode: the viewer fills the window without trough and chat panel, and
    /// leaving it restores them (BrowserWindowModelPaneToggles.cpp). `windowWidth`: the
    /// window's content width, when known.
    void toggleExpandMode(std::optional<double> windowWidth = std::nullopt);
    void abandonExpandModeOnManualPanelChange();
    /// Shows or hides the agent chat panel; the choice is remembered, and a change by
    /// hand ends expand mode.
    void setChatPanelVisible(bool visible);
    /// The buttons over the map pane's top trailing corner, and what each does.
    std::vector<MapPaneToolbarItem> mapPaneToolbar(bool showsFullControls) const;
    void mapPaneToolbarAction(MapPaneControl control, double windowWidth);
    /// A modal (search, page picker) is up: the viewer and trough toggles wait.
    bool isViewToggleDisabled() const;
    /// A modal is up: the page underneath takes no input.
    bool isAnyModalShowing() const;
    /// Opens the settings pane; while it is open it stays open (the menu command never
    /// leaves the user without a visible settings pane).
    void toggleSettings();
    /// Opens the settings pane (scrolled to `section`, an id of `settings_catalog`); the
    /// trough and the chat panel close meanwhile.
    void openSettings(const std::optional<std::string>& section);
    /// Closes the settings, bringing back the trough and the chat panel they closed.
    void closeSettings();
    /// The control bar's settings button: opens the settings, or closes them.
    void toggleSettingsPane();
    void closeChatConsole();
    void setWebViewHidden(bool hidden);
    void setPageTroughVisible(bool visible);
    void setPageViewerFullscreen(bool fullscreen);
    void setSplitRatio(double ratio);
    void setMindmapSearching(bool searching);
    void setShowingFindBar(bool showing);
    void setViewingPresent(bool present, const std::optional<Date>& date = std::nullopt);
    void returnToPresent();
    void setSelectedSiteNode(HeldRecord<SiteNode> node);
    void setHoveringClosePageView(bool hovering);
    void dismissNotice();
    /// Consumes the canvas requests once the canvas has acted on them.
    void clearScrollToSiteNodeTrigger();
    void clearResetViewRequest();
    /// Asks the canvas to fit its view again.
    void requestResetView();
    void clearBeginTrigger();

    // Pane switching.
    void openToMapView(double windowWidth);
    void openToStackView(double windowWidth);
    void applyPaneLayout(bool listFlag, double ratio);
    /// The list mode for a split ratio and window width (the 280/380 hysteresis).
    void updateListModeForWidth(double ratio, double width);
    void stepBackSiteNode();
    void stepForwardSiteNode();
    /// Whether stepping back or forward through the visited site nodes leads anywhere
    /// (`siteNodeStepsChanged` tells of a change).
    bool canStepBackSiteNode() const;
    bool canStepForwardSiteNode() const;
    /// Whether an AI backend is set up (the map's settings gear warns while none is).
    bool hasAIBackend() const;

    // ---- The open map as the window's controls read it (BrowserWindowModelMap.cpp) ---------
    /// Whether the open map has topics: open ones (`currentMapHasLiveTopics`), or any.
    bool currentMapHasLiveTopics() const;
    bool currentMapHasAnyTopics() const;
    /// The maps holding a live site node whose web view plays sound.
    std::set<std::int64_t> mapsPlayingSound() const;
    /// The colours of the open map's palette (none without a map).
    std::vector<RgbaColor> openMapPalette() const;
    /// When the map's earliest visit was (none without a map): where the timeline starts.
    std::optional<Date> mapEarliestDate() const;

    // Begin, canvas callbacks and the search modal.
    void beginFromCanvas();
    void beginHere(const Uuid& branchId, const std::optional<Uuid>& subtopicId);
    /// Opens a site node from the map (BrowserWindowModelPageClicks.cpp): in the present it
    /// becomes current and its page shows; in the past the historical prompt offers it.
    void handlePageClick(const SiteNode& node) { openSiteNode(node, std::nullopt); }
    /// The same at one of its pages (`page`, else the page the node opens at).
    void openSiteNode(const SiteNode& node, const std::optional<Url>& page);
    /// A startup tile: its page opens (in the past, the prompt offers its site node).
    void handleStartupTileClick(const Uuid& pageId);
    /// A hit of the in-map search: the search closes and the hit's site node opens.
    void handleMindmapSearchResult(const search::MindmapSearchResult& result);
    void searchModalSearchAction(const std::string& url, const std::optional<std::string>& query);
    void searchModalSearchInBranchAction(const std::string& url, const Uuid& branchId,
                                         const std::optional<std::string>& query);
    void setSearchModalShown(bool shown);

    // Organise hand-off and the agent's requests.
    void openOrganiseChat(const std::string& prompt, const std::optional<Uuid>& scopeTopicId);
    void handleOrganiseTopic(const platform::Notification& notification);
    /// An agent's open of a page ("siteNodeId", and "pageId" for the page): where a user's
    /// click on it goes (BrowserWindowModelPageClicks.cpp).
    void handleAgentOpenPage(const platform::Notification& notification);
    /// How long after an agent's open the chat keeps its conversation through the topic
    /// switch the open makes.
    static constexpr double kAgentOpenChatResetPause = 3.0;
    /// A request's id member as text ("siteNodeId"); none when absent or no id.
    static std::optional<Uuid> uuidFrom(const nlohmann::json& info, const char* key);
    void handleRegeneratePage(const platform::Notification& notification);
    /// Opens the chat panel for a request the agent chat carries out; when the chat cannot
    /// (`available` false), tells the user `title` and that `task` needs it, and gives false.
    bool openChatPanelFor(bool available, const char* title, const char* task);

    // ---- Closing pages and site nodes (BrowserWindowModelClosing.cpp) ------------------------
    /// Closes one page of the site node; when it was the node's current page, the page
    /// the removal leaves as last viewed (else the one visited most recently) shows next.
    void closePage(const Uuid& pageId, const SiteNode& siteNode);
    /// Closes what the viewer shows: the whole site node when it has no pinned page, the
    /// pinned page on screen, or else makes way for the latest pinned page.
    void closeCurrentPage();
    void activatePinnedPage(const Page& page, const SiteNode& siteNode);
    /// Removes the site node from the map (with its subtree when asked).
    void handlePrune(const SiteNode& siteNode, bool includeSubtree);
    void handleCloseSiblings(const SiteNode& siteNode);

    // ---- Site header and trough (BrowserWindowModelSiteHeader.cpp) --------------------------
    /// Loads the site's front page in the page on screen.
    void navigateToSiteRootAction(const SiteNode& node);
    /// Starts a new search from the current place with the site's link filled in.
    void editSiteLinkAction(const SiteNode& node);
    void selectTroughHistoryPageAction(const Page& page, const SiteNode& node);
    /// Shows the chat console in place of the page (a placeholder site node holds the
    /// page side while none is current).
    void openChatConsole();

    // ---- Timeline restores (BrowserWindowModelRestore.cpp) ---------------------------------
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

    // ---- Overlay stack (BrowserWindowModelOverlays.cpp) ------------------------------------
    /// The present layers, bottom to top (by z-index, equal values in listed order).
    std::vector<OverlayEntry> overlayStack() const;
    /// The MCP prompt to show: the first pending one from an outside session.
    std::optional<MCPPermissionPrompt> chosenMCPPrompt() const;
    /// Closes the layer as its own close or cancel would; false when it has none.
    bool dismissOverlay(OverlayLayer layer);
    void resolveMCPPromptAction(const Uuid& promptId, MCPPermissionDecision decision);
    /// The Organise preview's answer: its proposal applied, or rejected.
    void resolveOrganiseAction(bool apply);
    void publishSummaryAction();
    void cancelSummaryPublishAction();
    void publishAgentPageAction();
    void cancelAgentPagePublishAction();
    void clearTopicSummaryErrorAction();
    void resolveSitePermissionAction(std::optional<SitePermissionAnswer> answer);
    void dismissNewMapAction();
    void dismissEditMapAction();
    void dismissDefaultBrowserPromptAction();
    void proceedWithUpdateAction();
    void dismissUpdateAvailableAction();
    void dismissUpToDateAction();
    void dismissUpdateErrorAction();
    void dismissPagePickerAction();
    // The page picker (BrowserWindowModelPagePicker.cpp).
    /// Opens the picker over the window for a site node's live pages.
    void openPagePickerAction(const SiteNode& node);
    /// A picked page: the picker closes and the page opens in the viewer.
    void pickPageAction(const Url& url, const SiteNode& node);
    /// Closes one page of the picker's site node; the picker stays while pages remain.
    void closePageButtonAction(const Uuid& pageId, const SiteNode& node);
    /// A new topic from a picked page, back in the present.
    void newTopicFromPickedPageAction(const Url& url);
    /// The historical prompt's site node, its pages in the picker.
    void browseHistoricalPagesAction();

    // ---- Prompts (BrowserWindowModelPrompts.cpp) -------------------------------------------
    /// Whether the historical prompt's topic, or its website in the live topic, has
    /// been closed since (worked out from the live map each time).
    struct HistoricalPromptFlags {
        bool isBranchDeleted = false;
        bool isSiteNodeDeleted = false;
        bool operator==(const HistoricalPromptFlags&) const = default;
    };
    HistoricalPromptFlags historicalPromptFlags() const;
    /// The colours of the current map's palette (the default palette without a map).
    std::vector<RgbaColor> currentPalette() const;
    /// Offers to become the default browser half a second from now, when
    /// `shouldOffer` still says so then.
    void scheduleDefaultBrowserOffer(std::function<bool()> shouldOffer);
    /// A default-browser offer will be scheduled later (after the first page): the AI
    /// setup wizard waits for it meanwhile.
    void expectDefaultBrowserOffer() { defaultBrowserOfferPending_ = true; }
    /// At the window's first showing: asks the setup coordinator whether the AI setup
    /// wizard must show; when it need not, the model check runs at once, else once the
    /// wizard is done (BrowserWindowModelAISetup.cpp). `onDeviceModelAvailable`: none asks the
    /// shared on-device status.
    void decideAISetupAtFirstShow(std::optional<bool> onDeviceModelAvailable = std::nullopt);
    /// Whether the first showing's AI set-up is decided (the wizard, the banner or nothing).
    bool hasDecidedAISetup() const { return decidedAISetup_; }
    /// The wizard called its completion: it goes, and what waited for it runs.
    void completeAISetupWizard();
    /// The import wizard finished or was skipped: it goes, and is not reopened at launch.
    void completeMigrationWizard();
    /// The import wizard offered at launch (`MigrationWizardModel::shouldOfferAtLaunch`:
    /// it was open when the program last ended, or another browser is there and the
    /// import neither done nor skipped), asked once the first showing's AI set-up needs
    /// no wizard, and each time that wizard closes; after the default-browser card and
    /// the AI set-up, one offer at a time (BrowserWindowModelAISetup.cpp).
    void offerMigrationWizardInTurn();
    /// Counts the other browsers the launch offer looks for and answers on the main
    /// thread; none: `MigrationWizardModel::countBrowsersInBackground` in the user's home.
    std::function<void(std::function<void(std::size_t)>)> countBrowsersForImportOffer;
    /// Escape or "Set Up Later" in the wizard: the setup counts as put off (the AI stays
    /// off until the user sets it up from Settings or the banner) and the wizard goes.
    void setUpAILaterAction();
    /// The banner's "Set Up AI…": the banner goes and the wizard shows.
    void openAISetupFromNoticeAction();
    /// The banner goes (its close button).
    void dismissAISetupNoticeAction();
    /// Whether a card, sheet or wizard is laid over the window (tutorial tips wait).
    bool isShowingCardOrSheet() const;
    void setDontShowDefaultBrowserAgain(bool dontShow);
    /// "Have it": asks the desktop; the card closes when it accepted and says what
    /// went wrong when it refused.
    void acceptDefaultBrowserAction(const std::function<DefaultBrowserOutcome()>& makeDefault);
    /// Escape on the update offer: the card goes and the offer stays pending.
    void hideUpdateAvailableAction();
    /// What the migration prompt needs of the program around it (tests replace it).
    struct MigrationHooks {
        /// Copies the earlier build's data for the restart (blocking).
        std::function<SandboxCopyResult()> copyForRelaunch;
        /// Runs `job` off the main thread and hands its result to `done` on it.
        std::function<void(std::function<SandboxCopyResult()> job, std::function<void(SandboxCopyResult)> done)>
            runInBackground;
        /// Tells the user the data is copied and restarts the program once they answer.
        std::function<void()> announceRestart;
    };
    MigrationHooks migrationHooks;
    /// "Retry Migration": copies first; only a copy that ran to its end closes the
    /// prompt and restarts, anything else stays on the card with what went wrong.
    void retryMigrationAction();
    /// "Skip — Start Fresh": never asks again.
    void skipMigrationAction();
    bool isShowingMigrationPrompt() const;
    // ---- Tutorial hints and attention effects (BrowserWindowModelTutorials.cpp) -------------
    /// The first pin: opens the trough and points at its toggle (the trigger tests the
    /// seen flag, this does not).
    void triggerTroughTutorial();
    /// Ends the trough hint and its callout ("Got it", or a click on the toggle).
    void dismissTroughTutorial();
    /// The first divider drag that leaves the page viewer full width.
    void triggerFullscreenArrowTutorial();
    /// The first time the page viewer is hidden with its toggle.
    void triggerFullscreenGripTutorial();
    void dismissFullscreenArrowTutorial();
    void dismissFullscreenGripTutorial();
    /// A short ripple on the chat button (an agent message arrived unseen).
    void fireChatRipple();
    /// A longer halo around the chat button (chat suggestions for the topic are ready).
    void fireChatHalo();
    /// A short ripple on the downloads button (a download landed).
    void fireDownloadRipple();
    /// Where the control bar's chat and downloads buttons are, in window points.
    void setChatButtonFrame(const RootRect& frame);
    void setDownloadButtonFrame(const RootRect& frame);
    /// Asks the stack list to scroll to its top (after a focus or a collapse-all).
    void bumpStackScrollToTop();
    static constexpr double kTutorialCalloutDelay = 0.8;
    static constexpr double kFullscreenTutorialDuration = 8.0;
    static constexpr double kChatRippleDuration = 2.5;
    static constexpr double kChatHaloDuration = 6.5;
    static constexpr double kDownloadRippleDuration = 2.5;
    // ---- Follow-ups (BrowserWindowModelFollowUps.cpp) ---------------------------------------
    /// Control+Shift+R: reloads the page from the network.
    void hardReloadShortcut();
    /// The menu's "Re-analyze Topic Names" (Control+Alt+R): the topic on show is named again.
    void reanalyzeTopicNamingShortcut();

    // ---- Page viewer frame (BrowserWindowModelPageFrame.cpp) --------------------------------
    /// The page viewer pane measured `width` points wide: remembered while the viewer
    /// shows (a pane collapsed to 2 points or less is not a width), so that the page
    /// keeps it while the viewer is hidden.
    void recordViewerWidth(double width);
    /// The page viewer's title bar measured `height` points high (the exit grip starts
    /// below it); true when that changed the stored height.
    bool recordTitleBarHeight(double height);
    /// One movement of a drag of the exit grip of a full-width viewer: the viewer goes
    /// back beside the map, and hiding it later no longer brings the full width back.
    void exitFullscreenFromGrip();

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
    /// The autofill layers' flags, from the autofill coordinator's state (BrowserWindowModelPrompts.cpp).
    void followAutofill(const AutofillState& autofill);
    void notify();
    /// Sets one field of the window's state (`std::nullopt` clears an optional one); the
    /// window hears of it only when it changed.
    template <class Field, class Value>
    void change(Field& field, Value&& value) {
        if (field == value) return;
        field = std::forward<Value>(value);
        notify();
    }
    platform::Scheduler& scheduler() const { return platform::Scheduler::main(); }
    /// Runs `job` later on the main queue while this root view lives.
    void later(double seconds, std::function<void()> job);
    /// The first-launch offers come one after another: the AI setup wizard waits while
    /// the default-browser offer is on its way or on screen.
    bool defaultBrowserOfferPending_ = false;
    bool aiWizardWaitsForDefaultBrowser_ = false;
    /// The import wizard's launch offer is to be asked, when no other offer is up.
    bool migrationOfferDue_ = false;
    bool decidedAISetup_ = false;
    /// Shows the AI setup wizard once no default-browser offer is pending or up.
    void showAISetupWizardInTurn();
    /// Scrolls the page trough to a node: now, or `after` seconds later (once the page
    /// viewer has opened).
    void triggerScrollToSiteNode(const Uuid& id, std::optional<double> after);
    void tell(const std::string& title, const std::string& message);
    void resetViewWhenNothingIsCurrent();

    void onWebViewHiddenChanged(bool hidden);
    void onCurrentSiteNodeChanged(const std::optional<Uuid>& id);
    void onSearchModalChanged(bool shown);
    void onNewSearchProbeError(const std::optional<std::string>& error);
    void onScrollToSiteNodeId(const std::optional<Uuid>& id);
    void onMindmapFocusRequest(const std::optional<Uuid>& id);
    void onViewingPresentChanged(bool present);
    void observeChatHalo(const std::optional<SiteNode>& node);
    void observeTutorialTriggers();
    void observeFollowUps();
    /// The banners saying the AI is off go once a backend works again.
    void followAIBackend();
    void onPinRevealRequest(const std::optional<LivePinsSeam::PinRevealRequest>& request);
    void onTranslatePairUnsupported(bool unsupported);
    void onChatBatchLanded(const Uuid& branchId);
    /// Fills the suggestion seam from the view model's topic suggestions.
    void connectChatSuggestions();
    /// Ends the chat halo at once (the user opened the chat).
    void hideChatHalo();
    void zoomBy(double (*step)(double));
    void openExternalURL(const platform::Notification& notification);

    BrowserViewModel& viewModel_;
    SettingsManager& settings_;
    Environment environment_;
    RootState state_;
    sigc::signal<void()> changed_;
    sigc::signal<void()> siteNodeStepsChanged_;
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
    int seenDownloadStartedTick_ = 0;
    int seenChatArrivalTick_ = 0;
    // Declared last, so they go first: they hold connections to the state above.
    std::unique_ptr<MapCommands> mapCommands_;
    std::unique_ptr<TroughColumnModel> troughColumn_;
    std::unique_ptr<StartupDockModel> startupDock_;
    std::unique_ptr<PageViewerModel> pageViewer_;
    std::unique_ptr<ShareSheetsModel> shareSheets_;
    ControlBarModel controlBar_;
    MapPaneModel mapPane_;
    SearchController search_;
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
/// The front page of the node's site: same scheme, host and port, path "/". None for
/// an address without a web host.
std::optional<Url> siteRootURL(const SiteNode& node);
/// The link of a site node: its last viewed page's address, else its own.
Url siteLink(const SiteNode& node);

}  // namespace ombrel::app
