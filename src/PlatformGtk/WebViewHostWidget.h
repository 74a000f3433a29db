#pragma once

#include "Platform/WebView.h"

#include <gtkmm/widget.h>

#include <optional>
#include <utility>

namespace ombrel::platform::gtk {

/// A widget web views sit in (the parking lot's host, the page viewer). Web views
/// are laid out over the whole widget, or at a fixed size while one is set; other
/// children (images over the page) are laid out over the whole widget above them.
class WebViewHostWidget : public Gtk::Widget, public WebViewHost {
public:
    WebViewHostWidget();
    ~WebViewHostWidget() override;

    /// The host a widget is, or none.
    static WebViewHost* hostOf(GtkWidget* widget);

    const void* window() const override;
    void addWebView(WebView& view) override;
    std::vector<WebView*> webViews() const override;

protected:
    /// Called when the widget is disposed (still valid): lets go of the children.
    virtual void releaseChildren();

    /// Web views keep this size (clipped) instead of following the widget.
    void setWebViewSize(std::optional<std::pair<int, int>> size);
    /// Adds a child drawn above every web view.
    void addOverlayChild(Gtk::Widget& child);

    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    std::optional<std::pair<int, int>> fixedSize_;
    bool disposed_ = false;
};

/// The parking lot's invisible host: never drawn, never takes the pointer.
class ParkHostWidget final : public WebViewHostWidget {
public:
    ParkHostWidget();
};

/// Puts a parking-lot host over a window's content (wrapping the content in an
/// overlay when it is none) and returns it: invisible, so parked views stay mapped
/// and loaded. `installParkingLot` (src/Views) calls it once per window.
WebViewHost* addParkHost(GtkWindow* window);

}  // namespace ombrel::platform::gtk
