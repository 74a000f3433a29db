#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>

#include <functional>
#include <string>
#include <vector>

#include "App/Canvas/CanvasMenus.h"

namespace ombrel {

/// The layer the canvas lays over the map while a picker is open: the map dimmed by a
/// black backdrop at 30 % (a click on it dismisses) and the picker's card centred on
/// it: title and close button, the site node being moved, a search field for topics,
/// and one button per row (colour dot, name, count), or the empty text.
class CanvasPickerView : public Gtk::Box {
public:
    CanvasPickerView();

    /// Shows `picker` (rebuilding the card); keeps the search text while the kind holds.
    void show(const CanvasPicker& picker);
    const std::string& searchText() const { return search_; }

    std::function<void(const Uuid&)> onChoose;
    std::function<void()> onDismiss;
    /// The search text changed (the owner rebuilds the picker with it).
    std::function<void()> onSearchChanged;

    Gtk::Box& card() { return card_; }
    Gtk::Entry& searchEntry() { return entry_; }
    /// What the list shows, top to bottom: each heading's text and each row's name.
    std::vector<std::string> listedNames() const;
    /// Clicks the row of that name, as the user would; false when there is none.
    bool clickRow(const std::string& name);

private:
    void rebuildRows(const CanvasPicker& picker);
    void appendRow(const CanvasPicker::Row& row);

    Gtk::Box card_{Gtk::Orientation::VERTICAL};
    Gtk::Label title_;
    Gtk::Button close_;
    Gtk::Box subject_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Separator subjectDivider_;
    Gtk::Label subjectTitle_;
    Gtk::Label subjectSubtitle_;
    Gtk::Entry entry_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box rows_{Gtk::Orientation::VERTICAL};
    std::string search_;
    std::optional<CanvasPicker::Kind> kind_;
    bool settingSearch_ = false;
};

}  // namespace ombrel
