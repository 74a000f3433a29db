#include "App/Gtk/PageTroughColumn.h"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/gestureclick.h>

namespace ombrel::app {

PageTroughColumn::PageTroughColumn() : Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
    add_css_class("ombrel-trough");
    set_size_request(kWidth, -1);
    set_hexpand(false);
    headerLabel_.set_ellipsize(Pango::EllipsizeMode::END);
    headerLabel_.set_max_width_chars(12);
    headerLabel_.add_css_class("heading");
    header_.set_child(headerLabel_);
    header_.add_css_class("flat");
    header_.set_tooltip_text("Go to the site's front page");
    header_.signal_clicked().connect([this] {
        if (onNavigateToRoot) onNavigateToRoot();
    });
    // The header's menu: the site's link.
    auto actions = Gio::SimpleActionGroup::create();
    actions->add_action("copy-link", [this] {
        if (onCopyLink) onCopyLink();
    });
    actions->add_action("edit-link", [this] {
        if (onEditLink) onEditLink();
    });
    actions->add_action("all-pages", [this] {
        if (onShowAllPages) onShowAllPages();
    });
    insert_action_group("trough", actions);
    auto model = Gio::Menu::create();
    model->append("Copy Link", "trough.copy-link");
    model->append("Edit Link", "trough.edit-link");
    model->append("All Pages…", "trough.all-pages");
    menu_ = std::make_unique<Gtk::PopoverMenu>(model);
    menu_->set_parent(header_);
    menu_->set_has_arrow(false);
    auto secondary = Gtk::GestureClick::create();
    secondary->set_button(3);
    secondary->signal_pressed().connect([this](int, double, double) { menu_->popup(); });
    header_.add_controller(secondary);
    header_.set_margin(4);
    append(header_);

    pages_.set_margin(4);
    scroller_.set_child(pages_);
    scroller_.set_vexpand(true);
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    append(scroller_);
}

void PageTroughColumn::show(const std::optional<SiteNode>& node, const std::vector<TroughEntry>& entries,
                            bool probing) {
    headerLabel_.set_text(probing || !node ? std::string("Loading…") : siteHeaderTitle(*node));
    header_.set_sensitive(!probing && node.has_value());
    const std::optional<Uuid> nodeId = node ? std::optional<Uuid>(node->id) : std::nullopt;
    if (entries == shown_ && probing == shownProbing_ && nodeId == shownNode_) return;
    shown_ = entries;
    shownProbing_ = probing;
    shownNode_ = nodeId;
    while (auto* child = pages_.get_first_child()) pages_.remove(*child);
    pageButtons_.clear();
    scroller_.set_visible(!probing);
    if (probing) return;
    for (const auto& entry : entries) {
        auto* button = Gtk::make_managed<Gtk::Button>();
        auto* label = Gtk::make_managed<Gtk::Label>();
        const std::string title = entry.page.title.empty() ? entry.page.url.absoluteString() : entry.page.title;
        label->set_text((entry.isPinned ? "📌 " : "") + title);
        label->set_ellipsize(Pango::EllipsizeMode::END);
        label->set_max_width_chars(10);
        label->set_xalign(0);
        button->set_child(*label);
        button->set_tooltip_text(title);
        button->add_css_class(entry.isActive ? "suggested-action" : "flat");
        const Page page = entry.page;
        button->signal_clicked().connect([this, page] {
            if (onSelectPage) onSelectPage(page);
        });
        pages_.append(*button);
        pageButtons_.push_back(button);
    }
}

}  // namespace ombrel::app
