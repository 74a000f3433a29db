#pragma once

#include "Platform/WebView.h"

#include <gtkmm/window.h>

namespace ombrel::page_printing {

/// Opens the print dialog over `window` for the page of `webView` and prints it with
/// the chosen printer and page setup. The dialog is not modal to the main loop: the
/// window keeps running while it is open. Does nothing for a view that is not a
/// WebKitGTK view.
void printPage(const platform::WebViewPtr& webView, Gtk::Window& window);

}  // namespace ombrel::page_printing
