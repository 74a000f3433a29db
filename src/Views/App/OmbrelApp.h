#pragma once

#include "App/AppDelegate.h"
#include "App/Program.h"
#include "App/UserProblemMessage.h"
#include "Views/App/GtkAppPlatform.h"
#include "Views/App/MenuBar.h"
#include "Platform/FolderLock.h"

#include <gtkmm/application.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::app {

class RootView;

/// The application object: one `Gtk::Application` with the fixed application id
/// (unique on the session bus), its one window group's window, the menu bar and the
/// application delegate. A second process started with files or links hands them to
/// the running one through the application's open signal and quits.
class OmbrelApp : public Gtk::Application {
public:
    static Glib::RefPtr<OmbrelApp> create();
    ~OmbrelApp() override;

    /// Takes the map's folder for this process and registers on the session bus. In a
    /// second process on the same bus this logs the running instance it defers to; `run`
    /// then hands over the arguments and returns. A process that is the first on its
    /// bus while another process (on another bus: another session, a remote login)
    /// holds the map's folder starts nothing, writes nothing and says so, then ends.
    void registerAndCheckInstance();

    /// The status the process should end with.
    int exitStatus() const {
        if (mapHeldElsewhere()) return 1;
        return platform_ ? platform_->exitStatus() : 0;
    }

    /// What the process says when another process holds the map.
    static constexpr const char* kMapHeldElsewhereTitle = "Ombrel is already open with this map";

    AppDelegate* delegate() const { return delegate_.get(); }
    RootView* window() const { return window_.get(); }

    /// Whether the web engine is the version the build needs (2.50 or later).
    static bool webEngineMeetsMinimum();

protected:
    OmbrelApp();
    void on_startup() override;
    void on_activate() override;
    void on_open(const type_vec_files& files, const Glib::ustring& hint) override;
    void on_shutdown() override;

private:
    /// Builds the window group's window (and the view model) the first time.
    /// `pageGivenAtLaunch`: a link given at launch will be the first page on screen.
    void ensureWindow(bool pageGivenAtLaunch = false);
    void installStyle();
    static gboolean onTerminationSignal(gpointer data);
    /// Whether this process is the first on its bus while another holds the map (a
    /// second process of the same bus hands its arguments over instead).
    bool mapHeldElsewhere() const { return mapHeldElsewhere_; }
    /// Tells the user another process holds the map, and quits once they have read it.
    void tellMapHeldElsewhere();

    /// This process's hold on the map's folder, for the whole run.
    std::optional<platform::FolderLock> mapFolderLock_;
    bool mapHeldElsewhere_ = false;
    std::unique_ptr<Gtk::Window> heldElsewhereDialog_;

    std::unique_ptr<gtk::GtkAppPlatform> platform_;
    std::shared_ptr<AppDelegate> delegate_;
    std::unique_ptr<gtk::MenuBar> menuBar_;
    std::unique_ptr<gtk::MapMenuContent> mapMenu_;
    std::unique_ptr<gtk::MenuPruner> pruner_;
    /// The program's parts under the window: the start-up gate, the services, the browser
    /// and its web views' delegate, and the window's model (declared before the window,
    /// which reports to them, so they outlive it).
    std::unique_ptr<Program> program_;
    /// Puts the cookie shield in the window, following the web views' flags.
    void showCookieShield();
    std::unique_ptr<RootView> window_;
    std::vector<guint> signalSources_;
    /// The last failure to tell the user of that came before the window existed.
    std::optional<UserProblemMessage> earlyProblem_;
    std::vector<platform::ObserverToken> problemObservers_;
};

}  // namespace ombrel::app
