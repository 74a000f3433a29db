/*
 * Turns a vector of rows into list box widgets and sends clicks back out through callbacks. show()
 * keeps its own copy of the rows and builds one list row per entry in the same order, so the index
 * of an activated row finds its entry in rows_. The callbacks are tested when a click arrives, so
 * they can be set after construction, and an unset one makes the click do nothing.
 */
#include "App/Gtk/StackListPane.h"

#include <glibmm/markup.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/listboxrow.h>

#include <cstdio>

namespace ombrel::app {

namespace {

}  // namespace

StackListPane::StackListPane() : Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
    add_css_class("ombrel-stack-list");
    heading_.set_text("Topics");
    heading_.add_css_class("heading");
    heading_.set_hexpand(true);
    heading_.set_xalign(0);
    mapButton_.set_icon_name("view-app-grid-symbolic");
    mapButton_.set_tooltip_text("Switch to Map View");
    mapButton_.add_css_class("flat");
    mapButton_.signal_clicked().connect([this] {
        if (onShowMap) onShowMap();
    });
    bar_.set_margin(8);
    bar_.set_spacing(8);
    bar_.append(heading_);
    bar_.append(mapButton_);
    append(bar_);

    list_.set_selection_mode(Gtk::SelectionMode::NONE);
    list_.set_activate_on_single_click(true);
    list_.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
        // A null row becomes -1 and fails the range check below, as does an index past the end of
        // rows_.
        const int index = row ? row->get_index() : -1;
        if (index < 0 || index >= static_cast<int>(rows_.size())) return;
        const auto& entry = rows_[static_cast<std::size_t>(index)];
        if (entry.siteNode && onOpen) onOpen(*entry.siteNode);
    });
    scroller_.set_child(list_);
    scroller_.set_vexpand(true);
    // With no horizontal scrolling the list must fit the pane's width, which is why titles and
    // subtitles are ellipsized.
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    append(scroller_);
}

void StackListPane::show(const std::vector<StackListRow>& rows) {
    // Equal rows leave the widgets alone, so frequent redraws with unchanged content cost one
    // comparison and don't disturb the list.
    if (rows == rows_) return;
    rows_ = rows;
    while (auto* child = list_.get_row_at_index(0)) list_.remove(*child);
    for (const auto& entry : rows_) {
        auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        auto* swatch = Gtk::make_managed<Gtk::DrawingArea>();
        // A topic gets a 10 by 10 square; any other row gets a narrow bar, 4 wide and 28 high.
        swatch->set_content_width(entry.kind == StackListRow::Kind::topic ? 10 : 4);
        swatch->set_content_height(entry.kind == StackListRow::Kind::topic ? 10 : 28);
        swatch->set_valign(Gtk::Align::CENTER);
        // Copied because the draw function runs later, after this loop's entry has gone out of
        // scope.
        const RgbaColor color = entry.color;
        swatch->set_draw_func([color](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
            cr->set_source_rgba(color.red, color.green, color.blue, color.alpha);
            cr->rectangle(0, 0, w, h);
            cr->fill();
        });
        line->append(*swatch);
        auto* text = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        text->set_hexpand(true);
        auto* title = Gtk::make_managed<Gtk::Label>(entry.title);
        title->set_xalign(0);
        title->set_ellipsize(Pango::EllipsizeMode::END);
        text->append(*title);
        if (entry.kind == StackListRow::Kind::topic) {
            title->add_css_class("heading");
            // Titles are escaped because set_markup parses its input: a bare ampersand or angle
            // bracket in a page title would make the markup invalid.
            title->set_markup("<span foreground=\"" + color.toHex() + "\"><b>" +
                              Glib::Markup::escape_text(entry.title) + "</b></span>");
        } else {
            if (entry.isCurrent) title->set_markup("<b>" + Glib::Markup::escape_text(entry.title) + "</b>");
            auto* host = Gtk::make_managed<Gtk::Label>(entry.subtitle);
            host->set_xalign(0);
            host->add_css_class("dim-label");
            host->set_ellipsize(Pango::EllipsizeMode::END);
            text->append(*host);
        }
        line->append(*text);
        if (entry.siteNode) {
            auto* close = Gtk::make_managed<Gtk::Button>();
            close->set_icon_name("window-close-symbolic");
            close->add_css_class("flat");
            close->add_css_class("circular");
            close->set_tooltip_text("Close");
            close->set_valign(Gtk::Align::CENTER);
            // The button holds its own copy of the node, so its click doesn't depend on rows_
            // still having this entry.
            const SiteNode node = *entry.siteNode;
            close->signal_clicked().connect([this, node] {
                if (onClose) onClose(node);
            });
            line->append(*close);
        }
        // Each level of depth indents by 14: depth 0 starts at 8, depth 2 at 36.
        line->set_margin_start(8 + 14 * entry.depth);
        line->set_margin_end(8);
        line->set_margin_top(entry.kind == StackListRow::Kind::topic ? 10 : 2);
        line->set_margin_bottom(2);
        auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
        row->set_child(*line);
        // Rows without a site node can't be activated, so clicking them never reaches onOpen.
        row->set_activatable(entry.siteNode.has_value());
        list_.append(*row);
    }
}

void StackListPane::scrollToTop() { scroller_.get_vadjustment()->set_value(0.0); }

}  // namespace ombrel::app
