/*
 * Passes the view to the shared registry with `keep`, so the displaced one stays.
 */
#include "App/ShownWebView.h"

#include "Services/Webviews/WebViewRegistry.h"

namespace ombrel::app {

void makeShownWebView(platform::WebView& view) {
    WebViewRegistry::shared().setWebViewActive(view, WebViewRegistry::DisplacedWebViewDisposition::keep);
}

}  // namespace ombrel::app
