/*
 * Holds web views and overlay widgets as direct children of one GTK widget, and uses the order of
 * those children as the drawing order: web views first, overlays after them. No separate list is
 * kept; adding, listing and allocating each walk the children and tell web views apart with
 * `DownloadableWebView::fromWidget`. A pointer stored on the GTK object leads from a plain widget
 * back to its host until disposal. `addParkHost` puts an invisible host of this kind over a
 * window's content.
 */
#include "PlatformGtk/WebViewHostWidget.h"

#include "PlatformGtk/DownloadableWebView.h"

#include <gtk/gtk.h>

namespace ombrel::platform::gtk {

namespace {
constexpr const char* kHostKey = "ombrel-webview-host";
}

WebViewHostWidget::WebViewHostWidget() : Glib::ObjectBase("OmbrelWebViewHost") {
    // Cast before it is stored: with two base classes the `WebViewHost` part may lie at another
    // address than the object, and `hostOf` casts the bare pointer straight back to `WebViewHost`.
    g_object_set_data(G_OBJECT(gobj()), kHostKey, static_cast<WebViewHost*>(this));
    set_overflow(Gtk::Overflow::HIDDEN);
    signal_destroy().connect([this] {
        // Set before the children go, so `window()` already answers null while they are let go and
        // the destructor does not repeat the work.
        disposed_ = true;
        releaseChildren();
        g_object_set_data(G_OBJECT(gobj()), kHostKey, nullptr);
    });
}

WebViewHostWidget::~WebViewHostWidget() {
    // Destroyed from C++ while the widget is still alive: let go of the children here.
    if (gobj() && !disposed_) {
        disposed_ = true;
        // Named with its class because a derived part is already destroyed here; an override of
        // `releaseChildren` runs only on the "destroy" path.
        WebViewHostWidget::releaseChildren();
        g_object_set_data(G_OBJECT(gobj()), kHostKey, nullptr);
    }
}

// Unparenting takes the child off the list, so asking for the first child again reaches the next
// one until none is left.
void WebViewHostWidget::releaseChildren() {
    while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(gobj()))) gtk_widget_unparent(child);
}

WebViewHost* WebViewHostWidget::hostOf(GtkWidget* widget) {
    if (!widget) return nullptr;
    return static_cast<WebViewHost*>(g_object_get_data(G_OBJECT(widget), kHostKey));
}

const void* WebViewHostWidget::window() const {
    if (disposed_ || !gobj()) return nullptr;
    GtkRoot* root = gtk_widget_get_root(const_cast<GtkWidget*>(GTK_WIDGET(gobj())));
    return GTK_IS_WINDOW(root) ? root : nullptr;
}

// With children A, B and an image, adding C gives A, B, C, image; adding A again moves it to B, A,
// image. With no overlay, `firstOverlay` stays null and the view goes last. A view of another
// class than `DownloadableWebView` is ignored.
void WebViewHostWidget::addWebView(WebView& view) {
    auto* web = dynamic_cast<DownloadableWebView*>(&view);
    if (!web) return;
    GtkWidget* child = web->widget();
    GtkWidget* self = GTK_WIDGET(gobj());
    // On top of the other web views, below the overlay children.
    GtkWidget* firstOverlay = nullptr;
    for (GtkWidget* c = gtk_widget_get_first_child(self); c; c = gtk_widget_get_next_sibling(c))
        if (!DownloadableWebView::fromWidget(c) && c != child) {
            firstOverlay = c;
            break;
        }
    if (gtk_widget_get_parent(child) == self) {
        gtk_widget_insert_before(child, self, firstOverlay);
    } else {
        // The old parent may hold the last reference, so this one keeps the view alive between the
        // two parents.
        g_object_ref(child);
        if (gtk_widget_get_parent(child)) gtk_widget_unparent(child);
        gtk_widget_insert_before(child, self, firstOverlay);
        g_object_unref(child);
    }
    queue_allocate();
}

std::vector<WebView*> WebViewHostWidget::webViews() const {
    std::vector<WebView*> views;
    for (GtkWidget* c = gtk_widget_get_first_child(const_cast<GtkWidget*>(GTK_WIDGET(gobj()))); c;
         c = gtk_widget_get_next_sibling(c))
        if (auto* view = DownloadableWebView::fromWidget(c)) views.push_back(view);
    return views;
}

void WebViewHostWidget::setWebViewSize(std::optional<std::pair<int, int>> size) {
    fixedSize_ = size;
    queue_allocate();
}

void WebViewHostWidget::addOverlayChild(Gtk::Widget& child) {
    // A null sibling means last place, above the children already there.
    gtk_widget_insert_before(GTK_WIDGET(child.gobj()), GTK_WIDGET(gobj()), nullptr);
}

Gtk::SizeRequestMode WebViewHostWidget::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void WebViewHostWidget::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                      int& naturalBaseline) const {
    // Asks for no room whatever the children want, so a page cannot force its window to grow; -1
    // means no baseline.
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void WebViewHostWidget::size_allocate_vfunc(int width, int height, int baseline) {
    for (GtkWidget* c = gtk_widget_get_first_child(GTK_WIDGET(gobj())); c; c = gtk_widget_get_next_sibling(c)) {
        if (!gtk_widget_get_visible(c)) continue;
        int w = width, h = height;
        // With 1280×800 set in a 600×400 host, a web view gets 1280×800 from the top left corner
        // and the hidden overflow cuts off the rest; an overlay still gets 600×400.
        if (fixedSize_ && DownloadableWebView::fromWidget(c)) std::tie(w, h) = *fixedSize_;
        int minimum = 0, natural = 0;
        // The results are dropped on purpose: GTK expects a widget to be measured before it is
        // allocated, and warns otherwise.
        gtk_widget_measure(c, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr, nullptr);
        gtk_widget_measure(c, GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, nullptr, nullptr);
        GtkAllocation allocation{0, 0, w, h};
        gtk_widget_size_allocate(c, &allocation, baseline);
    }
}

ParkHostWidget::ParkHostWidget() : Glib::ObjectBase("OmbrelParkHost") {
    // Lying over the whole content, it would otherwise catch the clicks meant for the widgets
    // below.
    set_can_target(false);
    set_can_focus(false);
    set_opacity(0.0);
}

WebViewHost* addParkHost(GtkWindow* window) {
    GtkWidget* content = gtk_window_get_child(window);
    GtkWidget* overlay = content;
    if (!GTK_IS_OVERLAY(content)) {
        overlay = gtk_overlay_new();
        if (content) {
            // Taking the content out of the window drops the window's reference, so this one
            // carries it over to the overlay. A window without content simply gets an empty
            // overlay.
            g_object_ref(content);
            gtk_window_set_child(window, nullptr);
            gtk_overlay_set_child(GTK_OVERLAY(overlay), content);
            g_object_unref(content);
        }
        gtk_window_set_child(window, overlay);
    }
    // Managed, so the overlay owns the host and the returned pointer is borrowed: it must not be
    // deleted or used after the widget is gone.
    auto* host = Gtk::make_managed<ParkHostWidget>();
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), GTK_WIDGET(host->gobj()));
    return host;
}

}  // namespace ombrel::platform::gtk
