#pragma once

#include "ViewModels/Chrome/BrowserControlBarCommands.h"
#include "ViewModels/Chrome/BrowserControlBarState.h"
#include "Views/Chrome/SharePicker.h"
#include "Views/Downloads/DownloadsPanelView.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/window.h>

#include <functional>
#include <map>
#include <memory>

namespace ombrel {

class BrowserViewModel;

/// The page viewer's row of controls. Which controls show, how each looks, whether it
/// can be used and its hover text come from `browser_control_bar::controls` for the
/// snapshot `snapshot` returns; a click runs the control's command. Call `refresh()`
/// whenever something the snapshot reads changed. Main thread only.
class BrowserControlBar final : public Gtk::Box {
public:
    BrowserControlBar(std::function<chrome::ControlBarSnapshot()> snapshot, chrome::BrowserControlBarCommands commands);
    ~BrowserControlBar() override;

    /// The bar of a window that shows one web view and has no browser view model yet:
    /// the page commands go to the view itself, Print opens the print dialog over
    /// `window`, Share opens the share picker of the page's address, and the bar
    /// follows the view's changes.
    static std::unique_ptr<BrowserControlBar> forWebView(const platform::WebViewPtr& webView, Gtk::Window& window);

    /// The bar of the browser window: Back, Forward, Reload and Stop are the view
    /// model's page commands (its back and forward go through the web view's own
    /// list, then the map), Print and Share act on the page on screen, and the bar
    /// follows the view model's state and the web view on screen.
    static std::unique_ptr<BrowserControlBar> forViewModel(BrowserViewModel& viewModel, Gtk::Window& window);

    /// Opens the share picker of `url` under the share button.
    void showSharePicker(const Url& url);
    SharePicker* sharePicker() { return sharePicker_.get(); }

    void refresh();
    /// The commands the controls run; the window fills in those that belong to it.
    chrome::BrowserControlBarCommands& commands() { return commands_; }

    /// Lets the window add what the view model alone does not know: its pane state in
    /// the snapshot (after the bar's own reading) and the commands it carries out.
    void extend(std::function<void(chrome::ControlBarSnapshot&)> snapshotExtra,
                std::function<void(chrome::BrowserControlBarCommands&)> commandsExtra);
    /// Emitted each time the pin button comes on screen.
    sigc::signal<void()>& pinButtonShown() { return pinButtonShown_; }

    /// Opens the downloads list under the downloads button, or closes it.
    void toggleDownloads();
    DownloadsPopover* downloadsPopover() { return downloadsPopover_.get(); }
    /// The small bar under the downloads icon while downloads run.
    Gtk::ProgressBar* downloadsBar() { return downloadsBar_; }

    /// The button of a control (none for the divider and the spacer).
    Gtk::Button* button(chrome::ControlId id);
    /// The row as last drawn.
    const std::vector<chrome::ControlSpec>& row() const { return row_; }

private:
    Gtk::Button& addTile(chrome::ControlId id);
    void refreshDownloadsBar(const chrome::ControlBarSnapshot& state);

    std::function<chrome::ControlBarSnapshot()> snapshot_;
    std::function<void(chrome::ControlBarSnapshot&)> snapshotExtra_;
    sigc::signal<void()> pinButtonShown_;
    chrome::BrowserControlBarCommands commands_;
    std::map<chrome::ControlId, Gtk::Button*> buttons_;
    std::map<chrome::ControlId, Gtk::Image*> images_;
    /// The name each tile was last given for a screen reader.
    std::map<chrome::ControlId, std::string> names_;
    Gtk::Box* divider_ = nullptr;
    Gtk::Box* badge_ = nullptr;
    std::vector<chrome::ControlSpec> row_;
    std::unique_ptr<SharePicker> sharePicker_;
    std::unique_ptr<DownloadsPopover> downloadsPopover_;
    Gtk::ProgressBar* downloadsBar_ = nullptr;
    sigc::connection downloadChanges_;
    sigc::connection webViewChanges_;
    /// The bar of a view model: what it follows, and the web view it follows now.
    std::vector<sigc::connection> viewModelChanges_;
    platform::WeakWebViewPtr followedWebView_;
};

}  // namespace ombrel
