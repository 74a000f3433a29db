#pragma once

#include <memory>

namespace ombrel {
class BrowserViewModel;
class BrowserWebViewDelegate;
class SettingsManager;
}

namespace ombrel::app {

class AppDelegate;
class BrowserWindowModel;
class FirstPaintGate;

/// The application's one browser: the browser view model, made with the program's
/// start-up choices (the map read in the background once the first page has painted,
/// an earlier sandboxed build's data copied in, no SQL on the main thread), handed to
/// the application delegate for the MCP server, and wired to the web views' delegate.
/// The application object holds it for the whole run and makes the window's model over
/// it; the front end never sees the view model itself. Main thread only.
class BrowserInstance {
public:
    /// Makes the view model. The map's read waits for `gate`; with `pageGivenAtLaunch`
    /// (a link given at launch is the first page on screen) its topics are taken in only
    /// after that page has painted too. The text dump of the read map always waits.
    BrowserInstance(AppDelegate& delegate, FirstPaintGate& gate, bool pageGivenAtLaunch);
    ~BrowserInstance();
    BrowserInstance(const BrowserInstance&) = delete;
    BrowserInstance& operator=(const BrowserInstance&) = delete;

    /// Hands the view model what the web views' delegate reports: clicks, redirects and
    /// known pages (filed by the view model), location and notification requests and the
    /// pages' sound, and the page pane's load events. The launch's cookie clean-up (after
    /// the first page) looks at the website data of every map.
    void connect(const std::shared_ptr<BrowserWebViewDelegate>& webViews, FirstPaintGate& gate);

    /// The model of the window over this browser.
    std::unique_ptr<BrowserWindowModel> makeWindowModel(SettingsManager& settings);

    /// A link given at launch wins over the last page of the history.
    void skipRestoringLastPage();

private:
    std::unique_ptr<BrowserViewModel> viewModel_;
};

}  // namespace ombrel::app
