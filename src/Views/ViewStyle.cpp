#include "Views/ViewStyle.h"

#include "Views/AccessibleName.h"

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <set>

namespace ombrel::views {

void installStyleSheet(const char* css) {
    static std::set<const char*> installed;
    if (installed.count(css)) return;
    auto display = Gdk::Display::get_default();
    if (!display) return;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    installed.insert(css);
}

Gtk::Image* themeIcon(const char* name) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(name);
    return image;
}

void makeCloseButton(Gtk::Button& button, const char* tooltip, std::function<void()> onClose) {
    button.set_icon_name("window-close-symbolic");
    button.set_has_frame(false);
    button.set_tooltip_text(tooltip);
    accessible::setName(button, accessible::actionName(tooltip));
    button.signal_clicked().connect(std::move(onClose));
}

}  // namespace ombrel::views
