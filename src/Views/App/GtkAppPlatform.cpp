/*
 * Presents the GTK application and its windows to the application delegate and turns GTK property
 * changes into delegate calls. A GTK window gets its wrapper the first time `wrap` sees it, and
 * `windows_` keeps that wrapper until the window is disposed of. `windows()` and `keyWindow()` go
 * through `wrap`, so merely asking for a window also starts forwarding its events. The signal
 * handlers hold the wrapper weakly and look the delegate up at the moment of the event, since
 * either may be gone by then.
 */
#include "Views/App/GtkAppPlatform.h"

#include "App/AppDelegate.h"
#include "PlatformGtk/AppLaunch.h"

#include <gdkmm/toplevel.h>

namespace ombrel::app::gtk {

namespace {
// A newer platform replaces an older one here, so the destructor clears the pointer only while it
// still names the object being destroyed.
GtkAppPlatform* currentPlatform = nullptr;
}

/// One GTK window as the delegate sees it.
class GtkAppPlatform::Window final : public AppWindow {
public:
    Window(Gtk::Window& window, int number) : window_(window), number_(number) {}

    int windowNumber() const override { return number_; }
    std::string className() const override { return G_OBJECT_TYPE_NAME(window_.gobj()); }
    std::string title() const override { return window_.get_title(); }
    bool isPanel() const override {
        return GTK_IS_DIALOG(window_.gobj()) || window_.get_transient_for() != nullptr;
    }
    bool isVisible() const override { return window_.get_visible(); }
    bool isFullScreen() const override { return window_.is_fullscreen(); }
    WindowSize size() const override {
        if (window_.get_mapped()) return {window_.get_width(), window_.get_height()};
        int width = 0, height = 0;
        window_.get_default_size(width, height);
        return {width, height};
    }
    void setSize(WindowSize size) override { window_.set_default_size(size.width, size.height); }
    void setMinimumSize(WindowSize size) override { window_.set_size_request(size.width, size.height); }
    void applyBorderlessStyle() override { window_.add_css_class("ombrel-borderless"); }
    void applyContentStyle() override { window_.add_css_class("ombrel-content"); }
    // The class stays off until `applyBorderlessStyle` is called again.
    void prepareForFullScreen() override { window_.remove_css_class("ombrel-borderless"); }
    void toggleFullScreen() override {
        if (window_.is_fullscreen())
            window_.unfullscreen();
        else
            window_.fullscreen();
    }
    void makeKeyAndOrderFront() override { window_.present(); }
    void orderOut() override { window_.set_visible(false); }
    void close() override { window_.close(); }
    // A resize queued on a widget spreads to its parents, not its children, so the child is queued
    // as well.
    void refreshContent() override {
        if (auto* child = window_.get_child()) child->queue_resize();
        window_.queue_resize();
    }

