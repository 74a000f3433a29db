/*
 * Reports once when the window paints its first frame, and once when it first paints with a
 * finished web page in the shown view. Mapping the window hooks its frame clock, and each painted
 * frame then asks which view is shown. A view with no finished page is watched, so that its
 * changes request another frame; the first frame that finds one ends the listening.
 */
#include "Views/App/FirstPagePaintReporter.h"

#include "Platform/Log.h"

namespace ombrel::app {

namespace {

/// Whether the view holds a finished web page (the built-in start page is about:blank).
bool showsLoadedPage(const platform::WebView& view) {
    if (view.isLoading()) return false;
    const auto url = view.url();
    return url && (url->scheme() == "http" || url->scheme() == "https" || url->scheme() == "file");
}

}  // namespace

FirstPagePaintReporter::FirstPagePaintReporter(Gtk::Window& window, std::function<platform::WebView*()> shownView)
    : window_(window), shownView_(std::move(shownView)) {
    // Connected to run after the default map handler; a later map finds `clock_` set and adds no
    // second paint handler.
    mapped_ = window_.signal_map().connect(
        [this] {
            if (reported_ || clock_) return;
            clock_ = gtk_widget_get_frame_clock(GTK_WIDGET(window_.gobj()));
            if (!clock_) return;
            // This reference keeps the clock alive until `disconnect` has removed the handler from
            // it.
            g_object_ref(clock_);
            paintHandler_ = g_signal_connect(clock_, "after-paint", G_CALLBACK(&FirstPagePaintReporter::onAfterPaint), this);
        },
        true);
}

// The paint handler holds a bare `this`, so it must go before the object does.
FirstPagePaintReporter::~FirstPagePaintReporter() { disconnect(); }

void FirstPagePaintReporter::disconnect() {
    mapped_.disconnect();
    viewChanged_.disconnect();
    watched_ = nullptr;
    if (clock_) {
        if (paintHandler_) g_signal_handler_disconnect(clock_, paintHandler_);
        g_object_unref(clock_);
    }
    clock_ = nullptr;
    paintHandler_ = 0;
}

void FirstPagePaintReporter::onAfterPaint(GdkFrameClock*, gpointer self) {
    static_cast<FirstPagePaintReporter*>(self)->afterPaint();
}

void FirstPagePaintReporter::afterPaint() {
    if (reported_) return;
    if (!sawFirstFrame_) {
        sawFirstFrame_ = true;
        platform::logLine("🖼️ Window painted its first frame");
        if (onFirstFrame) onFirstFrame();
        if (reported_) return;
    }
    platform::WebView* view = shownView_ ? shownView_() : nullptr;
    if (!view) return;
    if (!showsLoadedPage(*view)) {
        watch(*view);
        return;
    }
    reported_ = true;
    platform::logLine("🎨 First page painted: " + view->url()->redactedForLog());
    disconnect();
    if (onPagePainted) onPagePainted();
}

void FirstPagePaintReporter::watch(platform::WebView& view) {
    // Frames painted during a load come here again: the same view keeps its one subscription.
    if (watched_ == &view) return;
    viewChanged_.disconnect();
    watched_ = &view;
    // When the load ends the window paints again, and that frame holds the page.
    viewChanged_ = view.propertyChanged().connect([this](platform::WebViewProperty property) {
        if (property == platform::WebViewProperty::isLoading || property == platform::WebViewProperty::url)
            window_.queue_draw();
    });
}

}  // namespace ombrel::app
