#pragma once

#include "Platform/WebViewTypes.h"

namespace ombrel::platform {

class WebView;

/// Receives the navigation events of the web views it is given to. Every method has
/// a neutral default, so a delegate overrides only what it decides.
class WebViewNavigationDelegate {
public:
    virtual ~WebViewNavigationDelegate() = default;
    virtual void decidePolicyForNavigationAction(WebView&, const NavigationAction&,
                                                 std::function<void(NavigationPolicy)> decide) {
        decide(NavigationPolicy::allow);
    }
    virtual void decidePolicyForResponse(WebView&, const NavigationResponse&, std::function<void(ResponsePolicy)> decide) {
        decide(ResponsePolicy::allow);
    }
    virtual void didStartProvisionalNavigation(WebView&) {}
    virtual void didReceiveServerRedirect(WebView&) {}
    virtual void didCommitNavigation(WebView&) {}
    virtual void didFinishNavigation(WebView&) {}
    virtual void didFailNavigation(WebView&, const WebViewError&) {}
    /// Asked right after `didFailNavigation`: whether the engine shows its own page
    /// about the failure in the view (else the view keeps what it showed before).
    virtual bool showsEngineErrorPage(WebView&) { return true; }
    virtual void webContentProcessDidTerminate(WebView&) {}
};

}  // namespace ombrel::platform
