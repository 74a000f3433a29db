#pragma once

// Names of the application shell's notifications on the default notification
// center. Declared names keep their member name as their text; the menu's plain
// names are listed with them so that posters and observers share one spelling.

namespace ombrel::notifications {

// Declared by the application object for other subsystems.
inline constexpr const char* ombrelRunAgentDebugTask = "ombrelRunAgentDebugTask";
inline constexpr const char* ombrelAgentOpenPage = "ombrelAgentOpenPage";
inline constexpr const char* ombrelOrganiseTopic = "ombrelOrganiseTopic";
inline constexpr const char* ombrelAgentRegeneratePage = "ombrelAgentRegeneratePage";

// MCP hosting and the settings pane.
inline constexpr const char* ombrelMCPServerDidStart = "ombrelMCPServerDidStart";
inline constexpr const char* ombrelMCPServerDidStop = "ombrelMCPServerDidStop";
/// Object: the settings section to show, as text (the shell sends "agents").
inline constexpr const char* ombrelOpenSettings = "ombrelOpenSettings";

// Plain names posted by the menu commands (no object, no user info).
inline constexpr const char* showAbout = "ShowAbout";
inline constexpr const char* checkForUpdates = "CheckForUpdates";
inline constexpr const char* showSettings = "ShowSettings";
inline constexpr const char* triggerBegin = "TriggerBegin";
inline constexpr const char* triggerBeginHere = "TriggerBeginHere";
inline constexpr const char* triggerSearch = "TriggerSearch";
inline constexpr const char* showNewMapModal = "ShowNewMapModal";
inline constexpr const char* showEditMapModal = "ShowEditMapModal";
inline constexpr const char* togglePageView = "TogglePageView";
inline constexpr const char* toggleTrough = "ToggleTrough";
inline constexpr const char* toggleAgentChat = "ToggleAgentChat";
inline constexpr const char* zoomActualSize = "ZoomActualSize";
inline constexpr const char* zoomIn = "ZoomIn";
inline constexpr const char* zoomOut = "ZoomOut";
inline constexpr const char* toggleFullScreen = "ToggleFullScreen";
inline constexpr const char* goBack = "GoBack";
inline constexpr const char* goForward = "GoForward";
inline constexpr const char* reloadPage = "ReloadPage";
/// The topic of the page on show and its subtopics are named again by the AI backend.
inline constexpr const char* reanalyzeTopicNaming = "ReanalyzeTopicNaming";

/// User info "url": the address (text) to open in the page viewer.
inline constexpr const char* openURL = "OpenURL";
/// User info "isFullscreen": bool.
inline constexpr const char* fullscreenStateChanged = "FullscreenStateChanged";

// Update prompts.
/// User info "version": the update's display version.
inline constexpr const char* showUpdateAvailable = "ShowUpdateAvailable";
inline constexpr const char* showUpToDate = "ShowUpToDate";
/// User info "error": the error's description.
inline constexpr const char* showUpdateError = "ShowUpdateError";
inline constexpr const char* proceedWithUpdate = "ProceedWithUpdate";
inline constexpr const char* dismissUpdate = "DismissUpdate";

}  // namespace ombrel::notifications
