/*
 * Draws a CanvasPicker as a card over a dimming backdrop and reports what the user does through
 * three callbacks. The owner calls show() with a finished picker; the view filters nothing itself.
 * Typing stores the text in search_ and calls onSearchChanged, after which the owner is expected
 * to call show() again with new rows. The rows are thrown away and rebuilt on each show(), while
 * the card, title and search field live as long as the view, so typing isn't interrupted.
 */
#include "Views/CanvasPickerView.h"

#include "Views/AccessibleName.h"
#include <gtkmm/cssprovider.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/separator.h>

#include <cstdio>

#include "Views/ViewStyle.h"

namespace ombrel {

namespace {

constexpr const char* kStyle = R"(
.ombrel-picker-backdrop { background-color: rgba(0, 0, 0, 0.3); }
.ombrel-picker-card { background-color: #f6f5f4; color: #1e1e22; border-radius: 12px;
  box-shadow: 0 10px 20px rgba(0, 0, 0, 0.2); }
.ombrel-picker-title { font-weight: 600; font-size: 14px; }
.ombrel-picker-subject { background-color: rgba(128, 128, 128, 0.05); padding: 8px 16px; }
.ombrel-picker-subject .ombrel-picker-subject-title { font-size: 12px; font-weight: 500; }
.ombrel-picker-row { background-color: rgba(128, 128, 128, 0.05); border-radius: 6px; padding: 8px 12px; }
.ombrel-picker-row label { font-size: 13px; }
.ombrel-picker-dim { font-size: 11px; opacity: 0.6; }
.ombrel-picker-empty { font-size: 12px; opacity: 0.6; margin: 20px 0; }
.ombrel-picker-heading { font-size: 11px; font-weight: 500; opacity: 0.6; }
)";

}  // namespace

// Builds the fixed parts once, in the order they stand in the card: title row, subject, search
// field, list. show() later fills them and hides those a picker doesn't use.
CanvasPickerView::CanvasPickerView() : Gtk::Box(Gtk::Orientation::VERTICAL) {
    views::installStyleSheet(kStyle);
    add_css_class("ombrel-picker-backdrop");
    set_hexpand(true);
    set_vexpand(true);

    views::centreCard(card_, "ombrel-picker-card", 320);

    auto* titleRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    views::setMargins(*titleRow, 16, 12);
    title_.add_css_class("ombrel-picker-title");
    title_.set_hexpand(true);
    title_.set_xalign(0);
    // The callbacks are public members that the owner may set after construction, so each is
    // tested when it is needed, not here.
    views::makeCloseButton(close_, "Close", [this] {
        if (onDismiss) onDismiss();
    });
    titleRow->append(title_);
    titleRow->append(close_);
    card_.append(*titleRow);
    card_.append(*Gtk::make_managed<Gtk::Separator>());

    // The site node being moved: a page symbol, its first page's title and its host,
    // on a faint fill, with a divider under it.
    subject_.add_css_class("ombrel-picker-subject");
    subjectTitle_.set_xalign(0);
    subjectTitle_.set_ellipsize(Pango::EllipsizeMode::END);
    subjectTitle_.add_css_class("ombrel-picker-subject-title");
    subjectSubtitle_.set_xalign(0);
    subjectSubtitle_.add_css_class("ombrel-picker-dim");
    auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    lines->set_hexpand(true);
    lines->append(subjectTitle_);
    lines->append(subjectSubtitle_);
    auto* page = views::themeIcon("text-x-generic-symbolic");
    page->add_css_class("ombrel-picker-dim");
    subject_.append(*page);
    subject_.append(*lines);
    card_.append(subject_);
    card_.append(subjectDivider_);

    entry_.set_placeholder_text("Search topics...");
    views::setMargins(entry_, 16, 12);
    entry_.signal_changed().connect([this] {
        // show() empties the field itself when the kind changes. Without this test that would
        // count as typing and call the owner back in the middle of show().
        if (settingSearch_) return;
        search_ = entry_.get_text();
        if (onSearchChanged) onSearchChanged();
    });
    card_.append(entry_);

    rows_.set_spacing(4);
    rows_.set_margin_start(16);
    rows_.set_margin_end(16);
    rows_.set_margin_bottom(16);
    rows_.set_margin_top(8);
    views::scrollVertically(scroller_, rows_, 300);
    card_.append(scroller_);
    append(card_);

    // A click on the backdrop, outside the card, dismisses.
    auto click = Gtk::GestureClick::create();
    // The gesture belongs to the whole layer, so x and y are measured from its corner and have to
    // be turned into the card's own coordinates. With the card's left edge at x = 240, a click at
    // x = 250 gives cx = 10, within the card, and one at x = 100 gives cx = -140, outside it,
    // which dismisses.
    click->signal_released().connect([this](int, double x, double y) {
        double cx = 0, cy = 0;
        if (translate_coordinates(card_, x, y, cx, cy) && card_.contains(cx, cy)) return;
        if (onDismiss) onDismiss();
    });
    add_controller(click);
}

