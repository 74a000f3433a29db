#pragma once

#include "App/StackListModel.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <vector>

namespace ombrel::app {

/// The map as a list, shown in place of the canvas in stack mode: a bar with the way
/// back to the map, then each topic with its site nodes. A click on a site node opens
/// it; its close button closes it.
class StackListPane : public Gtk::Box {
public:
    StackListPane();

    /// Shows the rows (rebuilt only when they differ from those shown).
    void show(const std::vector<StackListRow>& rows);
    /// Scrolls back to the top of the list.
    void scrollToTop();

    std::function<void(const SiteNode&)> onOpen;
    std::function<void(const SiteNode&)> onClose;
    std::function<void()> onShowMap;

    const std::vector<StackListRow>& rows() const { return rows_; }
    Gtk::ListBox& list() { return list_; }

private:
    Gtk::Box bar_{Gtk::Orientation::HORIZONTAL};
    Gtk::Label heading_;
    Gtk::Button mapButton_;
    Gtk::ScrolledWindow scroller_;
    Gtk::ListBox list_;
    std::vector<StackListRow> rows_;
};

}  // namespace ombrel::app
