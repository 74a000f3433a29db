#pragma once

#include "App/AppPlatform.h"

#include <gtkmm/application.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

#include <map>
#include <memory>

namespace ombrel::app::gtk {

/// The application's windows and activation on GTK, for the application delegate.
/// Window events (focus, full screen) are forwarded to `AppDelegate::shared()`.
class GtkAppPlatform final : public AppPlatform {
public:
    explicit GtkAppPlatform(Gtk::Application& application);
    ~GtkAppPlatform() override;

    /// The platform of the running application (nullptr before one exists).
    static GtkAppPlatform* instance();

    /// The delegate's view of a GTK window (made on first use, gone with the window).
    std::shared_ptr<AppWindow> wrap(Gtk::Window& window);

    std::vector<std::shared_ptr<AppWindow>> windows() const override;
    std::shared_ptr<AppWindow> keyWindow() const override;
    std::shared_ptr<AppWindow> mainWindow() const override;
    void activateIgnoringOtherApps() override;
    void showCriticalAlert(const std::string& message, const std::string& informative, const std::string& button,
                           std::function<void()> onDismiss) override;
    void terminate(int status) override;
    void installDefaultMenuItemPruner() override;
    void openInDefaultHandler(const std::string& url) override;

    /// The status the process ends with (set by `terminate`).
    int exitStatus() const { return exitStatus_; }
    /// Called with the menu bar once it exists; `installDefaultMenuItemPruner` uses it.
    void setMenuPrunerInstaller(std::function<void()> installer) { installPruner_ = std::move(installer); }

private:
    class Window;
    static void windowFinalized(gpointer data, GObject* object);
    void activeWindowChanged();

    Gtk::Application& application_;
    std::map<GtkWindow*, std::shared_ptr<Window>> windows_;
    int nextWindowNumber_ = 1;
    bool applicationActive_ = false;
    int exitStatus_ = 0;
    std::function<void()> installPruner_;
    std::unique_ptr<Gtk::MessageDialog> alert_;
};

}  // namespace ombrel::app::gtk