void CanvasPickerView::show(const CanvasPicker& picker) {
    // kind_ is empty before the first call, so that call always takes this branch. Later calls
    // with the same kind skip it, which keeps the user's text and cursor while the owner refreshes
    // the rows after each keystroke.
    if (kind_ != picker.kind) {
        kind_ = picker.kind;
        search_.clear();
        settingSearch_ = true;
        entry_.set_text("");
        settingSearch_ = false;
    }
    // Without a card only the dimmed backdrop is seen; the parts inside are still updated.
    card_.set_visible(picker.hasCard);
    title_.set_text(picker.title);
    const bool moving = picker.kind == CanvasPicker::Kind::moveToSubtopic;
    subject_.set_visible(moving);
    subjectDivider_.set_visible(moving);
    subjectTitle_.set_text(picker.subjectTitle);
    subjectSubtitle_.set_text(picker.subjectSubtitle);
    subjectSubtitle_.set_visible(!picker.subjectSubtitle.empty());
    entry_.set_visible(picker.searchable);
    if (picker.searchable) {
        entry_.set_placeholder_text(picker.searchPlaceholder);
        views::accessible::setName(entry_, views::accessible::actionName(picker.searchPlaceholder));
    }
    // The width follows the kind: 320 for mergeTopic, 300 for moveToSubtopic and 280 for the
    // others. The -1 leaves the height to the content.
    card_.set_size_request(picker.kind == CanvasPicker::Kind::mergeTopic ? 320 : moving ? 300 : 280, -1);
    rebuildRows(picker);
}

// Replaces the whole list. With two suggested rows and five others, rows_ ends up with nine
// children: a heading, two rows, a second heading and five rows. Without suggestions there is no
// heading at all, and with both lists empty the empty text stands alone.
void CanvasPickerView::rebuildRows(const CanvasPicker& picker) {
    views::removeChildren(rows_);
    if (picker.rows.empty() && picker.suggestedRows.empty()) {
        auto* empty = Gtk::make_managed<Gtk::Label>(picker.emptyText);
        empty->add_css_class("ombrel-picker-empty");
        rows_.append(*empty);
        return;
    }
    const auto heading = [this](const std::string& text, int top, const std::optional<RgbaColor>& star) {
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        box->set_margin_start(12);
        box->set_margin_end(12);
        box->set_margin_top(top);
        box->set_margin_bottom(2);
        if (star) {
            auto* mark = Gtk::make_managed<Gtk::Label>();
            mark->set_markup("<span foreground=\"" + star->toHex() + "\" size=\"small\">✦</span>");
            box->append(*mark);
        }
        auto* label = Gtk::make_managed<Gtk::Label>(text);
        label->add_css_class("ombrel-picker-heading");
        label->set_xalign(0);
        box->append(*label);
        // listedNames() reads the widget name, so the heading has to carry its text there too.
        box->set_name(text);
        rows_.append(*box);
    };
    if (!picker.suggestedRows.empty()) {
        heading("Suggested", 4, picker.suggestedTint);
        for (const auto& row : picker.suggestedRows) appendRow(row);
        if (!picker.rows.empty()) heading("All Topics", 12, std::nullopt);
    }
    for (const auto& row : picker.rows) appendRow(row);
}

