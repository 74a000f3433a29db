#pragma once

// What the link veil reaches of the browser around it: the web view pool and its
// navigation states and the web view on screen. The view model is the program's host;
// tests hand the veil a small fake.

#include "Platform/Url.h"
#include "Platform/WebView.h"

namespace ombrel {

class NavigationStateStore;
class WebViewRegistry;

/// The calls the link veil makes into the rest of the browser. Main thread only.
class LinkVeilHost {
public:
    virtual ~LinkVeilHost() = default;

    /// The pool of web views (their ids, and whether a web view is still in it).
    virtual WebViewRegistry& registry() const = 0;
    virtual NavigationStateStore& navigationStates() const = 0;
    /// The web view shown in the page pane now (the probe, else the active one).
    virtual platform::WebViewPtr visibleWebView() const = 0;
};

}  // namespace ombrel
