/*
 * Puts the controller's decisions on screen with GTK: two pictures lie over the hosted web view,
 * one for the blocked state and one that bridges a view's return, while size and root changes are
 * passed back to the controller. The controller calls in through the surface methods, so the
 * pictures are set up before it is made. Work left to an idle turn first checks that the container
 * still lives and whether it is in a window, because both may have changed by then.
 */
#include "Views/WebViewContainer.h"

#include "PlatformGtk/GtkWebViewImage.h"

#include <glibmm/main.h>
#include <gtk/gtk.h>

namespace ombrel {

namespace {

// A null image, or one that is not a GtkWebViewImage, fails the cast, and the picture is emptied
// and hidden. Otherwise the opacity goes back to 1, since an earlier fade may have left it near 0.
void showImage(Gtk::Picture& picture, const std::shared_ptr<platform::WebViewImage>& image) {
    auto* texture = dynamic_cast<platform::gtk::GtkWebViewImage*>(image.get());
    if (!texture) {
        gtk_picture_set_paintable(picture.gobj(), nullptr);
        picture.set_visible(false);
        return;
    }
    gtk_picture_set_paintable(picture.gobj(), GDK_PAINTABLE(texture->texture()));
    picture.set_opacity(1.0);
    picture.set_visible(true);
}

/// The neutral backdrop behind still images: the window colour blended half-way with grey.
void installBackdropStyle() {
    static bool installed = false;
    if (installed) return;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    // Set once a display is found, so a container built without one leaves the next to try again.
    installed = true;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider,
                                    "picture.ombrel-placeholder-backdrop {"
                                    " background-color: mix(@theme_bg_color, rgb(128,128,128), 0.5); }",
                                    -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The display holds its own reference to the provider.
    g_object_unref(provider);
}

}  // namespace

WebViewContainer::WebViewContainer(const platform::WebViewPtr& webView) : Glib::ObjectBase("OmbrelWebViewContainer") {
    set_focusable(false);
    installBackdropStyle();
    blockedPicture_.add_css_class("ombrel-placeholder-backdrop");
    bridgePicture_.add_css_class("ombrel-placeholder-backdrop");
    blockedPicture_.set_can_shrink(true);
    blockedPicture_.set_visible(false);
    bridgePicture_.set_can_shrink(true);
    bridgePicture_.set_can_target(false);  // clicks reach the web view beneath
    bridgePicture_.set_visible(false);
    addOverlayChild(blockedPicture_);
    addOverlayChild(bridgePicture_);
    controller_ = std::make_unique<WebViewContainerController>(*this);
    if (webView) controller_->setup(webView);
}

WebViewContainer::~WebViewContainer() {
    // Parking the views needs the controller, so this comes before its reset.
    if (gobj()) releaseChildren();
    controller_.reset();
}

void WebViewContainer::releaseChildren() {
    if (!controller_ || released_) return;
    released_ = true;
    if (fadeTick_) remove_tick_callback(fadeTick_), fadeTick_ = 0;
    // The views outlive this container: they go to the parking lot.
    controller_->viewWillMoveToWindow(nullptr);
    WebViewHostWidget::releaseChildren();
}

void WebViewContainer::showBlockedImage(std::shared_ptr<platform::WebViewImage> image) {
    showImage(blockedPicture_, image);
}

void WebViewContainer::showBridgeOverlay(std::shared_ptr<platform::WebViewImage> image) {
    // A fade still running would go on dimming the new image and then remove it.
    if (fadeTick_) remove_tick_callback(fadeTick_), fadeTick_ = 0;
    showImage(bridgePicture_, image);
}

// Fades by elapsed time, not by frame count: with 0.2 seconds, a tick 50 ms in gives 50000 /
// 200000 = 0.25, so an opacity of 0.75.
void WebViewContainer::fadeOutBridgeOverlay(double seconds) {
    if (fadeTick_) remove_tick_callback(fadeTick_);
    const gint64 start = g_get_monotonic_time();
    fadeTick_ = add_tick_callback([this, start, seconds](const Glib::RefPtr<Gdk::FrameClock>&) {
        const double done = (g_get_monotonic_time() - start) / (seconds * 1e6);
        if (done >= 1.0) {
            // Zeroed first so that removeBridgeOverlay does not remove the callback that is
            // running; returning false ends it.
            fadeTick_ = 0;
            removeBridgeOverlay();
            return false;
        }
        bridgePicture_.set_opacity(1.0 - done);
        return true;
    });
}

void WebViewContainer::removeBridgeOverlay() {
    if (fadeTick_) remove_tick_callback(fadeTick_), fadeTick_ = 0;
    gtk_picture_set_paintable(bridgePicture_.gobj(), nullptr);
    bridgePicture_.set_visible(false);
}

void WebViewContainer::setArrowCursor() { set_cursor("default"); }

void WebViewContainer::setFrozenSize(std::optional<Size> size) {
    if (size) {
        // Fractions are cut off: 800.7 becomes 800.
        setWebViewSize(std::make_pair(static_cast<int>(size->width), static_cast<int>(size->height)));
    } else {
        setWebViewSize(std::nullopt);
    }
}

GtkWindow* WebViewContainer::gtkWindow() const {
    GtkRoot* root = gtk_widget_get_root(const_cast<GtkWidget*>(GTK_WIDGET(gobj())));
    return GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

std::optional<WebViewContainerSurface::WindowPlacement> WebViewContainer::coverScreenWithWindow() {
    GtkWindow* window = gtkWindow();
    if (!window) return std::nullopt;
    GListModel* monitors = gdk_display_get_monitors(gtk_widget_get_display(GTK_WIDGET(window)));
    if (!monitors || g_list_model_get_n_items(monitors) == 0) return std::nullopt;
    // Read before the window goes fullscreen, or the flags could describe the covered screen
    // instead of the state to return to.
    WindowPlacement placement{static_cast<double>(gtk_widget_get_width(GTK_WIDGET(window))),
                              static_cast<double>(gtk_widget_get_height(GTK_WIDGET(window))),
                              gtk_window_is_fullscreen(window) != 0, gtk_window_is_maximized(window) != 0};
    gtk_window_fullscreen(window);
    return placement;
}

void WebViewContainer::restoreWindow(const std::optional<WindowPlacement>& placement) {
    GtkWindow* window = gtkWindow();
    if (!window) return;
    // A window that was fullscreen beforehand stays so; without a placement it leaves fullscreen.
    if (!placement || !placement->fullscreen) gtk_window_unfullscreen(window);
    if (placement && placement->maximized) gtk_window_maximize(window);
}

void WebViewContainer::size_allocate_vfunc(int width, int height, int baseline) {
    const Size next{static_cast<double>(width), static_cast<double>(height)};
    // Told while size_ still holds the old value, so boundsSize() gives the controller the size
    // being left.
    if (!(next == size_)) controller_->willSetSize(next);
    size_ = next;
    WebViewHostWidget::size_allocate_vfunc(width, height, baseline);
}

void WebViewContainer::root_vfunc() {
    WebViewHostWidget::root_vfunc();
    evacuationPending_ = false;
    // Re-adopting reparents a view: not while the tree is being rooted.
    const auto alive = alive_.token();
    Glib::signal_idle().connect_once([this, alive] {
        // The token is tested first: once it has expired, `this` may not be touched, not even to
        // ask for the window.
        if (!alive.expired() && window()) controller_->viewDidMoveToWindow();
    });
}

void WebViewContainer::unroot_vfunc() {
    WebViewHostWidget::unroot_vfunc();
    evacuationPending_ = true;
    const auto alive = alive_.token();
    Glib::signal_idle().connect_once([this, alive] {
        // A move between windows parks nothing: unrooting sets the flag, rooting clears it before
        // this turn comes, and the check returns. Only a container still outside a window lets its
        // views go.
        if (alive.expired() || !evacuationPending_ || window()) return;
        evacuationPending_ = false;
        controller_->viewWillMoveToWindow(nullptr);
    });
}

}  // namespace ombrel
