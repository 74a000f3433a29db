/*
 * Helpers that dress and place the widgets handed to them: style classes, alignment, margins,
 * scrolling, close buttons and hover tracking. They keep nothing between calls except for
 * installStyleSheet(), which remembers the sheets it has added. The helpers that take a class name
 * only attach it; its rules must come from an installed sheet.
 */
#include "Views/ViewStyle.h"

#include "Views/AccessibleName.h"

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <set>

namespace ombrel::views {

void installStyleSheet(const char* css) {
    // Keyed by address, not by text: callers should pass a constant that lives as long as the
    // program, and equal texts at two addresses are added twice.
    static std::set<const char*> installed;
    if (installed.count(css)) return;
    auto display = Gdk::Display::get_default();
    // With no display yet the sheet is not recorded, so a later call tries again.
    if (!display) return;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    installed.insert(css);
}

Gtk::Image* themeIcon(const char* name) {
    // Managed, so the container it is added to owns it.
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(name);
    return image;
}

void beginWarningRow(Gtk::Box& row, const char* rowClass, int width, const char* iconClass) {
    row.add_css_class(rowClass);
    row.set_size_request(width, -1);
    auto* warning = themeIcon("dialog-warning-symbolic");
    warning->add_css_class(iconClass);
    warning->set_valign(Gtk::Align::START);
    row.append(*warning);
}

void makeCloseButton(Gtk::Button& button, const char* tooltip, std::function<void()> onClose) {
    button.set_icon_name("window-close-symbolic");
    button.set_has_frame(false);
    button.set_tooltip_text(tooltip);
    accessible::setName(button, accessible::actionName(tooltip));
    button.signal_clicked().connect(std::move(onClose));
}

void pinToCorner(Gtk::Widget& widget, const char* cssClass, Gtk::Align horizontal, Gtk::Align vertical) {
    widget.add_css_class(cssClass);
    widget.set_halign(horizontal);
    widget.set_valign(vertical);
    // Clicks and hovers pass through to whatever lies beneath.
    widget.set_can_target(false);
}

void centreCard(Gtk::Widget& card, const char* cssClass, int width) {
    card.add_css_class(cssClass);
    card.set_halign(Gtk::Align::CENTER);
    card.set_valign(Gtk::Align::CENTER);
    card.set_vexpand(true);
    card.set_size_request(width, -1);
}

// Both handlers hold a copy of changed, so whatever it refers to must live as long as the
// controller.
Glib::RefPtr<Gtk::EventControllerMotion> followHover(Gtk::Widget& widget, std::function<void(bool)> changed) {
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([changed](double, double) { changed(true); });
    motion->signal_leave().connect([changed] { changed(false); });
    widget.add_controller(motion);
    return motion;
}

void setMargins(Gtk::Widget& widget, int horizontal, int vertical) {
    widget.set_margin_start(horizontal);
    widget.set_margin_end(horizontal);
    widget.set_margin_top(vertical);
    widget.set_margin_bottom(vertical);
}

void floatAtTop(Gtk::Widget& widget, int top, int width) {
    widget.set_halign(Gtk::Align::CENTER);
    widget.set_valign(Gtk::Align::START);
    widget.set_margin_top(top);
    widget.set_margin_start(16);
    widget.set_margin_end(16);
    widget.set_size_request(width, -1);
}

void scrollVertically(Gtk::ScrolledWindow& scroller, Gtk::Widget& child, int maxHeight) {
    scroller.set_child(child);
    scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    // The scroller asks for its child's height up to maxHeight and scrolls beyond it: with a limit
    // of 300, a child of 120 takes 120 and one of 500 takes 300.
    scroller.set_propagate_natural_height(true);
    scroller.set_max_content_height(maxHeight);
}

}  // namespace ombrel::views
