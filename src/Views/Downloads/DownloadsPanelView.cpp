/*
 * Shows download records as rows in a popover and sends the user's choices back to the list they
 * come from. Changes arrive in reload() through the observer: the same ids in the same order
 * refresh the existing rows, anything else rebuilds them. Each row keeps a copy of its record, and
 * its button, click and menu decide by that copy when they run. A removal can take away the very
 * row whose handler is running, so replaced rows are released later.
 */
#include "Views/Downloads/DownloadsPanelView.h"

#include "Views/AccessibleName.h"
#include "App/Chrome/SymbolIcons.h"
#include "Views/ViewStyle.h"

#include <giomm/menu.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/separator.h>

namespace ombrel {

namespace {

constexpr const char* kDownloadsCss = R"CSS(
.ombrel-downloads-header { padding: 10px 14px; }
.ombrel-downloads-title { font-size: 13px; font-weight: 600; }
.ombrel-downloads-clear { font-size: 12px; color: rgb(76, 140, 43); padding: 0 4px; min-height: 0; }
.ombrel-downloads-empty { font-size: 12px; color: alpha(@theme_fg_color, 0.55); padding: 28px 0; }
.ombrel-download-row { padding: 9px 14px; }
.ombrel-download-row:hover { background-color: alpha(gray, 0.08); }
.ombrel-download-name { font-size: 12px; font-weight: 500; }
.ombrel-download-detail { font-size: 10px; color: alpha(@theme_fg_color, 0.55); }
.ombrel-download-icon { color: alpha(@theme_fg_color, 0.55); }
.ombrel-download-icon.failed { color: #f57900; }
.ombrel-download-row progressbar > trough > progress { background-color: rgb(76, 140, 43); }
.ombrel-download-action { padding: 0; min-width: 20px; min-height: 20px; color: alpha(@theme_fg_color, 0.55); }
)CSS";

}  // namespace

// ---- Row ------------------------------------------------------------------------------------

DownloadRow::DownloadRow(DownloadsList downloads, platform::FileLauncher& launcher, const DownloadEntry& item)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 10), downloads_(downloads), launcher_(launcher), item_(item) {
    add_css_class("ombrel-download-row");
    icon_.add_css_class("ombrel-download-icon");
    icon_.set_pixel_size(20);
    icon_.set_size_request(26, -1);
    append(icon_);
    name_.add_css_class("ombrel-download-name");
    // Cut in the middle, so a long name keeps its start and its extension.
    name_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    name_.set_xalign(0);
    name_.set_single_line_mode(true);
    detail_.add_css_class("ombrel-download-detail");
    detail_.set_ellipsize(Pango::EllipsizeMode::END);
    detail_.set_xalign(0);
    detail_.set_single_line_mode(true);
    texts_.set_hexpand(true);
    texts_.set_valign(Gtk::Align::CENTER);
    texts_.append(name_);
    texts_.append(progress_);
    texts_.append(detail_);
    append(texts_);
    action_.add_css_class("ombrel-download-action");
    action_.set_has_frame(false);
    action_.set_valign(Gtk::Align::CENTER);
    action_.set_margin_start(6);
    // One handler serves both looks of the button, choosing by the record at the time of the
    // click; update() hides the button in the other states.
    action_.signal_clicked().connect([this] {
        if (item_.running())
            downloads_.cancel(item_.id);
        else if (item_.finished())
            launcher_.reveal(item_.destination);
    });
    append(action_);

    auto click = Gtk::GestureClick::create();
    click->set_button(0);
    click->signal_released().connect([this, click](int, double x, double y) {
        if (click->get_current_button() == 3)
            showMenu(x, y);
        else if (click->get_current_button() == 1)
            activate();
    });
    add_controller(click);

    actions_ = Gio::SimpleActionGroup::create();
    // The menu refers to these names with the group's prefix, so "open" here is "download.open" in
    // showMenu(); a renamed action must change there and in runMenuAction() too.
    for (const char* name : {"open", "reveal", "remove"})
        actions_->add_action(name, [this, action = std::string(name)] { runMenuAction(action); });
    insert_action_group("download", actions_);
    menu_.set_has_arrow(false);
    // As a child of the row, the menu finds the row's action group; the destructor has to unparent
    // it.
    menu_.set_parent(*this);
    update(item);
}

DownloadRow::~DownloadRow() { menu_.unparent(); }

// Brings the widgets in line with the record. Labels are set only when their text differs, which
// spares a new layout on progress steps that move just the bar.
void DownloadRow::update(const DownloadEntry& item) {
    item_ = item;
    const bool running = item.running();
    icon_.set_from_icon_name(chrome::iconNameForSymbol(item.symbol));
    if (item.failed())
        icon_.add_css_class("failed");
    else
        icon_.remove_css_class("failed");
    if (name_.get_text().raw() != item.filename) name_.set_text(item.filename);
    progress_.set_visible(running);
    if (running) progress_.set_fraction(item.fraction);
    if (detail_.get_text().raw() != item.detail) detail_.set_text(item.detail);
    if (running) {
        action_.set_icon_name(chrome::iconNameForSymbol("xmark.circle.fill"));
        action_.set_tooltip_text("Cancel");
        views::accessible::setName(action_, "Cancel " + item.filename);
        action_.set_visible(true);
    } else if (item.finished()) {
        action_.set_icon_name(chrome::iconNameForSymbol("magnifyingglass"));
        action_.set_tooltip_text("Show in Folder");
        views::accessible::setName(action_, "Show " + item.filename + " in Folder");
        action_.set_visible(true);
    } else {
        // Neither running nor finished: nothing to cancel and no file to show.
        action_.set_visible(false);
    }
}

