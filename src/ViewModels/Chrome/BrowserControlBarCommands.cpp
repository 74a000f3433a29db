/*
 * Ties the control bar to a web view: control ids are resolved to the callbacks that carry them
 * out, the navigation callbacks are built over a weakly held view, and a snapshot of the bar's
 * state is overlaid with what that view reports.
 */
#include "ViewModels/Chrome/BrowserControlBarCommands.h"

namespace ombrel::chrome {

// The pointer leads into this object's own member, so it must not outlive the object or be kept
// across a move of it.
const std::function<void()>* BrowserControlBarCommands::actionFor(ControlId id) const {
    const std::function<void()>* action = nullptr;
    switch (id) {
    case ControlId::troughToggle: action = &toggleTrough; break;
    case ControlId::back: action = &goBack; break;
    case ControlId::forward: action = &goForward; break;
    case ControlId::stop: action = &stop; break;
    case ControlId::reload: action = &reload; break;
    case ControlId::pin: action = &togglePin; break;
    case ControlId::summarize: action = &toggleSummary; break;
    case ControlId::print: action = &print; break;
    case ControlId::expand: action = &toggleExpand; break;
    case ControlId::share: action = &share; break;
    case ControlId::translate: action = &toggleTranslation; break;
    case ControlId::cookieShield: action = &toggleCookieRejection; break;
    case ControlId::downloads: action = &showDownloads; break;
    case ControlId::settings: action = &toggleSettings; break;
    case ControlId::chat: action = &toggleChat; break;
    case ControlId::divider:
    case ControlId::spacer: return nullptr;
    }
    // A callback that was never set counts as no action, so a non-null result can be called
    // without a further check.
    return action && *action ? action : nullptr;
}

namespace browser_control_bar {

BrowserControlBarCommands webViewCommands(platform::WeakWebViewPtr webView) {
    // The weak pointer and the member pointer are captured by value because the callbacks outlive
    // this call; once the view is gone they do nothing.
    auto on = [webView](void (platform::WebView::*command)()) {
        return [webView, command] {
            if (auto view = webView.lock()) ((*view).*command)();
        };
    };
    BrowserControlBarCommands commands;
    commands.goBack = on(&platform::WebView::goBack);
    commands.goForward = on(&platform::WebView::goForward);
    commands.reload = on(&platform::WebView::reload);
    commands.stop = on(&platform::WebView::stopLoading);
    return commands;
}

ControlBarSnapshot withWebViewState(ControlBarSnapshot base, const platform::WebView* webView) {
    base.canGoBack = webView && webView->canGoBack();
    base.canGoForward = webView && webView->canGoForward();
    base.isLoadingPage = webView && webView->isLoading();
    const auto url = webView ? webView->url() : std::nullopt;
    // A blank page counts as having no address, just as a missing view does.
    base.hasURL = url.has_value() && url->absoluteString() != "about:blank";
    // With an address, only `unavailable` is raised to `share`; another kind set by the caller
    // stays.
    if (!base.hasURL) base.shareAction = PageShareKind::unavailable;
    else if (base.shareAction == PageShareKind::unavailable) base.shareAction = PageShareKind::share;
    return base;
}

}  // namespace browser_control_bar

}  // namespace ombrel::chrome
