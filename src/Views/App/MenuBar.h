#pragma once

#include "App/MenuCommands.h"
#include "Platform/LifetimeGuard.h"

#include <giomm.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Gtk {
class Application;
}

namespace ombrel::app::gtk {

/// What the two items that do not post a notification do.
struct MenuHandlers {
    std::function<void()> openHelp;
    std::function<void()> quit;
};

/// The menu bar as a menu model over the application's actions ("app." + each
/// command's action), built from the menu command table.
class MenuBar {
public:
    /// Adds one action per command to `actions` and builds the model.
    MenuBar(Gio::ActionMap& actions, MenuHandlers handlers);

    /// The model: one submenu per top-level menu, each with its sections.
    const Glib::RefPtr<Gio::Menu>& model() const { return model_; }
    /// The "Map" submenu's first section, which lists the maps.
    const Glib::RefPtr<Gio::Menu>& mapSection() const { return mapSection_; }
    /// A top-level menu by its title (nullptr when there is none).
    Glib::RefPtr<Gio::Menu> menu(const std::string& title) const;

    /// Gives every command its accelerators.
    static void installAccelerators(Gtk::Application& application);

private:
    Glib::RefPtr<Gio::Menu> model_;
    Glib::RefPtr<Gio::Menu> mapSection_;
    std::map<std::string, Glib::RefPtr<Gio::Menu>> menus_;
};

/// The "Map" submenu's map items, kept in step with `MapMenuState`: one checkable
/// item per map ("app.switch-map-<id>"), the current one checked, Control+1 to
/// Control+9 for the first nine. Choosing one asks `MapMenuState` to switch.
class MapMenuContent {
public:
    MapMenuContent(Glib::RefPtr<Gio::Menu> section, Gio::ActionMap& actions, Gtk::Application* accelerators);
    ~MapMenuContent();

    /// Rebuilds the items from the menu state.
    void refresh();

    static std::string actionName(std::int64_t mapId) { return "switch-map-" + std::to_string(mapId); }

private:
    Glib::RefPtr<Gio::Menu> section_;
    Gio::ActionMap& actions_;
    Gtk::Application* application_;
    std::vector<std::string> installedActions_;
    std::vector<sigc::connection> connections_;
};

/// Keeps the platform's own close-window and full-screen items out of the "File"
/// and "View" menus, also after those menus change.
class MenuPruner {
public:
    /// Actions whose items are removed, by top-level menu title.
    static const std::map<std::string, std::set<std::string>>& prunedMenuActions();

    explicit MenuPruner(Glib::RefPtr<Gio::Menu> menuBar);
    ~MenuPruner();

    /// One pass over the "File" and "View" menus.
    void prune();

private:
    Glib::RefPtr<Gio::Menu> menuBar_;
    std::vector<sigc::connection> connections_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::app::gtk
