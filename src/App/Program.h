#pragma once

#include <memory>

namespace ombrel {
class BrowserWebViewDelegate;
}

namespace ombrel::platform {
class Scheduler;
class WebViewPlatform;
class WebViewPrompts;
}

namespace ombrel::app {

class AppDelegate;
class BrowserInstance;
class BrowserWindowModel;
class FirstPaintGate;
class WindowWebViews;

/// The program's own parts under the window: the start-up gate, the services started
/// with it (most of their work waits until the first page has painted), the one
/// browser and the delegate of its web views, and the first steps of the end. The
/// application object makes one as it starts up, hands it the toolkit's parts (the web
/// engine, the page prompts), asks it for the window's model and the web views' side of
/// the window, and holds it for the whole run, past the window. Main thread only.
class Program {
public:
    explicit Program(platform::Scheduler& scheduler);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    /// Start-up work the first page does not need waits for it to be painted.
    /// Starts reading the API keys from secure storage (the desktop's secret service
    /// may take a while), for the settings to have them when first asked.
    static void readApiKeysAhead();

    FirstPaintGate& startupGate() { return *startupGate_; }

    /// Gives the web views' factory its engine, and starts the services: the saved
    /// passwords' preload, the page-position caches' migration, the tightening of files an
    /// earlier version left readable by others, the page cache's pruning, the downloads
    /// list of earlier runs, the network library and the sentence model's backfill wait
    /// for the gate.
    void startServices(std::shared_ptr<platform::WebViewPlatform> webEngine);

    /// Makes the browser (once): the on-device model server is looked at once the gate
    /// opens, the browser's view model is made and handed to `delegate`, and every web
    /// view made from here on is decided, followed and scripted by one delegate, which
    /// asks the user through `prompts`. `pageGivenAtLaunch`: a link given at launch will
    /// be the first page on screen. The window's model, kept here past the window.
    BrowserWindowModel& openBrowser(AppDelegate& delegate, bool pageGivenAtLaunch,
                                    std::shared_ptr<platform::WebViewPrompts> prompts);
    /// The browser's window model and the web views' side of the window; none before `openBrowser`.
    BrowserWindowModel* windowModel() const { return windowModel_.get(); }
    WindowWebViews* webViews() const { return windowWebViews_.get(); }
    /// A link given at launch wins over the last page of the history.
    void skipRestoringLastPage();

    /// The end's first steps, before the application delegate's: what another program's
    /// lock on the map's file still refuses is no longer waited for, and the downloads
    /// list's writes finish.
    void beginEnding();

private:
    /// The browser the window shows (declared before the web views' delegate, which
    /// reports to it, so it outlives it).
    std::unique_ptr<BrowserInstance> browser_;
    std::shared_ptr<BrowserWebViewDelegate> webViewDelegate_;
    std::unique_ptr<WindowWebViews> windowWebViews_;
    /// Declared before the window's model, which reports to it, so it outlives it.
    std::unique_ptr<FirstPaintGate> startupGate_;
    std::unique_ptr<BrowserWindowModel> windowModel_;
};

}  // namespace ombrel::app
