/*
 * Builds two settings rows over lists of sites, with buttons that remove one entry or clear them
 * all. Each row reads its list in `reload`, which runs at construction, on every map and after the
 * row's own button has changed the list. The permissions row rebuilds its lines from scratch each
 * time, while the never-save row only updates a summary and the visibility of its button.
 */
#include "Views/Settings/SiteListRows.h"

#include "App/Settings/SettingsRowText.h"
#include "Views/ViewStyle.h"

namespace ombrel::views {

SitePermissionsRow::SitePermissionsRow(std::string title, std::string emptyMessage, app::SitePermissionList list)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 6), list_(std::move(list)) {
    title_.set_text(title);
    title_.set_xalign(0);
    title_.add_css_class("settings-row-title");
    empty_.set_text(emptyMessage);
    empty_.set_xalign(0);
    empty_.add_css_class("settings-row-description");
    append(title_);
    append(lines_);
    append(empty_);
    // The constructor fills the row once; mapping fills it again, so changes made while the row
    // was hidden appear when it comes back.
    signal_map().connect([this] { reload(); });
    reload();
}

void SitePermissionsRow::reload() {
    // The three are emptied together: `removeButtons_` holds plain pointers to the buttons inside
    // the lines removed here, so a pointer kept past this point could dangle.
    views::removeChildren(lines_);
    removeButtons_.clear();
    shown_.clear();
    for (const auto& entry : list_.all()) {
        auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto* domain = Gtk::make_managed<Gtk::Label>(entry.domain);
        domain->set_xalign(0);
        domain->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
        const bool granted = entry.allowed;
        auto* decision = Gtk::make_managed<Gtk::Label>(granted ? "Allowed" : "Blocked");
        decision->add_css_class(granted ? "settings-good" : "settings-bad");
        decision->set_hexpand(true);
        decision->set_xalign(0);
        auto* remove = Gtk::make_managed<Gtk::Button>("Remove");
        remove->signal_clicked().connect([this, domainName = entry.domain] {
            list_.remove(domainName);
            reload();
        });
        line->append(*domain);
        line->append(*decision);
        line->append(*remove);
        lines_.append(*line);
        removeButtons_.emplace_back(entry.domain, remove);
        shown_.push_back(entry.domain + (granted ? " Allowed" : " Blocked"));
    }
    // An empty list swaps the lines for the empty message; exactly one of the two is set visible.
    lines_.set_visible(!shown_.empty());
    empty_.set_visible(shown_.empty());
}

std::vector<std::string> SitePermissionsRow::shownSites() const { return shown_; }

Gtk::Button* SitePermissionsRow::removeButtonFor(const std::string& domain) {
    for (auto& [name, button] : removeButtons_)
        if (name == domain) return button;
    return nullptr;
}

NeverSaveSitesRow::NeverSaveSitesRow(List list) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 12), list_(std::move(list)) {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    column->set_hexpand(true);
    auto* title = Gtk::make_managed<Gtk::Label>("Never-Save Sites");
    title->set_xalign(0);
    title->add_css_class("settings-row-title");
    summary_.set_xalign(0);
    summary_.add_css_class("settings-row-description");
    column->append(*title);
    column->append(summary_);
    append(*column);
    clear_.set_valign(Gtk::Align::CENTER);
    append(clear_);
    clear_.signal_clicked().connect([this] {
        if (list_.clear) list_.clear();
        reload();
    });
    signal_map().connect([this] { reload(); });
    reload();
}

void NeverSaveSitesRow::reload() {
    // Either callback may be left empty: without `count` the row counts 0 sites, which also hides
    // the Clear button.
    const std::size_t count = list_.count ? list_.count() : 0;
    summary_.set_text(settings_text::neverSaveSummary(count));
    clear_.set_visible(count > 0);
}

}  // namespace ombrel::views
