#pragma once

#include "App/Search/MindmapSearchState.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/widget.h>

#include <memory>

namespace ombrel {

/// The in-map search panel ("Search mindmap..."): a header with the field, a
/// spinner or clear button and "Cancel", and under it at most six rows of pages of
/// the current map (topic colour, title with a "closed" badge, topic name, time of
/// the last visit, host), or "Searching..." / "No results". It draws
/// `search::MindmapSearchState` and feeds it the user's events. Main thread only.
class MindmapSearchView final : public Gtk::Box {
public:
    explicit MindmapSearchView(std::unique_ptr<search::MindmapSearchState> state);
    ~MindmapSearchView() override;

    search::MindmapSearchState& state() { return *state_; }
    Gtk::Entry& field() { return field_; }
    /// The rows on show (for the window's tests).
    Gtk::Box& rows() { return rows_; }
    void focusField() { field_.grab_focus(); }

private:
    void build();
    void refresh();
    void rebuildRows();
    Gtk::Widget* makeRow(const search::MindmapSearchResult& result, std::size_t index);

    std::unique_ptr<search::MindmapSearchState> state_;
    sigc::connection stateChanged_;
    sigc::connection pendingRebuild_;
    bool updatingField_ = false;

    Gtk::Box panel_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 12};
    Gtk::Entry field_;
    Gtk::Spinner spinner_;
    Gtk::Button clearButton_;
    Gtk::Button cancelButton_{"Cancel"};
    Gtk::Box rows_{Gtk::Orientation::VERTICAL, 2};
    Gtk::Box status_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Label statusText_;
};

}  // namespace ombrel
