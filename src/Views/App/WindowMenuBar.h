#pragma once

#include <gtkmm/popovermenubar.h>
#include <giomm/menu.h>

#include <vector>

namespace ombrel::app {

/// The window's menu bar. Made with `itemsLater`, it shows the menus' titles alone until
/// `showItems()`, or until a press on a title, which shows them before its menu opens:
/// the first frames leave out building every item. The actions and keys the items name
/// are the application's from the start, so a shortcut works before the items show.
class WindowMenuBar : public Gtk::PopoverMenuBar {
public:
    WindowMenuBar(const Glib::RefPtr<Gio::MenuModel>& menu, bool itemsLater);

    /// Gives each title's menu its items (once; later calls do nothing).
    void showItems();
    bool showsItems() const { return !itemsWait_; }

private:
    /// What the bar shows first, and the title menus that wait for their items.
    struct Shown {
        Glib::RefPtr<Gio::MenuModel> model;
        std::vector<Glib::RefPtr<Gio::Menu>> titleMenus;
        bool itemsLater = false;
    };
    static Shown shownFirst(const Glib::RefPtr<Gio::MenuModel>& menu, bool itemsLater);
    WindowMenuBar(const Glib::RefPtr<Gio::MenuModel>& menu, Shown shown);

    Glib::RefPtr<Gio::MenuModel> full_;
    /// The bar's own menus while their items wait, one a title.
    std::vector<Glib::RefPtr<Gio::Menu>> titleMenus_;
    bool itemsWait_ = false;
};

}  // namespace ombrel::app
