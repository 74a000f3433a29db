#pragma once

#include "App/Chrome/CookieShieldState.h"
#include "Platform/WebView.h"

#include <functional>
#include <memory>
#include <string>

namespace ombrel {
class BrowserWebViewDelegate;
}

namespace ombrel::app {

/// What the window takes of the delegate every web view is decided, followed and
/// scripted by: the windows pages open, the page's video over the whole window, the
/// cookie shield's flags and switch, and the icons of the download page. Made by the
/// program over its web views' delegate, which it outlives. Main thread only.
class WindowWebViews {
public:
    explicit WindowWebViews(std::shared_ptr<BrowserWebViewDelegate> webViews);
    ~WindowWebViews();
    WindowWebViews(const WindowWebViews&) = delete;
    WindowWebViews& operator=(const WindowWebViews&) = delete;

    /// Shows a window a page opened with `show`, and takes it away with `closed` when
    /// it closes itself.
    void presentPopupsWith(std::function<void(const platform::WebViewPtr&)> show,
                           std::function<void(const platform::WebView&)> closed);
    /// Takes the window into (true) or out of full screen for a page's video.
    void followFullscreenWith(std::function<void(bool)> setFullscreen);

    /// The shown page's cookie-consent flags, for the cookie shield.
    chrome::CookieShieldFlags cookieShieldFlags() const;
    /// Switches cookie rejection off or on for the shown page's site.
    void toggleCookieRejection();
    /// Calls `changed` after each change of one of the cookie shield's flags.
    void onCookieShieldChange(std::function<void()> changed);

    /// The icons the download page draws, as data addresses (empty: none).
    struct DownloadPageIcons {
        std::string downloading;
        std::string complete;
        std::string failed;
    };
    void setDownloadPageIcons(DownloadPageIcons icons);

private:
    std::shared_ptr<BrowserWebViewDelegate> webViews_;
};

}  // namespace ombrel::app
