#pragma once

#include "App/Settings/SettingsCatalog.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <sigc++/connection.h>

#include <string>
#include <vector>

namespace ombrel {
class SettingsManager;
}

namespace ombrel::views::settings_rows {

/// The style of the settings pane: cards, row texts, tiles (installed once).
void installStyle();

/// The text column every settings row starts with: the title over its description
/// (which wraps onto as many lines as it needs).
Gtk::Box* textColumn(const std::string& title, const std::string& description);

/// The text column of a row whose control stands elsewhere; `control` is named by the
/// title and described by the explanation.
Gtk::Box* textColumnFor(const std::string& title, const std::string& description, Gtk::Widget& control);

/// A row: the text column, then `control` at the trailing edge, aligned at the top; the
/// control is named by the row's title and described by its explanation.
Gtk::Box* rowWith(const std::string& title, const std::string& description, Gtk::Widget& control);
/// Names `control` by `title` and describes it by `description` for a screen reader (a
/// menu's button too).
void labelControl(Gtk::Widget& control, Gtk::Widget& title, Gtk::Widget* description = nullptr);

/// A card: its icon and title over a rounded box that holds the rows (`body`).
struct CardWidgets {
    Gtk::Box* card = nullptr;
    Gtk::Label* title = nullptr;
    Gtk::Box* body = nullptr;
};
CardWidgets sectionCard(const settings_catalog::Card& card);

/// A divider with a little room above and below.
Gtk::Widget* divider();

/// The row of an ordinary catalog row (toggle, menu, segmented, stepper, divider,
/// caption), bound both ways to its setting; `control` is set to the widget the user
/// works (none for dividers and captions). The row follows its setting through
/// connections added to `connections`.
Gtk::Widget* catalogRow(const settings_catalog::Row& row, SettingsManager& settings,
                        std::vector<sigc::connection>& connections, Gtk::Widget*& control);

}  // namespace ombrel::views::settings_rows
