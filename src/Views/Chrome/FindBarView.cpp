/*
 * Connects a row of search widgets to a `FindBarController`, which holds the search text and the
 * match state. Input flows one way: edits, keys and button clicks call the controller. Results
 * come back through its `changed` callback, and `refresh` copies the text, counter and button
 * state into the widgets. `settingText_` keeps that copy from being taken for a new edit. Closing
 * also goes through the controller, whose `onClose` is passed on to the owner.
 */
#include "Views/Chrome/FindBarView.h"

#include "Views/AccessibleName.h"

#include "Views/Chrome/ChromeStyle.h"
#include "Views/Search/SearchFieldKeys.h"

namespace ombrel {

FindBarView::FindBarView(platform::WeakWebViewPtr webView)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 12), controller_(std::move(webView)) {
    chrome_style::install();
    add_css_class("ombrel-find-bar");
    set_valign(Gtk::Align::START);
    set_hexpand(true);

    magnifier_.set_from_icon_name("system-search-symbolic");
    magnifier_.add_css_class("dim-label");
    field_.set_placeholder_text("Find in page...");
    field_.set_size_request(200, -1);
    field_.set_hexpand(false);
    counter_.set_size_request(70, -1);
    counter_.set_justify(Gtk::Justification::CENTER);
    counter_.add_css_class("ombrel-find-counter");
    previous_.set_icon_name("go-up-symbolic");
    next_.set_icon_name("go-down-symbolic");
    close_.set_icon_name("window-close-symbolic");
    for (auto* button : {&previous_, &next_, &close_}) {
        button->set_has_frame(false);
        button->set_focus_on_click(false);
    }
    close_.add_css_class("dim-label");
    views::accessible::setName(field_, "Find in page");
    views::accessible::setName(previous_, "Previous match");
    views::accessible::setName(next_, "Next match");
    views::accessible::setName(close_, "Close find bar");
    arrows_.append(previous_);
    arrows_.append(next_);
    spacer_.set_hexpand(true);

    append(magnifier_);
    append(field_);
    append(counter_);
    append(arrows_);
    append(spacer_);
    append(close_);

    // Setting the entry's text from code emits this signal as well; without the flag, `refresh`
    // would start another search from inside a controller callback.
    field_.signal_changed().connect([this] {
        if (!settingText_) controller_.setSearchText(field_.get_text());
    });
    // The field's own keys: Return and the arrows move between occurrences, Escape closes.
    answerSearchFieldKeys(field_, [this](SearchFieldKey key) {
        switch (key) {
            case SearchFieldKey::submit:
            case SearchFieldKey::down: controller_.findNext(); break;
            case SearchFieldKey::up: controller_.findPrevious(); break;
            case SearchFieldKey::escape: controller_.close(); break;
        }
        return true;
    });
    previous_.signal_clicked().connect([this] { controller_.findPrevious(); });
    next_.signal_clicked().connect([this] { controller_.findNext(); });
    close_.signal_clicked().connect([this] { controller_.close(); });

    controller_.changed = [this] { refresh(); };
    // The owner's callback is looked up at the moment of closing, so it may be assigned after
    // construction or left empty.
    controller_.onClose = [this] {
        if (onClose) onClose();
    };
    refresh();
}

FindBarView::~FindBarView() {
    // Both callbacks capture this bar, so they are dropped before `clearPage`; nothing it triggers
    // can then refresh the bar or report a close during destruction.
    controller_.changed = nullptr;
    controller_.onClose = nullptr;
    // No highlight outlives the bar.
    controller_.clearPage();
}

void FindBarView::focusField() { field_.grab_focus(); }

void FindBarView::refresh() {
    // While the user types, the two texts normally agree and the entry is left alone, since
    // rewriting it would disturb the cursor. A write happens when the controller's text differs,
    // for example "cat" in the field and "dog" in the controller.
    if (field_.get_text().raw() != controller_.searchText()) {
        settingText_ = true;
        field_.set_text(controller_.searchText());
        settingText_ = false;
    }
    counter_.set_visible(controller_.hasSearched());
    counter_.set_text(controller_.counterText());
    // Zero matches turn the counter red even before a search, but it is hidden until `hasSearched`
    // is true. The two classes are swapped, never combined, so the dimming does not weaken the
    // red.
    if (controller_.totalMatches() < 1) {
        counter_.add_css_class("ombrel-find-none");
        counter_.remove_css_class("dim-label");
    } else {
        counter_.remove_css_class("ombrel-find-none");
        counter_.add_css_class("dim-label");
    }
    const bool canNavigate = controller_.canNavigate();
    previous_.set_sensitive(canNavigate);
    next_.set_sensitive(canNavigate);
}

}  // namespace ombrel
