#include "App/Gtk/PlaceholderWindow.h"

#include "Platform/AppIdentity.h"

namespace ombrel::app {

PlaceholderWindow::PlaceholderWindow(const std::string& startUrl)
    : webView_(std::make_unique<platform::gtk::BasicWebView>()) {
    set_title(platform::kApplicationName);
    set_default_size(1200, 800);
    auto* widget = Glib::wrap(webView_->widget());
    widget->set_hexpand(true);
    widget->set_vexpand(true);
    set_child(*widget);
    if (startUrl.empty())
        webView_->loadHtml(startPageHtml(), "about:blank");
    else
        webView_->loadUrl(startUrl);
}

std::string PlaceholderWindow::startPageHtml() {
    return R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Ombrel</title>
<style>
body { font-family: sans-serif; background: #f4f1ea; color: #2b2b2b; display: flex;
       align-items: center; justify-content: center; height: 100vh; margin: 0; }
main { text-align: center; }
h1 { font-size: 56px; margin: 0 0 12px; letter-spacing: 2px; }
p { font-size: 18px; color: #5a5a5a; }
</style></head>
<body><main><h1>Ombrel</h1><p>Everything you browse, filed into a map.</p></main></body></html>)";
}

}  // namespace ombrel::app
