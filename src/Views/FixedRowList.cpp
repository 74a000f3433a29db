#include "Views/FixedRowList.h"

#include <glibmm/main.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ombrel::views {

FixedRowList::FixedRowList(int rowHeight)
    : Glib::ObjectBase("OmbrelFixedRowList"), Gtk::Scrollable(), FixedSizeWidget(), rowHeight_(std::max(1, rowHeight)) {
    set_overflow(Gtk::Overflow::HIDDEN);
    vadjustmentNotify_ = property_vadjustment().signal_changed().connect([this] { takeAdjustments(); });
    hadjustmentNotify_ = property_hadjustment().signal_changed().connect([this] { takeAdjustments(); });
    takeAdjustments();
}

FixedRowList::~FixedRowList() {
    vadjustmentNotify_.disconnect();
    hadjustmentNotify_.disconnect();
    vadjustmentChanged_.disconnect();
    topUp_.disconnect();
    unbindRow = nullptr;  // the rows' owner may be gone already
    clear();
}

void FixedRowList::takeAdjustments() {
    auto v = get_vadjustment();
    if (v != vadjustment_) {
        vadjustmentChanged_.disconnect();
        vadjustment_ = v;
        if (vadjustment_)
            vadjustmentChanged_ = vadjustment_->signal_value_changed().connect([this] {
                if (!allocating_) queue_allocate();
            });
    }
    auto h = get_hadjustment();
    if (h != hadjustment_) {
            hadjustment_ = h;
    }
    queue_allocate();
}


void FixedRowList::configureAdjustments(int width, int height) {
    // Told only of a change: the scrolled window answers each notice by laying itself out.
    const auto configure = [](Gtk::Adjustment& a, double value, double upper, double step, double page,
                              double pageSize) {
        if (a.get_value() == value && a.get_lower() == 0.0 && a.get_upper() == upper && a.get_step_increment() == step &&
            a.get_page_increment() == page && a.get_page_size() == pageSize)
            return;
        a.configure(value, 0.0, upper, step, page, pageSize);
    };
    const double upper = static_cast<double>(count_) * rowHeight_;
    if (vadjustment_) {
        const double value = std::clamp(vadjustment_->get_value(), 0.0, std::max(0.0, upper - height));
        configure(*vadjustment_, value, upper, rowHeight_, height * 0.9, height);
    }
    if (hadjustment_) configure(*hadjustment_, 0.0, width, width * 0.1, width * 0.9, width);
}

void FixedRowList::size_allocate_vfunc(int width, int height, int) {
    height_ = height;
    short_ = false;
    allocating_ = true;
    configureAdjustments(width, height);
    allocating_ = false;
    const auto offset = static_cast<long long>(std::llround(vadjustment_ ? vadjustment_->get_value() : 0.0));
    const std::size_t first = std::min(count_, static_cast<std::size_t>(std::max(0LL, offset) / rowHeight_));
    const std::size_t last =
        std::min(count_, static_cast<std::size_t>((std::max(0LL, offset) + height + rowHeight_ - 1) / rowHeight_));
    for (auto it = bound_.begin(); it != bound_.end();) {
        if (it->first < first || it->first >= last) {
            release(*it->second);
            it = bound_.erase(it);
        } else {
            ++it;
        }
    }
    for (std::size_t position = first; position < last; ++position) {
        auto found = bound_.find(position);
        Gtk::Widget* row = nullptr;
        if (found != bound_.end()) {
            row = found->second;
        } else {
            if (spare_.empty()) {
                // A widget taken in now would lay the window out again in the middle of
                // laying it out: the toolkit would then draw the panes above this list
                // before giving them their size, and keep showing them blank. The widgets
                // come on the main loop's next turn and the rows are placed then.
                short_ = true;
                continue;
            }
            row = spare_.back();
            spare_.pop_back();
            if (bindRow) bindRow(*row, position);
            gtk_accessible_update_state(GTK_ACCESSIBLE(row->gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, FALSE, -1);
            bound_.emplace(position, row);
        }
        int minimum = 0, natural = 0, minimumBaseline = 0, naturalBaseline = 0;
        row->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minimumBaseline, naturalBaseline);
        row->measure(Gtk::Orientation::VERTICAL, width, minimum, natural, minimumBaseline, naturalBaseline);
        const long long y = static_cast<long long>(position) * rowHeight_ - offset;
        row->size_allocate(Gtk::Allocation(0, static_cast<int>(y), std::max(width, minimum), rowHeight_), -1);
    }
    // Spare widgets wait above the list, out of reach of the pointer and never drawn.
    // They stay shown: hiding and showing a widget lays the window out again.
    for (auto* spare : spare_) {
        int minimum = 0, natural = 0, minimumBaseline = 0, naturalBaseline = 0;
        spare->measure(Gtk::Orientation::VERTICAL, width, minimum, natural, minimumBaseline, naturalBaseline);
        spare->size_allocate(Gtk::Allocation(0, -2 * rowHeight_, std::max(width, 1), rowHeight_), -1);
    }
    if (short_ && createRow && !topUp_.connected())
        topUp_ = Glib::signal_idle().connect(
            [this] {
                takeInRows(std::min(count_, rowsOnScreen()));
                queue_allocate();
                return false;
            },
            Glib::PRIORITY_HIGH_IDLE);
}

