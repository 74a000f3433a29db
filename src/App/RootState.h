#pragma once

#include "App/HeldRecord.h"
#include "Platform/Date.h"
#include "Platform/Scheduler.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <optional>
#include <string>

namespace ombrel {
struct Branch;
struct SiteNode;
}

namespace ombrel::app {

/// A rectangle in window points.
struct RootRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool operator==(const RootRect&) const = default;
};

/// A short message the window shows the user in its message strip.
struct RootNotice {
    std::string title;
    std::string message;
    bool operator==(const RootNotice&) const = default;
};

/// The window-wide state of the root view: which panes show and how wide, the page
/// viewer's modes, the timeline date, every prompt's flag, the Begin and search
/// flows, tutorials and button ripples. Every field starts at the value given here;
/// the three read from the settings (`splitRatio`, `dragStartRatio`,
/// `isChatPanelVisible`) and the timeline date are filled in by `BrowserWindowModel`'s
/// constructor. Main thread only.
struct RootState {
    // Selection and measured geometry.
    HeldRecord<SiteNode> selectedSiteNode;
    RootRect webViewFrame;
    double autofillPromptHeight = 0.0;
    double titleBarMeasuredHeight = 0.0;
    double panelHeldWidth = 0.0;

    // Split and map-pane mode.
    double splitRatio = 0.4;
    double dragStartRatio = 0.4;
    bool useListView = false;
    bool isHoveringClosePageView = false;
    bool hasInitializedViewMode = false;
    static constexpr double listViewLowerThreshold = 280.0;
    static constexpr double listViewUpperThreshold = 380.0;
    static constexpr double fullscreenSnapWidth = 150.0;

    // Page-viewer modes.
    bool isWebViewHidden = false;
    bool pageViewerHiddenBySystem = false;
    bool skipNextPageViewerSettingsSync = false;
    bool isPageViewerFullscreen = false;
    bool previousPageViewerWasFullscreen = false;
    bool isDraggingDivider = false;
    bool isFullscreen = false;
    bool isVideoFullscreen = false;
    struct VideoFullscreenRestore {
        bool isPageViewerFullscreen = false;
        bool isWebViewHidden = false;
    };
    std::optional<VideoFullscreenRestore> preVideoFullscreenState;
    struct ExpandRestore {
        bool fullscreen = false;
        bool trough = false;
        bool chat = false;
    };
    std::optional<ExpandRestore> preExpandState;
    bool isApplyingExpandMode = false;

    // Timeline and historical prompt.
    Date timelineDate = Date::now();
    bool isViewingPresent = true;
    HeldRecord<SiteNode> historicalPromptPage;
    HeldRecord<Branch> historicalPromptBranch;
    std::optional<Url> historicalPromptTargetPageURL;
    bool shouldResetView = false;

    // Divider drag throttle.
    double lastDividerDragApply = 0.0;
    std::optional<double> pendingDividerRatio;
    static constexpr double dividerDragMinIntervalSec = 1.0 / 30.0;

    // Prompts and modals.
    bool showDefaultBrowserPrompt = false;
    bool dontShowDefaultBrowserAgain = false;
    bool showUpdateAvailablePrompt = false;
    bool showUpToDatePrompt = false;
    std::optional<std::string> showUpdateErrorMessage;
    std::string updateVersion;
    /// What the desktop answered when it refused to make Ombrel the default browser.
    std::optional<std::string> defaultBrowserRefusal;
    /// The migration prompt's retry is copying; what its last attempt found.
    bool isRetryingMigration = false;
    std::optional<std::string> migrationRetryMessage;

    // Begin and search.
    bool shouldTriggerBegin = false;
    bool pageViewerWasVisibleBeforeBegin = false;
    bool searchWasPerformedFromBegin = false;
    bool showAISetupWizard = false;
    /// The banner offering the AI setup wizard ("Set Up AI…"): why the AI is off.
    std::optional<std::string> aiSetupNotice;
    bool showMigrationWizard = false;
    std::optional<Uuid> beginTargetBranchId;
    std::optional<Uuid> beginTargetSubtopicId;
    std::string beginPrefillText;
    std::optional<Uuid> scrollToSiteNodeTrigger;
    int stackScrollToTopVersion = 0;
    bool isOpeningFromClick = false;
    bool isFrameToggling = false;

    // Side panes.
    bool isPageTroughVisible = false;
    bool isChatPanelVisible = false;
    bool isShowingSettings = false;
    bool isShowingChatConsole = false;
    bool webViewWasHiddenBeforeConsole = false;
    bool troughWasOpenBeforeSettings = false;
    bool chatWasOpenBeforeSettings = false;
    bool pageViewerWasHiddenBeforeSettings = false;
    std::optional<std::string> scrollSettingsToSection;
    bool showNewMapModal = false;
    bool showEditMapModal = false;

    // Tutorials, ripples and halo.
    bool showTroughTutorial = false;
    bool showTroughCallout = false;
    bool showFullscreenArrowTutorial = false;
    bool showFullscreenGripTutorial = false;
    bool showFullscreenGripCallout = false;
    bool showDownloadRipple = false;
    RootRect chatButtonFrame;
    RootRect downloadButtonFrame;
    int downloadAnimTick = 0;
    std::optional<platform::Scheduler::TimerId> downloadRippleHideTask;
    bool showChatRipple = false;
    int chatAnimTick = 0;
    std::optional<platform::Scheduler::TimerId> chatRippleHideTask;
    bool showChatHalo = false;
    int chatHaloTick = 0;
    std::optional<platform::Scheduler::TimerId> chatHaloHideTask;
    std::optional<Uuid> lastChatHaloBranchId;

    // Search and the rest.
    bool isNewSearchProbing = false;
    bool isMindmapSearching = false;
    bool showTranslateUnsupportedNotice = false;
    /// What that notice says (empty: the general wording).
    std::string translateNoticeText;
    /// While a translation downloads its language model first: which, how large and
    /// how far it has come, told in the same place while no other notice shows.
    std::optional<std::string> translateDownloadText;
    bool restorePageViewerOnSearchDismiss = false;
    bool isShowingFindBar = false;

    // The window's own additions.
    /// A request the window could not serve, told in the message strip.
    std::optional<RootNotice> notice;
    /// Bumped each time the settings are asked for, so the settings window comes to
    /// the front again even while it is already open.
    int settingsRequestTick = 0;
};

}  // namespace ombrel::app
