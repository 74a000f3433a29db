/*
 * Builds the widgets of settings cards and rows, and ties a row's control to its setting through
 * the callbacks the catalog row carries. catalogRow picks a builder by kind; the builder makes the
 * control, lays it out with rowWith, then wires two paths: a changed setting reaches the widget
 * through followSetting, and a user's change reaches the setting through the widget's signal and
 * row.write. Both paths compare values before acting, so they do not set each other off in a loop.
 * The closures hold plain references to widgets and settings, so the collected connections must be
 * disconnected before either is destroyed.
 */
#include "Views/Settings/SettingsRowWidgets.h"

#include "Views/AccessibleName.h"
#include "Views/ViewStyle.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>
#include <gtkmm/spinbutton.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/switch.h>
#include <gtkmm/togglebutton.h>

#include <memory>

namespace ombrel::views::settings_rows {

namespace {

// The selectors are tied to the class names passed to add_css_class as plain strings, so renaming
// one means changing both places. Colours with an @ come from the current theme. The tile's
// transparent 2px border keeps its size constant: selecting it only recolours the border, and
// nothing around it shifts.
constexpr const char* kStyle = R"(
.settings-pane { background-color: @theme_bg_color; }
.settings-header { background-color: @theme_base_color; padding: 14px 20px; }
.settings-header-title { font-size: 20px; font-weight: 600; }
.settings-card-title { font-size: 14px; font-weight: 600; opacity: 0.7; }
.settings-card-icon { color: #e0672c; }
.settings-card-body { background-color: @theme_base_color; border-radius: 10px; padding: 16px; }
.settings-row-title { font-size: 14px; font-weight: 500; }
.settings-row-description { font-size: 12px; opacity: 0.65; }
.settings-caption { font-size: 12px; opacity: 0.65; }
.settings-key-box, .settings-path-box { background-color: @theme_bg_color; border-radius: 6px; padding: 6px 10px; }
.settings-mono { font-family: monospace; font-size: 12px; }
.settings-good { color: #2e9b45; }
.settings-warning { color: #d9822b; }
.settings-bad { color: #d0352b; }
.settings-tile { background-color: @theme_bg_color; border-radius: 8px; border: 2px solid transparent; padding: 12px 8px; }
.settings-tile.selected { border-color: #e0672c; }
.settings-tile.selected image { color: #e0672c; }
.settings-tile-name { font-size: 12px; font-weight: 500; }
.settings-tile-description { font-size: 10px; opacity: 0.65; }
.settings-about-name { font-size: 18px; font-weight: 700; color: #e0672c; }
)";

// WORD_CHAR breaks at words first and inside a word only when it is wider than the line, so a long
// unbroken text cannot force the pane wider. The label is managed, so the container it is appended
// to owns it.
Gtk::Label* wrappingLabel(const std::string& text, const char* cssClass) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_xalign(0);
    label->set_wrap(true);
    label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    label->add_css_class(cssClass);
    return label;
}

/// Runs `show` now and each time the row's setting changes.
void followSetting(const settings_catalog::Row& row, SettingsManager& settings,
                   std::vector<sigc::connection>& connections, std::function<void()> show) {
    show();
    // A row without a follow callback is filled in once, by the call above, and gets no
    // connection.
    if (row.follow) connections.push_back(row.follow(settings, show));
}

// Keeps a row's enabled look in step with the condition it depends on. A row with no condition
// returns early and stays enabled. The closure copies the row's callback but refers to both
// widgets, so they must outlive the connection.
void followEnabled(const settings_catalog::Row& row, SettingsManager& settings,
                   std::vector<sigc::connection>& connections, Gtk::Widget& whole, Gtk::Widget& control) {
    if (!row.enabled) return;
    auto apply = [&settings, &whole, &control, enabled = row.enabled] {
        const bool on = enabled(settings);
        // Only the control stops taking input; the fade covers the whole row, so its title and
        // description dim along with it.
        control.set_sensitive(on);
        whole.set_opacity(on ? 1.0 : 0.5);
    };
    apply();
    if (row.enabledFollows) connections.push_back(row.enabledFollows(settings, apply));
}

// The setting is an int here: 0 is off, any other value shows as on, and the user's changes write
// 1 or 0.
Gtk::Widget* toggleRow(const settings_catalog::Row& row, SettingsManager& settings,
                       std::vector<sigc::connection>& connections, Gtk::Widget*& control) {
    auto* toggle = Gtk::make_managed<Gtk::Switch>();
    toggle->set_valign(Gtk::Align::START);
    auto* box = rowWith(row.title, row.description, *toggle);
    // This runs before the signal below is connected, so showing the initial value cannot write to
    // the setting.
    followSetting(row, settings, connections, [&settings, toggle, read = row.read] {
        const bool on = read(settings) != 0;
        if (toggle->get_active() != on) toggle->set_active(on);
    });
    toggle->property_active().signal_changed().connect([&settings, toggle, read = row.read, write = row.write] {
        const int value = toggle->get_active() ? 1 : 0;
        // If the setting is 0 and the user switches on, value is 1 and differs, so 1 is written.
        // When the switch moved because the setting changed, both are already equal and nothing is
        // written.
        if (read(settings) != value) write(settings, value);
    });
    followEnabled(row, settings, connections, *box, *toggle);
    control = toggle;
    return box;
}

// The setting holds the position of the chosen option in row.options, so reordering the options
// changes what a stored number selects.
Gtk::Widget* menuRow(const settings_catalog::Row& row, SettingsManager& settings,
                     std::vector<sigc::connection>& connections, Gtk::Widget*& control) {
    std::vector<Glib::ustring> names(row.options.begin(), row.options.end());
    auto* menu = Gtk::make_managed<Gtk::DropDown>(Gtk::StringList::create(names));
    menu->set_size_request(140, -1);
    menu->set_valign(Gtk::Align::START);
    auto* box = rowWith(row.title, row.description, *menu);
    followSetting(row, settings, connections, [&settings, menu, read = row.read] {
        // A value of -1 becomes the largest guint, which is GTK_INVALID_LIST_POSITION, so the menu
        // then shows no selection.
        const auto index = static_cast<guint>(read(settings));
        if (menu->get_selected() != index) menu->set_selected(index);
    });
    menu->property_selected().signal_changed().connect([&settings, menu, read = row.read, write = row.write] {
        const auto index = static_cast<int>(menu->get_selected());
        // With nothing selected the position is GTK_INVALID_LIST_POSITION, which is not an
        // option's index and must not reach the setting.
        if (menu->get_selected() != GTK_INVALID_LIST_POSITION && read(settings) != index) write(settings, index);
    });
    control = menu;
    return box;
}

// Shows the options as joined toggle buttons, of which one at most is active; the setting holds
// the active button's index.
Gtk::Widget* segmentedRow(const settings_catalog::Row& row, SettingsManager& settings,
                          std::vector<sigc::connection>& connections, Gtk::Widget*& control) {
    auto* segments = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    segments->add_css_class("linked");
    segments->set_homogeneous(true);
    // The width is a minimum shared equally: a controlWidth of 240 with three options gives each
    // button at least 80.
    segments->set_size_request(row.controlWidth, -1);
    segments->set_valign(Gtk::Align::START);
    std::vector<Gtk::ToggleButton*> buttons;
    for (std::size_t i = 0; i < row.options.size(); ++i) {
        auto* button = Gtk::make_managed<Gtk::ToggleButton>(row.options[i]);
        // Joining the first button's group makes the buttons exclusive: activating one releases
        // the one active before.
        if (!buttons.empty()) button->set_group(*buttons.front());
        segments->append(*button);
        buttons.push_back(button);
        button->signal_toggled().connect([&settings, button, i, read = row.read, write = row.write] {
            // One choice makes two buttons emit toggled, the released one and the pressed one. The
            // get_active test drops the released one. Unlike in the other rows, this handler is
            // connected before the first show, so the comparison with the setting is what keeps
            // that show from writing.
            if (button->get_active() && read(settings) != static_cast<int>(i)) write(settings, static_cast<int>(i));
        });
    }
    auto* box = rowWith(row.title, row.description, *segments);
    followSetting(row, settings, connections, [&settings, buttons, read = row.read] {
        // A negative value turns into a huge size_t and fails the bounds check, as does an index
        // past the last option; the buttons are then left as they are.
        const auto index = static_cast<std::size_t>(read(settings));
        if (index < buttons.size() && !buttons[index]->get_active()) buttons[index]->set_active(true);
    });
    control = segments;
    return box;
}

// Edits a whole number between row.minimum and row.maximum.
Gtk::Widget* stepperRow(const settings_catalog::Row& row, SettingsManager& settings,
                        std::vector<sigc::connection>& connections, Gtk::Widget*& control) {
    // The last three arguments are the step, the page step and the page size. An adjustment stops
    // at its upper bound minus the page size, so 0 is what lets the user reach row.maximum; with a
    // page size of 1, a maximum of 10 would stop at 9.
    auto* stepper = Gtk::make_managed<Gtk::SpinButton>(Gtk::Adjustment::create(row.read(settings), row.minimum,
                                                                               row.maximum, 1, 1, 0));
    stepper->set_numeric(true);
    stepper->set_digits(0);
    stepper->set_valign(Gtk::Align::START);
    auto* box = rowWith(row.title, row.description, *stepper);
    followSetting(row, settings, connections, [&settings, stepper, read = row.read] {
        const int value = read(settings);
        if (stepper->get_value_as_int() != value) stepper->set_value(value);
    });
    stepper->signal_value_changed().connect([&settings, stepper, read = row.read, write = row.write] {
        const int value = stepper->get_value_as_int();
        // Equal values mean the change came from the setting itself, so there is nothing to store.
        if (read(settings) != value) write(settings, value);
    });
    control = stepper;
    return box;
}

}  // namespace

void installStyle() { installStyleSheet(kStyle); }

// An empty title or description adds no label at all, so the column has zero, one or two children.
// textColumnFor relies on this and on the title coming first.
Gtk::Box* textColumn(const std::string& title, const std::string& description) {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    column->set_hexpand(true);
    if (!title.empty()) column->append(*wrappingLabel(title, "settings-row-title"));
    if (!description.empty()) column->append(*wrappingLabel(description, "settings-row-description"));
    return column;
}

// The text column expands and takes the spare width, which pushes the control to the trailing
// edge. The control's vertical alignment is left to the caller; the builders above set START
// before calling.
Gtk::Box* rowWith(const std::string& title, const std::string& description, Gtk::Widget& control) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto* column = textColumnFor(title, description, control);
    box->append(*column);
    control.set_halign(Gtk::Align::END);
    box->append(control);
    return box;
}

Gtk::Box* textColumnFor(const std::string& title, const std::string& description, Gtk::Widget& control) {
    auto* column = textColumn(title, description);
    // A screen reader reads the control by the row's title and explanation.
    auto* titleLabel = title.empty() ? nullptr : column->get_first_child();
    // With a title alone, the first and last child are the same label, so the description must be
    // tested by its text and not by the child.
    auto* descriptionLabel = description.empty() ? nullptr : column->get_last_child();
    // Without a title there is nothing to name the control by, so it stays unlabelled even if a
    // description is given.
    if (titleLabel) labelControl(control, *titleLabel, descriptionLabel);
    return column;
}

// The cast also matches subclasses of Gtk::Button such as toggle buttons. A button with no label
// text, for instance one holding only an icon, is named by the title like other controls.
void labelControl(Gtk::Widget& control, Gtk::Widget& title, Gtk::Widget* description) {
    // A button that says what it does keeps its words; the row's title describes it.
    if (auto* button = dynamic_cast<Gtk::Button*>(&control); button && !button->get_label().empty()) {
        if (auto* text = dynamic_cast<Gtk::Label*>(&title)) accessible::setDescription(control, text->get_text());
        return;
    }
    accessible::labelWith(control, title, description);
}

// The body comes back empty for the caller to fill with rows. The widgets are managed: the card
// owns the header and body once they are appended, and the caller has to place the card in a
// container.
CardWidgets sectionCard(const settings_catalog::Card& card) {
    CardWidgets made;
    made.card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* icon = themeIcon(card.icon.c_str());
    icon->add_css_class("settings-card-icon");
    header->append(*icon);
    made.title = Gtk::make_managed<Gtk::Label>(card.title);
    made.title->add_css_class("settings-card-title");
    made.title->set_xalign(0);
    header->append(*made.title);
    made.card->append(*header);
    made.body = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    made.body->add_css_class("settings-card-body");
    made.card->append(*made.body);
    return made;
}

Gtk::Widget* divider() {
    auto* line = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL);
    line->set_margin_top(4);
    line->set_margin_bottom(4);
    return line;
}

Gtk::Widget* catalogRow(const settings_catalog::Row& row, SettingsManager& settings,
                        std::vector<sigc::connection>& connections, Gtk::Widget*& control) {
    using settings_catalog::RowKind;
    // Cleared first so that kinds without a control leave null, not a pointer from an earlier
    // call.
    control = nullptr;
    switch (row.kind) {
        case RowKind::toggle: return toggleRow(row, settings, connections, control);
        case RowKind::menu: return menuRow(row, settings, connections, control);
        case RowKind::segmented: return segmentedRow(row, settings, connections, control);
        case RowKind::stepper: return stepperRow(row, settings, connections, control);
        case RowKind::divider: return divider();
        case RowKind::caption: return wrappingLabel(row.title, "settings-caption");
        // Special rows are not built here: the caller gets null and has to supply the widget
        // itself. With no default case, the compiler can warn when a new kind is not handled.
        case RowKind::special: break;
    }
    return nullptr;
}

}  // namespace ombrel::views::settings_rows
