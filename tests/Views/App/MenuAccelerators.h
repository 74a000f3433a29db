#pragma once

#include "App/MenuCommands.h"
#include "Views/App/MenuBar.h"

#include <giomm/simpleactiongroup.h>
#include <gtkmm/shortcut.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/shortcuttrigger.h>
#include <gtkmm/window.h>

#include <optional>

namespace ombrel::test {

/// What the application gives its windows: the menu's actions ("app.…") and their
/// keyboard accelerators, installed on a test's window while this lives.
struct MenuAccelerators {
    void install(Gtk::Window& window) {
        actions = Gio::SimpleActionGroup::create();
        menuBar.emplace(*actions, app::gtk::MenuHandlers{});
        window.insert_action_group("app", actions);
        auto shortcuts = Gtk::ShortcutController::create();
        shortcuts->set_scope(Gtk::ShortcutScope::GLOBAL);
        for (const auto& command : app::menuCommands())
            for (const auto& accelerator : command.accelerators)
                shortcuts->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string(accelerator),
                                                              Gtk::NamedAction::create("app." + command.action)));
        window.add_controller(shortcuts);
    }
    Glib::RefPtr<Gio::SimpleActionGroup> actions;
    std::optional<app::gtk::MenuBar> menuBar;
};

}  // namespace ombrel::test
