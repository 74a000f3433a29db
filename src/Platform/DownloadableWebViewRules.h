#pragma once

#include "Platform/Url.h"

#include <functional>
#include <optional>
#include <string>

namespace ombrel {

/// The decisions of the browser's web view that need no display: which address a
/// context-menu download item downloads, which addresses may be downloaded, which new
/// window the user chose in the context menu, and what the view does with its key
/// equivalents.
namespace DownloadableWebViewRules {

/// The engine's download items of a page's context menu.
enum class ContextMenuItem { downloadImage, downloadLinkedFile, downloadMedia };

/// What the engine's own hit test found under the pointer when the menu opened.
struct HitTarget {
    std::optional<std::string> imageUri;
    std::optional<std::string> linkUri;
    std::optional<std::string> mediaUri;
};

/// Only these schemes are downloaded: http, https, blob and data.
bool isDownloadableURL(const Url& url);

/// The address a download item fetches; none when the hit test found none, or one
/// that must not be downloaded (another scheme, or text that is no URL).
std::optional<Url> downloadURL(ContextMenuItem item, const HitTarget& target);

/// Whether a window the page's context menu opens for `windowURL` is the one the user
/// chose there ("Open Link in New Window", or the image's, video's or audio's, on what
/// lies under the pointer): the engine does not count that choice as the user's own
/// act, as it does a click.
bool isChosenInMenu(const Url& windowURL, const std::optional<HitTarget>& target);

/// What a key equivalent does in the web view. Command is Ctrl.
enum class KeyAction {
    passToPage,           // the engine and the page decide
    exitVideoFullscreen,  // post "ExitVideoFullscreen"
    selectAll, copy, paste, cut, undo, redo,
};
/// `keyChar` is the key's character ignoring modifiers (lower case), 0 when none;
/// `command` and `shift` are the only modifiers held when `exactly` is true.
KeyAction keyAction(bool isEscape, char keyChar, bool commandExactly, bool commandShiftExactly,
                    bool inSimulatedFullscreen);

/// Whether a page's video is in the browser's simulated (in-window) full screen; the
/// page-script layer installs the answer.
std::function<bool()>& isInSimulatedFullscreen();

inline constexpr const char* kExitVideoFullscreenNotification = "ExitVideoFullscreen";

/// Run before the engine's menu on an Option right-click: the page's next
/// "contextmenu" listener does not get the event, so the engine's menu shows.
inline constexpr const char* kForceNativeMenuScript =
    "document.addEventListener('contextmenu', function __ombrelForceMenu(e) {"
    " e.stopImmediatePropagation();"
    " document.removeEventListener('contextmenu', __ombrelForceMenu, true);"
    "}, true);";

}  // namespace DownloadableWebViewRules

}  // namespace ombrel
