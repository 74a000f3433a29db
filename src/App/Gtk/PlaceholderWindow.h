#pragma once

#include "Views/KeyboardHandlerView.h"
#include "Views/WebViewContainer.h"
#include "Views/WindowAdoptionReporter.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "ViewModels/BrowserViewModel.h"

#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

namespace ombrel::app {

/// The window of the application's one window group until the root view exists: a
/// strip with the menus and the window controls over the page viewer, which shows
/// the web view the browser view model hands out (the probe of a load, else the
/// pool's active web view, else the placeholder with the start page). Like the root
/// view it opens "OpenURL" addresses through the view model, routes Back, Forward and
/// the reloads through it, zooms on the zoom commands, shows the update prompts and
/// mounts the window-adoption reporter.
class PlaceholderWindow : public Gtk::ApplicationWindow {
public:
    /// `startUrl` empty: the built-in start page.
    PlaceholderWindow(BrowserViewModel& viewModel, const std::string& startUrl,
                      const Glib::RefPtr<Gio::MenuModel>& menuBar);
    ~PlaceholderWindow() override;

    /// The web view on show in the page viewer.
    platform::WebView& webView() { return *webView_; }
    /// Shows what the view model says the page viewer shows now.
    void showCurrentWebView();
    WebViewContainer& pageViewer() { return *container_; }

    /// The built-in start page shown when no address is given.
    static std::string startPageHtml();

private:
    void observe();
    void showPrompt(const std::string& message, const std::string& detail, bool offerInstall);
    void setZoom(double level);
    void installShortcuts();
    void scheduleShowCurrentWebView();
    void chooseFileAndSavePage();
    void printCurrentPage();

    BrowserViewModel& viewModel_;
    bool showPending_ = false;
    Uuid placeholderEntryId_;
    std::vector<sigc::connection> connections_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    Gtk::Box root_{Gtk::Orientation::VERTICAL};
    Gtk::WindowHandle strip_;
    Gtk::Box stripContent_{Gtk::Orientation::HORIZONTAL};
    std::unique_ptr<Gtk::PopoverMenuBar> menuBar_;
    Gtk::WindowControls controls_{Gtk::PackType::END};
    Gtk::Box titlebar_;  // an empty title bar: the window keeps its frame but no system title bar
    WindowAdoptionReporter reporter_;
    KeyboardHandlerView keyboard_;
    platform::WebViewPtr webView_;
    std::unique_ptr<WebViewContainer> container_;
    std::unique_ptr<Gtk::MessageDialog> prompt_;
    Glib::RefPtr<Gtk::FileChooserNative> saveChooser_;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace ombrel::app