std::size_t FixedRowList::rowsOnScreen() const { return static_cast<std::size_t>(height_ / rowHeight_) + 2; }

void FixedRowList::takeInRows(std::size_t wanted) {
    while (createRow && bound_.size() + spare_.size() < wanted) {
        auto* row = createRow();
        if (!row) return;
        row->set_parent(*this);
        gtk_accessible_update_state(GTK_ACCESSIBLE(row->gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
        spare_.push_back(row);
    }
}

void FixedRowList::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    for (const auto& [position, row] : bound_) snapshot_child(*row, snapshot);
}

void FixedRowList::release(Gtk::Widget& widget) {
    if (unbindRow) unbindRow(widget);
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
    spare_.push_back(&widget);
}

void FixedRowList::splice(std::size_t position, std::size_t removed, std::size_t added) {
    position = std::min(position, count_);
    removed = std::min(removed, count_ - position);
    // The widgets move with their rows. Those of replaced rows show the rows replacing
    // them at their places (a row changed in place keeps its widget, hovered as it was);
    // those of rows removed beyond are let go.
    const std::size_t replaced = std::min(removed, added);
    std::map<std::size_t, Gtk::Widget*> moved;
    for (const auto& [at, row] : bound_) {
        if (at < position + replaced)
            moved.emplace(at, row);
        else if (at >= position + removed)
            moved.emplace(at - removed + added, row);
        else
            release(*row);
    }
    bound_ = std::move(moved);
    count_ = count_ - removed + added;
    // The widgets the rows on screen need are taken in here, before the list is laid out.
    takeInRows(std::min(count_, rowsOnScreen()));
    if (bindRow)
        for (const auto& [at, row] : bound_)
            if (at >= position) bindRow(*row, at);  // told what it now shows, and where
    // Rows that come or go wholly above the screen keep the rows on screen still.
    if (vadjustment_ && added != removed) {
        const double value = vadjustment_->get_value();
        const double above = static_cast<double>(position + removed) * rowHeight_;
        if (above <= value && value > 0.0) {
            const double shifted = value + (static_cast<double>(added) - static_cast<double>(removed)) * rowHeight_;
            const double upper = static_cast<double>(count_) * rowHeight_;
            const double page = vadjustment_->get_page_size();
            allocating_ = true;
            vadjustment_->configure(std::clamp(shifted, 0.0, std::max(0.0, upper - page)), 0.0, upper,
                                    vadjustment_->get_step_increment(), vadjustment_->get_page_increment(), page);
            allocating_ = false;
        }
    }
    queue_allocate();
}

Gtk::Widget* FixedRowList::rowAt(std::size_t position) const {
    const auto found = bound_.find(position);
    return found == bound_.end() ? nullptr : found->second;
}

std::vector<Gtk::Widget*> FixedRowList::boundRows() const {
    std::vector<Gtk::Widget*> rows;
    rows.reserve(bound_.size());
    for (const auto& [at, row] : bound_) rows.push_back(row);
    return rows;
}

void FixedRowList::clear() {
    for (const auto& [at, row] : bound_)
        if (unbindRow) unbindRow(*row);
    bound_.clear();
    spare_.clear();
    while (auto* child = get_first_child()) child->unparent();
}

void FixedRowList::scrollTo(double value) {
    if (!vadjustment_) return;
    vadjustment_->set_value(value);
}

}  // namespace ombrel::views
