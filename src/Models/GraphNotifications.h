#pragma once

// The names the graph posts on the default notification center, for those that only
// listen for them or post them.

namespace ombrel {

/// Names of the map-level notifications on the default notification center.
namespace graph_notifications {
inline constexpr const char* willSwitchMap = "willSwitchMap";
inline constexpr const char* didSwitchMap = "didSwitchMap";
inline constexpr const char* didMoveBranchToMap = "didMoveBranchToMap";
inline constexpr const char* branchClosed = "branchClosed";
inline constexpr const char* mapCreated = "mapCreated";
inline constexpr const char* mapUpdated = "mapUpdated";
inline constexpr const char* mapDeleted = "mapDeleted";
inline constexpr const char* videoFullscreenEnter = "videoFullscreenEnter";
inline constexpr const char* videoFullscreenExit = "videoFullscreenExit";
/// Posted once when saving the map keeps failing; user info "message" holds the
/// text to show.
inline constexpr const char* mindmapSaveFailing = "mindmapSaveFailing";
/// Posted when a save succeeds after `mindmapSaveFailing` was posted: saving works again.
inline constexpr const char* mindmapSaveRecovered = "mindmapSaveRecovered";
/// The application is about to end; the graph flushes its pending save.
inline constexpr const char* applicationWillTerminate = "applicationWillTerminate";
}  // namespace graph_notifications

}  // namespace ombrel
