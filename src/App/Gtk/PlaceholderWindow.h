#pragma once

#include "Platform/Gtk/BasicWebView.h"

#include <gtkmm.h>

#include <memory>
#include <string>

namespace ombrel::app {

/// The browser window until the root view exists: one web view filling a
/// 1200 × 800 window.
class PlaceholderWindow : public Gtk::ApplicationWindow {
public:
    explicit PlaceholderWindow(const std::string& startUrl);

    platform::gtk::BasicWebView& webView() { return *webView_; }

    /// The built-in start page shown when no address is given.
    static std::string startPageHtml();

private:
    std::unique_ptr<platform::gtk::BasicWebView> webView_;
};

}  // namespace ombrel::app
