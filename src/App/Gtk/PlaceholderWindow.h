#pragma once

#include "Views/WindowAdoptionReporter.h"
#include "Platform/Gtk/BasicWebView.h"
#include "Platform/NotificationCenter.h"

#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

namespace ombrel::app {

/// The window of the application's one window group until the root view exists: a
/// strip with the menus and the window controls over one web view. Like the root
/// view it opens "OpenURL" addresses in the web view, zooms on the zoom commands,
/// shows the update prompts and mounts the window-adoption reporter.
class PlaceholderWindow : public Gtk::ApplicationWindow {
public:
    /// `startUrl` empty: the built-in start page.
    PlaceholderWindow(const std::string& startUrl, const Glib::RefPtr<Gio::MenuModel>& menuBar);
    ~PlaceholderWindow() override;

    platform::gtk::BasicWebView& webView() { return *webView_; }

    /// The built-in start page shown when no address is given.
    static std::string startPageHtml();

private:
    void observe();
    void showPrompt(const std::string& message, const std::string& detail, bool offerInstall);
    void setZoom(double level);

    Gtk::Box root_{Gtk::Orientation::VERTICAL};
    Gtk::WindowHandle strip_;
    Gtk::Box stripContent_{Gtk::Orientation::HORIZONTAL};
    std::unique_ptr<Gtk::PopoverMenuBar> menuBar_;
    Gtk::WindowControls controls_{Gtk::PackType::END};
    Gtk::Box titlebar_;  // an empty title bar: the window keeps its frame but no system title bar
    WindowAdoptionReporter reporter_;
    std::unique_ptr<platform::gtk::BasicWebView> webView_;
    std::unique_ptr<Gtk::MessageDialog> prompt_;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace ombrel::app