void CanvasPickerView::appendRow(const CanvasPicker::Row& row) {
    // The row's name goes into a plain label, not into markup, so characters such as & or < in it
    // show as they are. Only the colours are put into markup.
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->add_css_class("flat");
    button->add_css_class("ombrel-picker-row");
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    auto* dot = Gtk::make_managed<Gtk::Label>();
    dot->set_markup("<span foreground=\"" + row.color.toHex() + "\">●</span>");
    auto* name = Gtk::make_managed<Gtk::Label>(row.name);
    views::accessible::labelWith(*button, *name);
    name->set_hexpand(true);
    name->set_xalign(0);
    name->set_ellipsize(Pango::EllipsizeMode::END);
    content->append(*dot);
    content->append(*name);
    if (row.isSuggested) {
        auto* star = Gtk::make_managed<Gtk::Label>();
        star->set_markup("<span foreground=\"" + row.color.toHex() + "\" size=\"small\">✦</span>");
        content->append(*star);
        // The suggestion's row sits on a tint of its topic's colour.
        auto provider = Gtk::CssProvider::create();
        char tint[96];
        // Channels run from 0 to 1 and are cut to whole numbers, so 0.5 becomes 127. Whole numbers
        // also keep a locale's decimal comma out of the CSS. With three-digit channels the rule is
        // 54 characters long, well within the buffer.
        std::snprintf(tint, sizeof tint, "button { background-color: rgba(%d, %d, %d, 0.1); }",
                      static_cast<int>(row.color.red * 255), static_cast<int>(row.color.green * 255),
                      static_cast<int>(row.color.blue * 255));
        provider->load_from_data(tint);
        button->get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        button->add_css_class("ombrel-picker-suggested");
    }
    if (row.isHidden) content->append(*views::themeIcon("view-conceal-symbolic"));
    // Tests whether there is a count, not its value, so a count of 0 is still shown.
    if (row.count) {
        auto* count = Gtk::make_managed<Gtk::Label>(std::to_string(*row.count));
        count->add_css_class("ombrel-picker-dim");
        content->append(*count);
    }
    button->set_child(*content);
    // listedNames() and clickRow() find the row by this name.
    button->set_name(row.name);
    // The id is copied into the handler because row belongs to the picker passed to show(), which
    // may be gone by the time of the click.
    const Uuid id = row.id;
    button->signal_clicked().connect([this, id] {
        if (onChoose) onChoose(id);
    });
    rows_.append(*button);
}

std::vector<std::string> CanvasPickerView::listedNames() const {
    std::vector<std::string> names;
    // A GTK widget without a name of its own reports its type name, so an empty name isn't enough
    // to rule out the empty text; the cast to Label does that.
    for (auto* child = rows_.get_first_child(); child; child = child->get_next_sibling())
        if (!child->get_name().empty() && !dynamic_cast<const Gtk::Label*>(child)) names.push_back(child->get_name());
    return names;
}

bool CanvasPickerView::clickRow(const std::string& name) {
    // Only buttons are compared, so a heading's text never matches. A topic listed under both
    // headings is clicked in its suggested row, which comes first. The loop ends right after the
    // signal, as its handler may lead to a rebuild of the rows.
    for (auto* child = rows_.get_first_child(); child; child = child->get_next_sibling())
        if (auto* button = dynamic_cast<Gtk::Button*>(child); button && button->get_name().raw() == name) {
            g_signal_emit_by_name(button->gobj(), "clicked");
            return true;
        }
    return false;
}

}  // namespace ombrel
