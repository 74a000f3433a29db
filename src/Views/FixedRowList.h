#pragma once

#include <gtkmm/adjustment.h>
#include <gtkmm/scrollable.h>
#include <gtkmm/widget.h>

#include "Views/FixedSizeWidget.h"

#include <cstddef>
#include <functional>
#include <map>
#include <vector>

namespace ombrel::views {

/// A scrolled list of rows that all have one height, keeping a widget only for each row
/// on screen. As it scrolls, the widgets of rows leaving the screen are bound to the
/// rows coming onto it; a change of the rows rebinds only the positions it touched, and
/// rows before the screen that come or go leave the rows on screen where they are.
///
/// Rows are placed, never measured against each other: a row widget must not change
/// its size, so that binding one or scrolling redraws the rows without laying the
/// window out again. Row widgets are made when rows come, or on the main loop's turn
/// after the list grew taller, never while the window is being laid out. Put it in a
/// `Gtk::ScrolledWindow`, which hands it its adjustments.
// The interface comes first: it is added to the type before the widget is made.
class FixedRowList : public Gtk::Scrollable, public FixedSizeWidget {
public:
    explicit FixedRowList(int rowHeight);
    ~FixedRowList() override;

    /// Makes a row widget (managed; the list takes it as its child).
    std::function<Gtk::Widget*()> createRow;
    /// Shows row `position` in a widget (made by `createRow`, perhaps showing another).
    std::function<void(Gtk::Widget&, std::size_t position)> bindRow;
    /// The widget's row has left the screen or the list.
    std::function<void(Gtk::Widget&)> unbindRow;

    int rowHeight() const { return rowHeight_; }
    std::size_t rowCount() const { return count_; }
    /// `removed` rows at `position` gave way to `added` rows.
    void splice(std::size_t position, std::size_t removed, std::size_t added);
    /// The widget showing row `position`, when it is on screen.
    Gtk::Widget* rowAt(std::size_t position) const;
    /// Every widget bound to a row now, in list order.
    std::vector<Gtk::Widget*> boundRows() const;
    /// Unbinds and lets go of every row widget (the rows' owner is going).
    void clear();
    /// Scrolls to `value` pixels from the top (clamped to the list).
    void scrollTo(double value);
    /// The vertical adjustment the scrolled window gave (absent before it did).
    Glib::RefPtr<Gtk::Adjustment> verticalAdjustment() const { return vadjustment_; }

protected:
    /// The scrolled window decides the size; the rows fill whatever width it gives.
    int fixedSize(Gtk::Orientation) const override { return 0; }
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void takeAdjustments();
    void configureAdjustments(int width, int height);
    void release(Gtk::Widget& widget);
    /// Rows the last height given holds, a part of one at each end included.
    std::size_t rowsOnScreen() const;
    /// Takes in row widgets (spare) until the list holds `wanted`. Never while it is
    /// being laid out: taking in a widget lays the window out again.
    void takeInRows(std::size_t wanted);

    const int rowHeight_;
    std::size_t count_ = 0;
    /// Row position → the widget showing it (only rows on screen).
    std::map<std::size_t, Gtk::Widget*> bound_;
    /// Widgets showing no row, kept for the next rows to come on screen.
    std::vector<Gtk::Widget*> spare_;
    Glib::RefPtr<Gtk::Adjustment> hadjustment_;
    Glib::RefPtr<Gtk::Adjustment> vadjustment_;
    sigc::connection vadjustmentChanged_;
    sigc::connection vadjustmentNotify_;
    sigc::connection hadjustmentNotify_;
    bool allocating_ = false;
    /// The height last given, and whether rows on screen lacked a widget then.
    int height_ = 0;
    bool short_ = false;
    sigc::connection topUp_;
};

}  // namespace ombrel::views
