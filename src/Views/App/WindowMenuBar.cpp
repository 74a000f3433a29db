/*
 * Builds the bar either over the full menu at once or over a model of bare titles whose items are
 * copied in later. The public constructor hands the static helper's result to the private one,
 * because the model has to exist before the Gtk::PopoverMenuBar base is constructed. A press on
 * the bar or a direct call to showItems() then fills the title menus in place, and itemsWait_ lets
 * that happen once.
 */
#include "Views/App/WindowMenuBar.h"

#include <gtkmm/gestureclick.h>

namespace ombrel::app {

WindowMenuBar::Shown WindowMenuBar::shownFirst(const Glib::RefPtr<Gio::MenuModel>& menu, bool itemsLater) {
    if (!itemsLater) return {menu, {}, false};
    // The titles, each with an empty menu of its own.
    Shown shown;
    shown.itemsLater = true;
    auto titles = Gio::Menu::create();
    const int count = menu->get_n_items();
    for (int i = 0; i < count; ++i) {
        gchar* label = nullptr;
        // The "s" format gives a newly allocated copy, hence the g_free below. An item without a
        // label leaves the pointer null and still gets a title, so index i means the same item in
        // both menus.
        g_menu_model_get_item_attribute(menu->gobj(), i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
        auto titleMenu = Gio::Menu::create();
        titles->append_submenu(label ? label : "", titleMenu);
        g_free(label);
        shown.titleMenus.push_back(titleMenu);
    }
    shown.model = titles;
    return shown;
}

WindowMenuBar::WindowMenuBar(const Glib::RefPtr<Gio::MenuModel>& menu, bool itemsLater)
    : WindowMenuBar(menu, shownFirst(menu, itemsLater)) {}

WindowMenuBar::WindowMenuBar(const Glib::RefPtr<Gio::MenuModel>& menu, Shown shown)
    : Gtk::PopoverMenuBar(shown.model),
      full_(menu),
      titleMenus_(std::move(shown.titleMenus)),
      itemsWait_(shown.itemsLater) {
    if (!itemsWait_) return;
    auto press = Gtk::GestureClick::create();
    // The capture phase reaches the bar before its titles, so the items are in place when the
    // press opens a menu.
    press->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    press->signal_pressed().connect([this](int, double, double) { showItems(); });
    add_controller(press);
}

void WindowMenuBar::showItems() {
    if (!itemsWait_) return;
    itemsWait_ = false;
    // Each title's menu gets the full menu's items; their sections are the full menu's
    // own, so what changes in them later (the maps' items) shows here too.
    for (int i = 0; i < int(titleMenus_.size()) && i < full_->get_n_items(); ++i) {
        // A new reference, or null for an item that has no submenu; that title's menu then stays
        // empty.
        GMenuModel* submenu = g_menu_model_get_item_link(full_->gobj(), i, G_MENU_LINK_SUBMENU);
        if (!submenu) continue;
        auto* into = titleMenus_[i]->gobj();
        for (int j = 0; j < g_menu_model_get_n_items(submenu); ++j) {
            // The new item copies the attributes and links of the original, and appending copies
            // them again into the menu, so this reference is dropped straight away.
            GMenuItem* item = g_menu_item_new_from_model(submenu, j);
            g_menu_append_item(into, item);
            g_object_unref(item);
        }
        g_object_unref(submenu);
    }
}

}  // namespace ombrel::app
