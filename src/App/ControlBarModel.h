#pragma once

#include "App/BrowserControlBarState.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Url.h"
#include "Platform/WebView.h"

#include <sigc++/sigc++.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace ombrel {
class BrowserViewModel;
class DownloadsManager;
}

namespace ombrel::app {

class BrowserWindowModel;
class ControlBarModel;

/// One control of the bar as a command: whether it can be used now (its control is in
/// the row and enabled), whether it is on (a toggle: the trough, the pin, the summary,
/// expand mode, the translation, the settings, the chat panel) and what a click does.
/// Both questions are answered from the model's state at the moment they are asked.
/// Main thread only.
class ControlBarAction {
public:
    ControlBarAction(const ControlBarModel& model, chrome::ControlId id, std::function<void()> run);

    chrome::ControlId id() const { return id_; }
    bool enabled() const;
    bool checked() const;
    /// Runs the command; does nothing while the control cannot be used.
    void activate();

private:
    const ControlBarModel& model_;
    chrome::ControlId id_;
    std::function<void()> run_;
};

/// The page viewer's row of controls without its widgets: the state it shows, read from
/// the view model's parts (the history navigator, the link veil, the loader, the pins,
/// the TL;DR card, the translation), the web view on screen, the window's panes and the
/// downloads list; and one action a control. Back and Forward go through the web view's
/// own list, then the map; Print and Share act on the page on screen (Share asks the bar
/// for its picker); the pane toggles are the window's. `changed` is emitted whenever
/// anything the state reads may have changed, the web view on screen included (the model
/// follows whichever view is on screen). Main thread only.
class ControlBarModel {
public:
    ControlBarModel(BrowserViewModel& viewModel, BrowserWindowModel& window, DownloadsManager& downloads);
    /// A bar with no page and no window behind it: the downloads list alone.
    explicit ControlBarModel(DownloadsManager& downloads);
    ~ControlBarModel();
    ControlBarModel(const ControlBarModel&) = delete;
    ControlBarModel& operator=(const ControlBarModel&) = delete;

    /// Everything the controls depend on, read now.
    chrome::ControlBarSnapshot snapshot() const;
    /// The controls of the row, left to right, as they must be drawn now.
    std::vector<chrome::ControlSpec> row() const { return chrome::browser_control_bar::controls(snapshot()); }
    /// How far the running downloads are, 0 to 1 (0 while no size is known).
    double downloadsFraction() const;
    /// The downloads list the bar's downloads button opens.
    DownloadsManager& downloads() const { return downloads_; }

    /// The command of a control; none for the divider and the spacer, and for the
    /// controls the bar does not carry out (the downloads list is the bar's own, the
    /// cookie shield stands beside the bar).
    ControlBarAction* action(chrome::ControlId id);

    sigc::signal<void()>& changed() { return changed_; }
    /// Share: the bar opens its share picker for the page's address.
    sigc::signal<void(const Url&)>& shareRequested() { return shareRequested_; }
    /// The pin button was clicked: emitted before the pin changes (the pin hint ends
    /// first, so the trough hint the first pin brings shows at once).
    sigc::signal<void()>& pinClicked() { return pinClicked_; }

    /// Whether the chat has a message the user did not see (the chat button's badge).
    void setChatHasUnread(bool unread);
    /// The window's content width, for expand mode (none: not known yet).
    std::function<std::optional<double>()> windowWidth;

private:
    void addAction(chrome::ControlId id, std::function<void()> run);
    /// Listens to the web view on screen now (if another than before) and says so.
    void follow();
    platform::WebViewPtr webViewOnScreen() const;

    /// Both or neither (the bar of the downloads list alone).
    BrowserViewModel* viewModel_ = nullptr;
    BrowserWindowModel* window_ = nullptr;
    DownloadsManager& downloads_;
    bool chatHasUnread_ = false;
    std::map<chrome::ControlId, ControlBarAction> actions_;
    sigc::signal<void()> changed_;
    sigc::signal<void(const Url&)> shareRequested_;
    sigc::signal<void()> pinClicked_;
    platform::WeakWebViewPtr followedWebView_;
    sigc::connection webViewChanges_;
    std::vector<sigc::connection> connections_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::app
