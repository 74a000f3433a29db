#pragma once

// What the link veil reaches of the rest of the browser: the web view pool and its
// navigation states, the web view on screen, whether a hot restore's still image
// stands in for it, and the fresh load that mends a page left blank. The view model is
// the program's host; tests hand the veil a small fake.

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
    /// A hot restore's still image is shown in place of the page.
    virtual bool isHotRestoring() const = 0;
    /// Loads the address in the web view as a new request, so a page left blank draws again.
    virtual void loadAfresh(platform::WebView& webView, const Url& url) = 0;
};

}  // namespace ombrel
