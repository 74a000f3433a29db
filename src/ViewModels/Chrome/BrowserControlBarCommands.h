#pragma once

#include "Platform/WebView.h"
#include "ViewModels/Chrome/BrowserControlBarState.h"

#include <functional>

namespace ombrel::chrome {

/// What each control of the bar runs. An unset action leaves its control inert.
struct BrowserControlBarCommands {
    std::function<void()> goBack;
    std::function<void()> goForward;
    std::function<void()> reload;
    std::function<void()> stop;
    std::function<void()> toggleTrough;
    std::function<void()> togglePin;
    std::function<void()> toggleSummary;
    std::function<void()> print;
    std::function<void()> toggleExpand;
    std::function<void()> share;
    std::function<void()> toggleTranslation;
    std::function<void()> toggleCookieRejection;
    std::function<void()> showDownloads;
    std::function<void()> toggleSettings;
    std::function<void()> toggleChat;

    /// The action of a control, if it has one.
    const std::function<void()>* actionFor(ControlId id) const;
};

namespace browser_control_bar {

/// Page commands straight on the page viewer's web view (back, forward, reload,
/// stop), for a window that has no browser view model to route them through. The
/// view is held weakly: a command after it is gone does nothing.
BrowserControlBarCommands webViewCommands(platform::WeakWebViewPtr webView);

/// The page-dependent part of a snapshot read from the web view itself: back and
/// forward, loading, and whether it has a URL. The rest is kept from `base`.
ControlBarSnapshot withWebViewState(ControlBarSnapshot base, const platform::WebView* webView);

}  // namespace browser_control_bar

}  // namespace ombrel::chrome
