/*
 * Turns the menu command table into a menu model with one action per command, then keeps two parts
 * of it current. `MenuBar` sorts the commands into sections and joins these into menus;
 * `MapMenuContent` empties and refills the section it is given when the maps change; `MenuPruner`
 * takes unwanted items out, at once and again after changes. Items refer to actions as "app." plus
 * a name, while the action map holds the bare name, so both forms must be kept in step.
 */
#include "Views/App/MenuBar.h"

#include "Platform/Scheduler.h"

#include <gtkmm/application.h>

namespace ombrel::app::gtk {

namespace {

std::string menuTitle(const std::string& menu) { return menu; }

}  // namespace

MenuBar::MenuBar(Gio::ActionMap& actions, MenuHandlers handlers) : model_(Gio::Menu::create()) {
    // Sections in table order, per menu.
    std::map<std::string, std::map<int, Glib::RefPtr<Gio::Menu>>> sections;
    // Returns the section for a menu and number, creating it on first use. The inner map is
    // ordered by number, so sections come out in ascending order whatever the order of the
    // commands.
    auto sectionOf = [&](const std::string& menu, int section) {
        auto& slot = sections[menu][section];
        if (!slot) slot = Gio::Menu::create();
        return slot;
    };

    // The "Map" submenu: its map items (section 0), then its fixed items.
    mapSection_ = sectionOf("Map", 0);

    // The `post` actions keep a reference to their table entry, so the table has to outlive them.
    // The handlers are copied instead, and an empty one makes its item do nothing.
    for (const auto& command : menuCommands()) {
        switch (command.kind) {
            case MenuCommandKind::post:
                actions.add_action(command.action, [&command] { performMenuCommand(command); });
                break;
            case MenuCommandKind::openHelp:
                actions.add_action(command.action, [open = handlers.openHelp] {
                    if (open) open();
                });
                break;
            case MenuCommandKind::quit:
                actions.add_action(command.action, [quit = handlers.quit] {
                    if (quit) quit();
                });
                break;
        }
        sectionOf(command.menu, command.section)->append(command.title, "app." + command.action);
    }

    auto mapMenu = Gio::Menu::create();
    for (const auto& [index, section] : sections["Map"]) mapMenu->append_section(section);
    // Has to come before the loop below, which only joins sections that already exist; the
    // submenu's section may have no command of its own to create it.
    sectionOf("File", kMapSubmenuSection)->append_submenu("Map", mapMenu);

    for (const auto& title : topLevelMenus()) {
        auto menu = Gio::Menu::create();
        // A title without commands gets an empty menu here, because the lookup creates its entry.
        for (const auto& [index, section] : sections[title]) menu->append_section(section);
        model_->append_submenu(menuTitle(title), menu);
        menus_[title] = menu;
    }
}

Glib::RefPtr<Gio::Menu> MenuBar::menu(const std::string& title) const {
    // Uses `find` so that asking for an unknown title does not add an empty entry.
    auto it = menus_.find(title);
    return it == menus_.end() ? nullptr : it->second;
}

void MenuBar::installAccelerators(Gtk::Application& application) {
    for (const auto& command : menuCommands()) {
        if (command.accelerators.empty()) continue;
        std::vector<Glib::ustring> accelerators(command.accelerators.begin(), command.accelerators.end());
        application.set_accels_for_action("app." + command.action, accelerators);
    }
}

// --- MapMenuContent ----------------------------------------------------------------

MapMenuContent::MapMenuContent(Glib::RefPtr<Gio::Menu> section, Gio::ActionMap& actions,
                               Gtk::Application* accelerators)
    : section_(std::move(section)), actions_(actions), application_(accelerators) {
    // The observers capture `this`, so the destructor disconnects them. The call that follows
    // fills the section the first time, without waiting for a change.
    connections_ = observeMapMenu([this] { refresh(); });
    refresh();
}

MapMenuContent::~MapMenuContent() {
    for (auto& connection : connections_) connection.disconnect();
}

void MapMenuContent::refresh() {
    // The items go before their keys and actions: taking the key of an item that the
    // menu bar on screen still shows has GTK 4.8 update that item's button, which logs
    // a critical message (g_object_unref of no object) on every change of the maps once
    // the window is up.
    section_->remove_all();
    // Goes by the names recorded at the last rebuild, not by the current maps, because a map
    // deleted since then still has an action and perhaps a key to take away.
    for (const auto& name : installedActions_) {
        if (application_) application_->unset_accels_for_action("app." + name);
        actions_.remove_action(name);
    }
    installedActions_.clear();

    for (const auto& item : currentMapMenuItems()) {
        // For map 7 the action is added as "switch-map-7", and the item and its key refer to
        // "app.switch-map-7".
        const std::string name = actionName(item.mapId);
        const std::int64_t mapId = item.mapId;
        // A checkable action shows the check mark; choosing it never toggles it: the
        // state follows the menu state's current map.
        actions_.add_action_bool(name, [mapId] { switchToMapFromMenu(mapId); }, item.checked);
        installedActions_.push_back(name);
        section_->append(item.title, "app." + name);
        if (application_ && item.accelerator) application_->set_accels_for_action("app." + name, {*item.accelerator});
    }
}

// --- MenuPruner --------------------------------------------------------------------

const std::map<std::string, std::set<std::string>>& MenuPruner::prunedMenuActions() {
    static const std::map<std::string, std::set<std::string>> table = {
        {"File", {"window.close", "app.close-all"}},
        {"View", {"win.toggle-fullscreen"}},
    };
    return table;
}

namespace {

// The submenu of the top-level item titled `title`.
GMenuModel* topLevelSubmenu(GMenuModel* bar, const std::string& title) {
    // The label is a copy that must be freed on both outcomes, hence the comparison before the
    // test. The returned submenu carries a reference that the caller has to release.
    for (int i = 0; i < g_menu_model_get_n_items(bar); ++i) {
        gchar* label = nullptr;
        if (!g_menu_model_get_item_attribute(bar, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) continue;
        const bool match = title == label;
        g_free(label);
        if (match) return g_menu_model_get_item_link(bar, i, G_MENU_LINK_SUBMENU);  // owned
    }
    return nullptr;
}

// Removes the items of `model` (and of its sections) whose action is in `actions`.
void pruneModel(GMenuModel* model, const std::set<std::string>& actions) {
    // Runs from the end because a removal shifts the later items down. With items 0 to 4, removing
    // 3 moves 4 into its place, which has been visited already, and 2 is still next.
    for (int i = g_menu_model_get_n_items(model) - 1; i >= 0; --i) {
        if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
            pruneModel(section, actions);
            g_object_unref(section);
            continue;
        }
        gchar* action = nullptr;
        if (!g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action)) continue;
        const bool pruned = actions.count(action) > 0;
        g_free(action);
        // Only a `GMenu` can be edited; an item in another kind of model is left as it is.
        if (pruned && G_IS_MENU(model)) g_menu_remove(G_MENU(model), i);
    }
}

void collectMenus(GMenuModel* model, std::vector<Glib::RefPtr<Gio::MenuModel>>& out) {
    // Gathers the menu and, through recursion, its nested sections, since a change inside a
    // section is signalled by that section and not by its parent. The wrapper takes its own
    // reference, so callers still release theirs.
    out.push_back(Glib::wrap(model, true));
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i)
        if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
            collectMenus(section, out);
            g_object_unref(section);
        }
}

}  // namespace

