/*
 * Builds a banner that starts with a spinner and swaps it for an empty text or a drop-down button
 * once the records arrive. The two factories differ in their icon and words; both go through
 * formBannerOf, which spawns the load and passes the result to showEntries. A lifetime token taken
 * before the spawn tells the coroutine whether the banner still exists. Call showEntries once per
 * banner, as it appends to `list_` without emptying it.
 */
#include "Views/Autofill/AutofillFormBanner.h"

#include "Views/ViewStyle.h"

#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/togglebutton.h>

namespace ombrel::views {

namespace {

constexpr const char* kAutofillBannerCss = R"(
.ombrel-autofill-banner { background: @theme_base_color; border-radius: 8px; padding: 10px 16px;
                          box-shadow: 0 2px 4px rgba(0, 0, 0, 0.1); }
.ombrel-autofill-banner-text { font-size: 12px; }
.ombrel-autofill-banner-menu { background: @theme_selected_bg_color; color: white; border-radius: 6px; padding: 6px 10px;
                               font-size: 12px; font-weight: 500; min-height: 0; }
.ombrel-autofill-banner-entry { font-size: 12px; padding: 4px 8px; min-height: 0; }
.ombrel-autofill-banner-accent { color: @theme_selected_bg_color; }
)";

/// Loads the records, then offers one entry each.
std::unique_ptr<AutofillFormBanner> formBannerOf(AutofillFormBanner::Words words, AutofillFormBanner::Load load,
                                                 AutofillFormBanner::Select onSelect,
                                                 std::function<void()> onDismiss) {
    auto banner = std::make_unique<AutofillFormBanner>(words, std::move(onDismiss));
    platform::spawn([raw = banner.get(), alive = banner->lifetime(), load = std::move(load),
                     onSelect = std::move(onSelect)]() -> platform::Task<void> {
        // Declared outside the try, so a load that throws leaves it empty and the code goes on to
        // showEntries, which ends the spinner with the empty text.
        std::vector<AutofillChoice> choices;
        try {
            auto loading = load();
            choices = co_await loading;
        } catch (const std::exception&) {
            // The empty state says it; the user can close the banner.
        }
        std::vector<AutofillFormBanner::Entry> entries;
        // Each entry holds its own copy of the choice and of `onSelect`, because the press comes
        // after this coroutine's locals are gone.
        for (const auto& choice : choices) entries.push_back({choice.entry, [onSelect, choice] { onSelect(choice); }});
        if (alive.expired()) co_return;  // the banner went before its list came
        // `raw` is first dereferenced here, with no suspension between the check above and this
        // call.
        raw->showEntries(std::move(entries));
    });
    return banner;
}

}  // namespace

// Words holds bare pointers, and the empty and menu texts are read after the load ends, so the
// strings must outlive the banner. The factories pass literals.
AutofillFormBanner::AutofillFormBanner(Words words, std::function<void()> onDismiss)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 6), words_(words), onDismiss_(std::move(onDismiss)) {
    installStyleSheet(kAutofillBannerCss);
    add_css_class("ombrel-autofill-banner");
    // No minimum size is forced here; placedBanner later asks for a width of 460 pixels.
    set_size_request(-1, -1);
    auto* image = themeIcon(words_.icon);
    image->set_pixel_size(16);
    image->add_css_class("ombrel-autofill-banner-accent");
    row_.append(*image);
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_size_request(12, 12);
    spinner->start();
    state_.append(*spinner);
    auto* loading = Gtk::make_managed<Gtk::Label>(words_.loading);
    loading->add_css_class("ombrel-autofill-banner-text");
    loading->add_css_class("dim-label");
    state_.append(*loading);
    // Takes the spare width, which keeps the close button at the far end of the row whatever
    // `state_` holds.
    state_.set_hexpand(true);
    row_.append(state_);
    // A press just reports to the host; the banner stays up until its owner removes it.
    makeCloseButton(close_, "Close", [this] {
        if (onDismiss_) onDismiss_();
    });
    close_.add_css_class("dim-label");
    row_.append(close_);
    append(row_);
    list_.set_visible(false);
    append(list_);
}

AutofillFormBanner::~AutofillFormBanner() = default;

void AutofillFormBanner::showEntries(std::vector<Entry> entries) {
    loading_ = false;
    // The spinner and its label are managed widgets, so taking them out of the box also ends them.
    views::removeChildren(state_);
    // Without entries no menu button is made, so `list_` stays hidden for good.
    if (entries.empty()) {
        auto* empty = Gtk::make_managed<Gtk::Label>(words_.empty);
        empty->add_css_class("ombrel-autofill-banner-text");
        empty->add_css_class("dim-label");
        state_.append(*empty);
        return;
    }
    // The list drops down under the row when the menu is pressed.
    auto* menu = Gtk::make_managed<Gtk::ToggleButton>();
    menu->add_css_class("ombrel-autofill-banner-menu");
    auto* label = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    label->append(*Gtk::make_managed<Gtk::Label>(words_.menu));
    auto* chevron = themeIcon("pan-down-symbolic");
    chevron->set_pixel_size(10);
    label->append(*chevron);
    menu->set_child(*label);
    // The list's visibility follows the button's state alone, so code that sets the button
    // inactive folds the list as well.
    menu->signal_toggled().connect([this, menu] { list_.set_visible(menu->get_active()); });
    state_.append(*menu);
    for (auto& entry : entries) {
        auto* item = Gtk::make_managed<Gtk::Button>(entry.text);
        item->add_css_class("flat");
        item->add_css_class("ombrel-autofill-banner-entry");
        // A button made from a string has a label as its child, which centres its text by default;
        // the entries are aligned to the start instead.
        if (auto* text = dynamic_cast<Gtk::Label*>(item->get_child())) text->set_xalign(0);
        // The menu is folded before select() runs, since select() may take down the banner and
        // `menu` with it. Moving the entry's function is fine because `entries` was passed by
        // value.
        item->signal_clicked().connect([this, menu, select = std::move(entry.select)] {
            menu->set_active(false);  // the menu closes itself
            select();
        });
        list_.append(*item);
    }
}

std::unique_ptr<AutofillFormBanner> AutofillFormBanner::addresses(Load load, Select onSelect,
                                                                   std::function<void()> onDismiss) {
    // The words follow the field order of Words: icon, loading, empty, menu.
    return formBannerOf(
        {"mark-location-symbolic", "Loading addresses...", "No saved addresses", "Fill with saved address"},
        std::move(load), std::move(onSelect), std::move(onDismiss));
}

std::unique_ptr<AutofillFormBanner> AutofillFormBanner::cards(Load load, Select onSelect,
                                                               std::function<void()> onDismiss) {
    return formBannerOf({"auth-smartcard-symbolic", "Loading cards...", "No saved cards", "Fill with saved card"},
                        std::move(load), std::move(onSelect), std::move(onDismiss));
}

}  // namespace ombrel::views