    Gtk::Window& gtkWindow() { return window_; }

private:
    Gtk::Window& window_;
    int number_;
};

GtkAppPlatform::GtkAppPlatform(Gtk::Application& application) : application_(application) {
    currentPlatform = this;
}

// Takes back the weak references with the same function and data that `wrap` registered; otherwise
// a window outliving the platform would call `windowFinalized` on a destroyed object.
GtkAppPlatform::~GtkAppPlatform() {
    for (auto& [gtkWindow, window] : windows_) g_object_weak_unref(G_OBJECT(gtkWindow), &windowFinalized, this);
    if (currentPlatform == this) currentPlatform = nullptr;
}

GtkAppPlatform* GtkAppPlatform::instance() { return currentPlatform; }

// The object is already going away, so its pointer serves as a map key and nothing else. A caller
// may still hold the erased wrapper, whose window reference must not be used from then on.
void GtkAppPlatform::windowFinalized(gpointer data, GObject* object) {
    static_cast<GtkAppPlatform*>(data)->windows_.erase(reinterpret_cast<GtkWindow*>(object));
}

// Numbers count up from 1 in order of first use and are not handed out again. A repeated call
// returns the existing wrapper early, which keeps the handlers and the weak reference below to one
// set per window.
std::shared_ptr<AppWindow> GtkAppPlatform::wrap(Gtk::Window& gtkWindow) {
    auto it = windows_.find(gtkWindow.gobj());
    if (it != windows_.end()) return it->second;
    auto window = std::make_shared<Window>(gtkWindow, nextWindowNumber_++);
    windows_[gtkWindow.gobj()] = window;
    g_object_weak_ref(G_OBJECT(gtkWindow.gobj()), &windowFinalized, this);

    // The handlers live as long as the GTK window; a strong pointer in them would keep the wrapper
    // alive after `windows_` has dropped it.
    std::weak_ptr<Window> weak = window;
    gtkWindow.property_is_active().signal_changed().connect([this, weak] {
        auto self = weak.lock();
        if (!self) return;
        auto* delegate = AppDelegate::shared();
        if (delegate) {
            if (self->gtkWindow().is_active()) {
                delegate->windowDidBecomeKey(self);
                delegate->windowDidBecomeMain(self);
            } else {
                delegate->windowDidResignMain(self);
            }
        }
        // Called with or without a delegate, so that `applicationActive_` follows the windows in
        // both cases.
        activeWindowChanged();
    });
    gtkWindow.property_fullscreened().signal_changed().connect([weak] {
        auto self = weak.lock();
        auto* delegate = AppDelegate::shared();
        if (!self || !delegate) return;
        if (self->gtkWindow().is_fullscreen())
            delegate->windowDidEnterFullScreen(self);
        else
            delegate->windowDidExitFullScreen(self);
    });
    // Leaving the minimised state is only visible on the window's surface.
    auto watchSurface = [weak] {
        auto self = weak.lock();
        if (!self) return;
        auto toplevel = std::dynamic_pointer_cast<Gdk::Toplevel>(self->gtkWindow().get_surface());
        if (!toplevel) return;
        // Remembers the previous state between calls, because the state property also changes for
        // other flags. Only the step from minimised to not minimised counts: true then false
        // reports a restore, false then false reports nothing.
        auto minimized = std::make_shared<bool>(false);
        // The surface is captured as a plain pointer because the handler sits on that same
        // surface; an owning one would make a cycle that never frees it.
        toplevel->property_state().signal_changed().connect([weak, toplevel = toplevel.get(), minimized] {
            const bool now = (toplevel->get_state() & Gdk::Toplevel::State::MINIMIZED) == Gdk::Toplevel::State::MINIMIZED;
            const bool restored = *minimized && !now;
            *minimized = now;
            auto self = weak.lock();
            auto* delegate = AppDelegate::shared();
            if (restored && self && delegate) delegate->windowDidDeminiaturize(self);
        });
    };
    // A window has no surface before it is realized, so the watch either starts now or waits for
    // the signal.
    if (gtkWindow.get_realized())
        watchSurface();
    else
        gtkWindow.signal_realize().connect(watchSurface);
    return window;
}

// Reduces the focus of single windows to activity of the whole application. The delegate is told
// only when no window was active at the last check and one is now; losing the focus is recorded
// without a call, so the next focus counts as a new activation.
void GtkAppPlatform::activeWindowChanged() {
    bool anyActive = false;
    for (auto* window : application_.get_windows()) anyActive = anyActive || window->is_active();
    if (anyActive && !applicationActive_)
        if (auto* delegate = AppDelegate::shared()) delegate->applicationDidBecomeActive();
    applicationActive_ = anyActive;
}

std::vector<std::shared_ptr<AppWindow>> GtkAppPlatform::windows() const {
    std::vector<std::shared_ptr<AppWindow>> result;
    // Listing may wrap a window for the first time and so change `windows_`, hence the cast in a
    // const method.
    auto* self = const_cast<GtkAppPlatform*>(this);
    for (auto* window : application_.get_windows()) result.push_back(self->wrap(*window));
    return result;
}

std::shared_ptr<AppWindow> GtkAppPlatform::keyWindow() const {
    auto* active = application_.get_active_window();
    // GTK answers the most recently focused window even while another application has the focus,
    // so the window itself is asked too.
    if (!active || !active->is_active()) return nullptr;
    return const_cast<GtkAppPlatform*>(this)->wrap(*active);
}

std::shared_ptr<AppWindow> GtkAppPlatform::mainWindow() const { return keyWindow(); }

void GtkAppPlatform::activateIgnoringOtherApps() {
    if (auto* window = application_.get_active_window()) window->present();
}

// The response id is ignored, so closing the dialog calls `onDismiss` just as the button does.
// `alert_` owns the dialog until the next alert replaces it or the platform is destroyed.
void GtkAppPlatform::showCriticalAlert(const std::string& message, const std::string& informative,
                                       const std::string& button, std::function<void()> onDismiss) {
    alert_ = std::make_unique<Gtk::MessageDialog>(message, false, Gtk::MessageType::ERROR, Gtk::ButtonsType::NONE,
                                                  true);
    alert_->set_secondary_text(informative);
    alert_->add_button(button, Gtk::ResponseType::OK);
    // As one of the application's windows the alert keeps the main loop running even when no other
    // window is open.
    application_.add_window(*alert_);
    alert_->signal_response().connect([onDismiss = std::move(onDismiss)](int) {
        if (onDismiss) onDismiss();
    });
    alert_->present();
}

// Quitting carries no status of its own, so it is stored first for `exitStatus()` to answer after
// the main loop ends.
void GtkAppPlatform::terminate(int status) {
    exitStatus_ = status;
    application_.quit();
}

void GtkAppPlatform::installDefaultMenuItemPruner() {
    if (installPruner_) installPruner_();
}

void GtkAppPlatform::openInDefaultHandler(const std::string& url) { platform::gtk::openInDefaultApp(url); }

}  // namespace ombrel::app::gtk
