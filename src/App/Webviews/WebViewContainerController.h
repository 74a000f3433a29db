#pragma once

#include "Platform/Scheduler.h"
#include "Platform/WebView.h"

#include <memory>
#include <optional>

namespace ombrel {

class WebViewParkingLot;

/// The window-side operations the page viewer's container offers its controller.
class WebViewContainerSurface {
public:
    virtual ~WebViewContainerSurface() = default;
    /// The host the container's web views sit in.
    virtual platform::WebViewHost& viewHost() = 0;

    struct Size {
        double width = 0;
        double height = 0;
        bool operator==(const Size&) const = default;
    };
    /// How the window stood before a page's element went fullscreen.
    struct WindowPlacement {
        double width = 0;
        double height = 0;
        bool fullscreen = false;
        bool maximized = false;
        bool operator==(const WindowPlacement&) const = default;
    };

    virtual Size boundsSize() const = 0;
    /// The still image shown in place of the page while blocked; none hides it.
    virtual void showBlockedImage(std::shared_ptr<platform::WebViewImage> image) = 0;
    /// Covers the web views with an image that lets clicks through.
    virtual void showBridgeOverlay(std::shared_ptr<platform::WebViewImage> image) = 0;
    /// Fades the overlay out over `seconds`, then removes it.
    virtual void fadeOutBridgeOverlay(double seconds) = 0;
    virtual void removeBridgeOverlay() = 0;
    virtual void setArrowCursor() = 0;
    /// While set, web views keep this size (clipped) instead of following the container.
    virtual void setFrozenSize(std::optional<Size> size) = 0;
    /// Makes the window cover its screen above everything; answers how it stood
    /// before, or none when there is no screen to cover.
    virtual std::optional<WindowPlacement> coverScreenWithWindow() = 0;
    /// Puts the window back (as it stood, when known; else as a normal window).
    virtual void restoreWindow(const std::optional<WindowPlacement>& placement) = 0;
};

/// The decisions of the page viewer's container: which web view is shown, what
/// happens to the one it replaces, the bridge image over a returning view, the
/// blocked still image, the collapsed pane and element fullscreen. The GTK view
/// forwards its events here. Main thread only.
class WebViewContainerController {
public:
    using Size = WebViewContainerSurface::Size;

    static constexpr double kBridgeHoldSeconds = 0.25;
    static constexpr double kBridgeFadeSeconds = 0.12;
    static constexpr double kCollapsedWidth = 2.0;
    static constexpr const char* kFullscreenStyleScript =
        "var style = document.createElement('style');"
        "style.id = '__ombrel_fs_overlay';"
        "style.textContent = 'html, body { overflow: hidden !important; background: black !important; } "
        "video { position: fixed !important; top: 0 !important; left: 0 !important; "
        "width: 100vw !important; height: 100vh !important; "
        "z-index: 2147483647 !important; object-fit: contain !important; }';"
        "document.head.appendChild(style);";
    static constexpr const char* kFullscreenStyleRemovalScript =
        "document.getElementById('__ombrel_fs_overlay')?.remove()";

    explicit WebViewContainerController(WebViewContainerSurface& surface, WebViewParkingLot* parkingLot = nullptr,
                                        platform::Scheduler* scheduler = nullptr);
    ~WebViewContainerController();
    WebViewContainerController(const WebViewContainerController&) = delete;
    WebViewContainerController& operator=(const WebViewContainerController&) = delete;

    /// Called once after creation with the first web view.
    void setup(const platform::WebViewPtr& webView);
    /// Shows this web view (nothing happens when it is already the shown one).
    void setWebView(const platform::WebViewPtr& webView);
    void setBlocked(bool blocked);
    /// The container is about to take this size.
    void willSetSize(Size size);
    /// The container is about to leave its window (`window` none) or join one.
    void viewWillMoveToWindow(const void* window);
    void viewDidMoveToWindow();

    platform::WebViewPtr webView() const { return webView_; }
    bool isBlocked() const { return isBlocked_; }
    bool isCollapsedFrozen() const { return isCollapsedFrozen_; }
    Size lastExpandedSize() const { return lastExpandedSize_; }
    bool hasBridgeOverlay() const { return hasBridgeOverlay_; }
    bool isWindowRaised() const { return isWindowRaised_; }

private:
    void attach(platform::WebView& webView);
    void removeBridgeOverlay(bool fade);
    void observe(const platform::WebViewPtr& webView);
    void fullscreenStateChanged(platform::FullscreenState from, platform::FullscreenState to);
    void restoreWindow(bool pageAlive);
    platform::Scheduler& scheduler() const;
    WebViewParkingLot& parkingLot() const;

    WebViewContainerSurface& surface_;
    WebViewParkingLot* parkingLot_;
    platform::Scheduler* scheduler_;
    platform::WebViewPtr webView_;
    bool isBlocked_ = false;
    bool hasBridgeOverlay_ = false;
    platform::ScopedTimer bridgeRemoval_;
    std::uint64_t blockGeneration_ = 0;
    bool isCollapsedFrozen_ = false;
    Size lastExpandedSize_;
    bool isWindowRaised_ = false;
    std::optional<WebViewContainerSurface::WindowPlacement> savedPlacement_;
    platform::FullscreenState observedFullscreen_ = platform::FullscreenState::notInFullscreen;
    sigc::connection propertyConnection_;
    sigc::connection terminatedConnection_;
    std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace ombrel
