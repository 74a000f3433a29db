#pragma once

// Plain values the web view and its delegates pass around.

#include "Platform/Url.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ombrel::platform {

/// A still image of a page.
class WebViewImage {
public:
    virtual ~WebViewImage() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    /// The image as PNG bytes (for caches and tests).
    virtual std::string pngData() const = 0;
    /// Encodes the image as JPEG at `quality` (1...100); none when it cannot.
    using JpegEncoder = std::function<std::optional<std::string>()>;
    /// Takes the pixels now (main thread) and answers an encoder that any thread may
    /// run later; an empty function when the image has no pixels to give.
    virtual JpegEncoder jpegEncoder(int quality) const {
        (void)quality;
        return {};
    }
    /// Encodes the image as PNG (with its transparency); none when it cannot.
    using PngEncoder = std::function<std::optional<std::string>()>;
    /// Takes the pixels now (main thread) and answers an encoder that any thread may
    /// run later; the default encodes at once.
    virtual PngEncoder pngEncoder() const {
        return [png = pngData()]() -> std::optional<std::string> {
            if (png.empty()) return std::nullopt;
            return png;
        };
    }
};

struct JavaScriptResult;
/// Called with the answer of a script run in a page (Platform/JavaScriptResult.h).
using JavaScriptCallback = std::function<void(JavaScriptResult)>;

/// Element fullscreen of a page, with the engine's numbering.
enum class FullscreenState { notInFullscreen = 0, entering = 1, inFullscreen = 2, exiting = 3 };

/// Which observable value of a web view changed.
enum class WebViewProperty {
    url,
    title,
    estimatedProgress,
    isLoading,
    canGoBack,
    canGoForward,
    isPlayingAudio,
    fullscreenState,
    /// The engine found (or lost) the icon of the page shown.
    favicon
};

struct BackForwardItem {
    Url url;
    std::string title;
    /// Names the item within its view's list for as long as the item is in it (0: unknown).
    std::uint64_t identity = 0;
};

/// What kind of navigation a page asked for.
enum class NavigationType { linkActivated, formSubmitted, backForward, reload, formResubmitted, other };

/// Modifier keys held during a click: Command is Ctrl, Option is Alt.
enum KeyModifier : unsigned {
    modifierShift = 1u << 0,
    modifierControl = 1u << 1,
    modifierAlt = 1u << 2,
    modifierSuper = 1u << 3,
    modifierCapsLock = 1u << 4,
};

struct NavigationAction {
    Url url;
    NavigationType type = NavigationType::other;
    bool isMainFrame = true;      // the target is the main frame (false for subframes and new windows)
    bool opensNewWindow = false;  // the action asks for a new window (no target frame)
    bool isUserGesture = false;
    bool isRedirect = false;
    unsigned modifiers = 0;       // KeyModifier bits
    unsigned mouseButton = 0;     // 0 none, 1 primary, 2 middle, 3 secondary
    std::optional<std::string> targetFrameName;
};

enum class NavigationPolicy { allow, cancel, download };

struct NavigationResponse {
    Url url;
    int statusCode = 0;
    std::string mimeType;
    bool isMainFrame = true;
    bool canShowMimeType = true;
    std::optional<std::string> suggestedFilename;
    /// An HTTP(S) response, with its "Content-Disposition" header when it has one.
    bool isHttp = false;
    std::optional<std::string> contentDisposition;
};

enum class ResponsePolicy { allow, cancel, download };

struct WebViewError {
    std::string domain;
    int code = 0;
    std::string message;
    std::optional<Url> failingUrl;
    bool isCancellation = false;
};

}  // namespace ombrel::platform
