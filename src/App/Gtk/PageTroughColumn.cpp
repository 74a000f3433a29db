/*
 * Draws a site header with a context menu above as many page tiles as fit the column's height.
 * `show` stores the data and `render` rebuilds the tiles from it; a new height and the chevrons
 * lead to `render` too. The range drawn comes from `trough::window`, given the items, the free
 * height and `scrollOffset_`, which `show` leaves as it is. Clicks on the header and the tiles go
 * out through the public callbacks, and an empty callback makes the click do nothing.
 */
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
    // The prefix must match the "trough." in the menu model below. The menu hangs from the header,
    // inside this box, so it finds the group by looking up through its parents.
    insert_action_group("trough", actions);
    auto model = Gio::Menu::create();
    model->append("Copy Link", "trough.copy-link");
    model->append("Edit Link", "trough.edit-link");
    model->append("All Pages…", "trough.all-pages");
    menu_ = std::make_unique<Gtk::PopoverMenu>(model);
    menu_->set_parent(header_);
    menu_->set_has_arrow(false);
    auto secondary = Gtk::GestureClick::create();
    // Button 3 is the secondary mouse button, so ordinary clicks still reach the header's own
    // signal.
    secondary->set_button(3);
    secondary->signal_pressed().connect([this](int, double, double) { menu_->popup(); });
    header_.add_controller(secondary);
    header_.set_margin(4);
    append(header_);

    pages_.set_margin_start(8);
    pages_.set_margin_end(8);
    pages_.set_vexpand(true);
    append(pages_);
}

void PageTroughColumn::show(const std::optional<SiteNode>& node, const std::vector<trough::Item>& items,
                            const std::optional<Uuid>& activePageId, bool probing) {
    // Set before the early return below, so the title follows the node even when the tiles stay as
    // they are.
    headerLabel_.set_text(probing || !node ? std::string("Loading…") : siteHeaderTitle(*node));
    header_.set_sensitive(!probing && node.has_value());
    std::vector<Uuid> ids;
    for (const auto& item : items) ids.push_back(item.page.id);
    std::vector<Uuid> shownIds;
    for (const auto& item : items_) shownIds.push_back(item.page.id);
    // Keeps the existing buttons when the ids and their order, the active page, the probing state
    // and the height all match the last drawing. `renderedHeight_` starts at -1, so the first call
    // always draws.
    if (ids == shownIds && activePageId == activePageId_ && probing == probing_ && renderedHeight_ == get_height())
        return;
    items_ = items;
    activePageId_ = activePageId;
    probing_ = probing;
    render();
}

void PageTroughColumn::size_allocate_vfunc(int width, int height, int baseline) {
    Gtk::Box::size_allocate_vfunc(width, height, baseline);
    // Stops the cycle: a rebuild causes another allocation, but at the same height it ends here.
    if (height == renderedHeight_) return;
    // The window of tiles follows the height; children change after this allocation.
    Glib::signal_idle().connect_once([this] {
        // Checked again because several allocations may have queued a call each; the first one
        // draws and the others find the height up to date.
        if (get_height() != renderedHeight_) render();
    });
}

void PageTroughColumn::pageDown() {
    const auto w = trough::window(items_, std::max(0, get_height() - header_.get_height()), scrollOffset_);
    // The next window starts right after the last tile shown: start 4 with count 4 moves to 8.
    scrollOffset_ = w.start + w.count;
    render();
}

void PageTroughColumn::pageUp() {
    const auto w = trough::window(items_, std::max(0, get_height() - header_.get_height()), scrollOffset_);
    // The offsets are unsigned, so the comparison must come before the subtraction: start 3 with a
    // page size of 5 goes to 0 instead of wrapping round.
    scrollOffset_ = w.start >= w.pageSize ? w.start - w.pageSize : 0;
    render();
}

