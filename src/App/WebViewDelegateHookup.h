#pragma once

namespace ombrel {
class BrowserViewModel;
class BrowserWebViewDelegate;
}  // namespace ombrel

namespace ombrel::app {

/// Hands what the web views' delegate meets to the view model: clicks, redirects and
/// known pages are filed by its follow-ups; location and notification requests and the
/// pages' sound go to its site permissions. Main thread only.
void hookUpWebViewDelegate(BrowserWebViewDelegate& delegate, BrowserViewModel& viewModel);

}  // namespace ombrel::app
