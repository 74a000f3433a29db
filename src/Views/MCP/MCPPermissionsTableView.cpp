/*
 * Shows the remembered answers as rows rebuilt from the model on each reload. `refresh` takes the
 * grants, empties the row box and has `addRow` build each row with its menu. A menu choice goes
 * through `change`, which edits the model on a later turn and then reloads, so the rows show what
 * the model holds rather than what was clicked.
 */
#include "Views/MCP/MCPPermissionsTableView.h"

#include "Views/AfterClick.h"
#include "Views/ViewStyle.h"
#include <glibmm/main.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/separator.h>


namespace ombrel::views {

MCPPermissionsTableView::MCPPermissionsTableView(app::AgentsPaneModel& model)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8), model_(model) {
    title_.add_css_class("heading");
    title_.set_xalign(0);
    title_.set_hexpand(true);
    refresh_.add_css_class("flat");
    refresh_.signal_clicked().connect([this] { refresh(); });
    header_.append(title_);
    header_.append(refresh_);
    append(header_);

    empty_.set_text(
        "No persisted permissions yet. Grants appear after you choose \"Allow & remember\" or \"Always deny\" in a "
        "permission prompt.");
    empty_.set_xalign(0);
    empty_.set_wrap(true);
    empty_.add_css_class("dim-label");
    empty_.set_margin_top(4);
    empty_.set_margin_bottom(4);
    append(empty_);
    append(rows_);
    // Grants remembered while the section was away show when it comes back.
    signal_map().connect([this] { refresh(); });
}

std::string MCPPermissionsTableView::label(app::AgentsPaneModel::GrantAnswer answer) {
    switch (answer) {
        case app::AgentsPaneModel::GrantAnswer::alwaysAllow: return "Always allow";
        case app::AgentsPaneModel::GrantAnswer::alwaysDeny: return "Always deny";
    }
    // Reached only by a value outside the two named answers.
    return "";
}

void MCPPermissionsTableView::refresh() {
    grants_ = model_.grants();
    views::removeChildren(rows_);
    // These are plain pointers to managed menus inside the rows just removed, so they must be
    // dropped together with the rows.
    menus_.clear();
    for (const auto& grant : grants_) addRow(grant);
    empty_.set_visible(grants_.empty());
    rows_.set_visible(!grants_.empty());
}

Gtk::MenuButton* MCPPermissionsTableView::menuOfRow(std::size_t index) const {
    // With two rows, index 1 gives the second menu and index 2 gives null.
    return index < menus_.size() ? menus_[index] : nullptr;
}

void MCPPermissionsTableView::change(std::function<void(app::AgentsPaneModel&)> edit) {
    afterClick([this, alive = alive_, edit = std::move(edit)] {
        // The flag is shared, so it can still be read after the view is gone; it must be checked
        // before anything reached through `this`, such as `model_`.
        if (!*alive) return;
        edit(model_);
        refresh();
    });
}

void MCPPermissionsTableView::addRow(const app::AgentsPaneModel::Grant& grant) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row->set_margin_top(2);
    row->set_margin_bottom(2);
    auto* tool = Gtk::make_managed<Gtk::Label>(grant.tool);
    tool->add_css_class("monospace");
    tool->set_xalign(0);
    tool->set_hexpand(true);
    tool->set_ellipsize(Pango::EllipsizeMode::END);
    auto* client = Gtk::make_managed<Gtk::Label>(grant.client);
    client->add_css_class("dim-label");
    client->add_css_class("caption");
    client->set_ellipsize(Pango::EllipsizeMode::END);
    client->set_max_width_chars(24);

    auto* menu = Gtk::make_managed<Gtk::MenuButton>();
    menu->set_label(label(grant.answer));
    menu->set_has_frame(false);
    menu->set_size_request(160, -1);
    menu->set_halign(Gtk::Align::END);
    auto* popover = Gtk::make_managed<Gtk::Popover>();
    auto* items = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    // `item` captures by reference because it runs only inside this call. The click handler
    // outlives the call, so it holds the popover pointer and the edit by value.
    const auto item = [&](const char* text, std::function<void(app::AgentsPaneModel&)> edit) {
        auto* button = Gtk::make_managed<Gtk::Button>(text);
        button->add_css_class("flat");
        if (auto* inner = dynamic_cast<Gtk::Label*>(button->get_child())) inner->set_xalign(0);
        button->signal_clicked().connect([this, popover, edit = std::move(edit)] {
            // The popover closes first, while it still exists: the reload that follows the edit
            // removes it along with its row.
            popover->popdown();
            change(edit);
        });
        items->append(*button);
    };
    // Copied because `grant` refers to an element of `grants_`, which the next `refresh` replaces,
    // while the handlers need both names until their edit has run.
    const std::string c = grant.client, t = grant.tool;
    using Answer = app::AgentsPaneModel::GrantAnswer;
    item("Always allow", [c, t](app::AgentsPaneModel& grants) { grants.setGrant(c, t, Answer::alwaysAllow); });
    item("Always deny", [c, t](app::AgentsPaneModel& grants) { grants.setGrant(c, t, Answer::alwaysDeny); });
    item(kForgetItem, [c, t](app::AgentsPaneModel& grants) { grants.forgetGrant(c, t); });
    popover->set_child(*items);
    menu->set_popover(*popover);
    // Pushed once per row in listed order, so `menus_[i]` belongs to `grants_[i]`. The children of
    // `rows_` don't line up that way, since each grant adds a row and a separator: three grants
    // make six children.
    menus_.push_back(menu);

    row->append(*tool);
    row->append(*client);
    row->append(*menu);
    rows_.append(*row);
    rows_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
}

}  // namespace ombrel::views