MenuPruner::MenuPruner(Glib::RefPtr<Gio::Menu> menuBar) : menuBar_(std::move(menuBar)) {
    // The first pass runs before the handlers are connected, so its removals do not schedule
    // another one.
    prune();
    const auto alive = alive_.token();
    for (const auto& [title, actions] : prunedMenuActions()) {
        GMenuModel* submenu = topLevelSubmenu(G_MENU_MODEL(menuBar_->gobj()), title);
        if (!submenu) continue;
        std::vector<Glib::RefPtr<Gio::MenuModel>> menus;
        collectMenus(submenu, menus);
        g_object_unref(submenu);
        // A later pass that removes something triggers these handlers again; the pass this posts
        // finds nothing left to remove, and the cycle ends.
        for (auto& menu : menus)
            connections_.push_back(menu->signal_items_changed().connect([this, alive](int, int, int) {
                // After the change has settled, on the next turn of the main queue.
                platform::Scheduler::main().post([this, alive] {
                    // Disconnecting in the destructor stops new signals but not a task already in
                    // the queue, so the token is checked before `this` is used.
                    if (!alive.expired()) prune();
                });
            }));
    }
}

MenuPruner::~MenuPruner() {
    for (auto& connection : connections_) connection.disconnect();
}

void MenuPruner::prune() {
    for (const auto& [title, actions] : prunedMenuActions()) {
        GMenuModel* submenu = topLevelSubmenu(G_MENU_MODEL(menuBar_->gobj()), title);
        if (!submenu) continue;
        pruneModel(submenu, actions);
        g_object_unref(submenu);
    }
}

}  // namespace ombrel::app::gtk
