#pragma once

#include "Views/Chrome/BrowserControlBar.h"
#include "Views/Chrome/FindBarView.h"
#include "Views/Chrome/ProgressWaveBar.h"
#include "Views/KeyboardHandlerView.h"
#include "Views/Search/SearchOverlayHost.h"
#include "Views/WebViewContainer.h"
#include "Views/WindowAdoptionReporter.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"

#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

namespace ombrel::app {

/// The window of the application's one window group until the root view exists: a
/// strip with the menus and the window controls over the page viewer, which shows
/// one web view of the pool (made by the web view factory in the current map's
/// session and registered as the active entry). Like the root view it opens
/// "OpenURL" addresses in that web view, zooms on the zoom commands, catches the
/// window-wide shortcuts, shows the update prompts and mounts the window-adoption
/// reporter. The search modal and the in-map search are laid over its content.
class PlaceholderWindow : public Gtk::ApplicationWindow {
public:
    /// `startUrl` empty: the built-in start page.
    PlaceholderWindow(const std::string& startUrl, const Glib::RefPtr<Gio::MenuModel>& menuBar);
    ~PlaceholderWindow() override;

    /// The web view on show in the page viewer.
    platform::WebView& webView() { return *webView_; }
    WebViewContainer& pageViewer() { return *container_; }
    /// The search modal and the in-map search laid over the window.
    SearchOverlayHost& searchOverlay() { return *search_; }
    /// The control bar in the strip and the find bar over the page (none while closed).
    BrowserControlBar& controlBar() { return *controlBar_; }
    FindBarView* findBar() { return findBar_.get(); }
    ProgressWaveBar& progressBar() { return *progressBar_; }
    void showFindBar();
    void hideFindBar();

    /// The built-in start page shown when no address is given.
    static std::string startPageHtml();

private:
    void observe();
    void showPrompt(const std::string& message, const std::string& detail, bool offerInstall);
    void setZoom(double level);
    void installShortcuts();
    void installChrome();

    Gtk::Box root_{Gtk::Orientation::VERTICAL};
    Gtk::WindowHandle strip_;
    Gtk::Box stripContent_{Gtk::Orientation::HORIZONTAL};
    std::unique_ptr<Gtk::PopoverMenuBar> menuBar_;
    Gtk::WindowControls controls_{Gtk::PackType::END};
    Gtk::Box titlebar_;  // an empty title bar: the window keeps its frame but no system title bar
    WindowAdoptionReporter reporter_;
    KeyboardHandlerView keyboard_;
    platform::WebViewPtr webView_;
    Uuid webViewEntryId_;
    std::unique_ptr<WebViewContainer> container_;
    std::unique_ptr<Gtk::MessageDialog> prompt_;
    std::vector<platform::ObserverToken> observers_;
    Gtk::Overlay overlay_;
    std::unique_ptr<SearchOverlayHost> search_;
    Gtk::Overlay pageOverlay_;  // the page viewer with the find bar over its top
    std::unique_ptr<BrowserControlBar> controlBar_;
    std::unique_ptr<FindBarView> findBar_;
    std::unique_ptr<ProgressWaveBar> progressBar_;
    sigc::connection findBarHide_;
};

}  // namespace ombrel::app
