#pragma once

// The sharing code's notifications. The observers (the browser view model's
// sharing observers) import share files and fetch share links; the application
// shell posts them for the menu commands and for files and links from outside.

namespace ombrel::notifications {

/// No object: share the current topic.
inline constexpr const char* ombrelShareCurrentTopic = "ombrel.shareCurrentTopic";
/// No object: share the current map.
inline constexpr const char* ombrelShareCurrentMap = "ombrel.shareCurrentMap";
/// Object: the file `Url` of a share file to import, or none (ask the user for a file).
inline constexpr const char* ombrelOpenShareFile = "ombrel.openShareFile";
/// Object: the https share link (`Url`, path "/s/<id>") whose bundle to fetch.
inline constexpr const char* ombrelOpenShareURL = "ombrel.openShareURL";
/// No object; user info "message": why a share file or link could not be opened or
/// imported, as the user is told.
inline constexpr const char* ombrelShareImportFailed = "ombrel.shareImportFailed";

}  // namespace ombrel::notifications