void PageTroughColumn::render() {
    // Recorded even when probing ends the drawing early; otherwise each allocation would queue
    // another rebuild.
    renderedHeight_ = get_height();
    while (auto* child = pages_.get_first_child()) pages_.remove(*child);
    // These are plain pointers to managed buttons, which do not outlive their removal above, so
    // they must be dropped with them.
    pageButtons_.clear();
    shownTexts_.clear();
    pages_.set_visible(!probing_);
    if (probing_) return;
    const double available = std::max(0, get_height() - header_.get_height());
    const auto w = trough::window(items_, available, scrollOffset_);
    const auto text = [this](const std::string& s, const char* css) {
        auto* label = Gtk::make_managed<Gtk::Label>(s);
        label->add_css_class(css);
        label->add_css_class("dim-label");
        pages_.append(*label);
        shownTexts_.push_back(s);
    };
    const auto chevron = [this](const char* icon, const char* name, std::function<void()> press) {
        auto* button = Gtk::make_managed<Gtk::Button>();
        button->set_icon_name(icon);
        button->add_css_class("flat");
        // The press rebuilds the column and so removes this very button; waiting for the idle turn
        // lets its signal finish first.
        button->signal_clicked().connect([press] { Glib::signal_idle().connect_once(press); });
        pages_.append(*button);
        shownTexts_.push_back(name);
    };
    if (w.upChevron()) chevron("go-up-symbolic", "chevron.up", [this] { pageUp(); });
    bool anyPins = false, pinnedBand = false, recentBand = false;
    for (const auto& item : items_) anyPins |= item.kind == trough::Item::Kind::pinned;
    // The empty state belongs to the top of the trough, so it is left out once scrolled down.
    if (!anyPins && w.start == 0) {
        text("Pinned Pages", "caption-heading");
        text("No pins yet", "caption");
    }
    // Each heading is written once per drawing, before the first tile of its kind in the window.
    // With pins at 0 to 3 and recent pages from 4, a window of start 2 and count 4 draws the
    // pinned heading, tiles 2 and 3, the recent heading, then tiles 4 and 5.
    for (std::size_t i = w.start; i < w.start + w.count && i < items_.size(); ++i) {
        const auto& item = items_[i];
        const bool pinned = item.kind == trough::Item::Kind::pinned;
        if (pinned && !pinnedBand) {
            pinnedBand = true;
            text("Pinned Pages", "caption-heading");
        }
        if (!pinned && !recentBand) {
            recentBand = true;
            text("Recent In Topic", "caption-heading");
        }
        auto* button = Gtk::make_managed<Gtk::Button>();
        auto* label = Gtk::make_managed<Gtk::Label>();
        const std::string title = item.page.title.empty() ? std::string("Page") : item.page.title;
        label->set_text((pinned ? "📌 " : "") + title);
        label->set_ellipsize(Pango::EllipsizeMode::END);
        label->set_max_width_chars(10);
        label->set_lines(2);
        label->set_wrap(true);
        label->set_xalign(0);
        button->set_child(*label);
        button->set_tooltip_text(title);
        // Only a pinned tile is highlighted: the active page stays flat among the recent ones.
        // With no active page the comparison is false for each tile.
        button->add_css_class(pinned && activePageId_ == item.page.id ? "suggested-action" : "flat");
        // Copied into the handler, since `items_` may be replaced while the button is still
        // waiting for a click.
        const Page page = item.page;
        const auto site = item.site;
        button->signal_clicked().connect([this, page, site] {
            // An item that carries a site goes only to `onSelectRecentPage`; `onSelectPage` is not
            // tried in its place when that callback is empty.
            if (site) {
                if (onSelectRecentPage) onSelectRecentPage(page, *site);
            } else if (onSelectPage) {
                onSelectPage(page);
            }
        });
        pages_.append(*button);
        pageButtons_.push_back(button);
    }
    if (w.downChevron(items_.size())) chevron("go-down-symbolic", "chevron.down", [this] { pageDown(); });
}

}  // namespace ombrel::app