void DownloadRow::activate() {
    if (item_.finished()) launcher_.openWithoutRunning(item_.destination);
}

// Mirrors the entries that showMenu() builds on its own, so the two must be changed together.
std::vector<std::string> DownloadRow::menuLabels() const {
    std::vector<std::string> labels;
    if (item_.finished()) labels = {"Open", "Show in Folder"};
    labels.push_back("Remove from List");
    return labels;
}

// The state is checked again here because the actions exist in every state and the record can
// change while the menu is open. Only "remove" works whatever the state.
void DownloadRow::runMenuAction(const std::string& name) {
    if (name == "open" && item_.finished())
        launcher_.openWithoutRunning(item_.destination);
    else if (name == "reveal" && item_.finished())
        launcher_.reveal(item_.destination);
    else if (name == "remove")
        downloads_.remove(item_.id);
}

void DownloadRow::showMenu(double x, double y) {
    auto model = Gio::Menu::create();
    if (item_.finished()) {
        model->append("Open", "download.open");
        model->append("Show in Folder", "download.reveal");
    }
    model->append("Remove from List", "download.remove");
    menu_.set_menu_model(model);
    Gdk::Rectangle at(static_cast<int>(x), static_cast<int>(y), 1, 1);
    menu_.set_pointing_to(at);
    menu_.popup();
}

// ---- Popover --------------------------------------------------------------------------------

DownloadsPopover::DownloadsPopover(DownloadsList downloads, platform::FileLauncher& launcher)
    : downloads_(downloads), launcher_(launcher) {
    views::installStyleSheet(kDownloadsCss);
    add_css_class("ombrel-downloads");
    content_.set_size_request(360, -1);
    header_.add_css_class("ombrel-downloads-header");
    title_.set_text("Downloads");
    title_.add_css_class("ombrel-downloads-title");
    title_.set_hexpand(true);
    title_.set_xalign(0);
    header_.append(title_);
    clear_.set_label("Clear");
    clear_.set_has_frame(false);
    clear_.add_css_class("ombrel-downloads-clear");
    clear_.signal_clicked().connect([this] { downloads_.clearInactive(); });
    header_.append(clear_);
    content_.append(header_);
    content_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
    empty_.set_text("No downloads");
    empty_.add_css_class("ombrel-downloads-empty");
    content_.append(empty_);
    views::scrollVertically(scroll_, list_, 360);
    content_.append(scroll_);
    set_child(content_);
    changes_ = downloads_.observe([this](const std::vector<DownloadEntry>& items) { reload(items); });
    reload(downloads_.entries());
}

// The callback holds a pointer to this popover and must not run after it is gone.
DownloadsPopover::~DownloadsPopover() { changes_.disconnect(); }

// Keeps the widgets when only their contents changed, so a progress step does not disturb the
// list. With rows for ids a and b, a change to b updates one row; a new c in front makes three
// items against two rows and rebuilds them all.
void DownloadsPopover::reload(const std::vector<DownloadEntry>& items) {
    bool anyEnded = false;
    for (const auto& item : items)
        if (!item.running()) anyEnded = true;
    clear_.set_visible(anyEnded);
    empty_.set_visible(items.empty());
    scroll_.set_visible(!items.empty());

    // The size test comes first and guards the index: rows_[i] is read only when both lists are
    // equally long. Two empty lists count as the same order.
    bool sameOrder = rows_.size() == items.size();
    for (std::size_t i = 0; sameOrder && i < items.size(); ++i) sameOrder = rows_[i]->item().id == items[i].id;
    if (sameOrder) {
        // Progress: only the rows' texts and bars change.
        for (std::size_t i = 0; i < items.size(); ++i)
            if (!(rows_[i]->item() == items[i])) rows_[i]->update(items[i]);
        return;
    }
    // A row may be inside its own click or menu action (a removal): rows leave at once
    // but are let go on the next turn.
    std::vector<GObject*> leaving;
    while (auto* child = list_.get_first_child()) {
        // The extra reference outlasts list_.remove(), which drops the list's own; without it a
        // managed row could be destroyed inside its own handler.
        leaving.push_back(G_OBJECT(g_object_ref(child->gobj())));
        list_.remove(*child);
    }
    if (!leaving.empty())
        Glib::signal_idle().connect_once([leaving] {
            // The lambda holds a copy of the pointers and not the popover, so the release works
            // even if the popover has gone by then.
            for (GObject* widget : leaving) g_object_unref(widget);
        });
    rows_.clear();
    for (const auto& item : items) {
        auto* row = Gtk::make_managed<DownloadRow>(downloads_, launcher_, item);
        list_.append(*row);
        // Separators are children of the list but not in rows_, so indexes into rows_ match the
        // items, not the list's children.
        list_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
        rows_.push_back(row);
    }
}

}  // namespace ombrel
