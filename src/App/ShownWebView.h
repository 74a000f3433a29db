#pragma once

namespace ombrel::platform {
class WebView;
}

namespace ombrel::app {

/// Makes `view` the pool's active web view, the one the page viewer shows (a window a
/// page opened, or the page it covered once it closes); the view it displaces stays
/// pooled. Main thread only.
void makeShownWebView(platform::WebView& view);

}  // namespace ombrel::app
