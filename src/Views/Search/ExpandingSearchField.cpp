#include "Views/Search/ExpandingSearchField.h"

#include "Views/Search/SearchFieldKeys.h"

namespace ombrel {

ExpandingSearchField::ExpandingSearchField() {
    textView_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    textView_.set_accepts_tab(false);
    textView_.set_top_margin(2);
    textView_.set_bottom_margin(2);
    textView_.add_css_class("ombrel-search-text");
    // The field grows with its text up to the maximum, then scrolls without bars.
    // An address (text without spaces) stays on one line that scrolls sideways with
    // the caret; words wrap.
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::EXTERNAL);
    scroller_.set_propagate_natural_height(true);
    scroller_.set_min_content_height(kMinimumHeight);
    scroller_.set_max_content_height(kMaximumHeight);
    scroller_.set_has_frame(false);
    scroller_.set_child(textView_);
    scroller_.set_hexpand(true);
    set_child(scroller_);
    // Typing scrolls the view to the caret with an animation, and the view takes in the
    // size it was given only when its scroll position is not moving: the field grew a
    // line while the animation ran, its page would stay the size of the line before and
    // keep the first line scrolled off. The view takes its size in again once it moves.
    textView_.get_vadjustment()->signal_value_changed().connect([this] { textView_.queue_allocate(); });

    placeholder_.set_xalign(0.0f);
    placeholder_.set_valign(Gtk::Align::START);
    placeholder_.set_margin_top(2);
    placeholder_.add_css_class("dim-label");
    placeholder_.add_css_class("ombrel-search-text");
    placeholder_.set_can_target(false);
    add_overlay(placeholder_);

    textView_.get_buffer()->signal_changed().connect([this] {
        placeholder_.set_visible(textView_.get_buffer()->size() == 0);
        const auto shown = text();
        const auto wrap = isOneLine(shown) ? Gtk::WrapMode::NONE : Gtk::WrapMode::WORD_CHAR;
        if (!shown.empty() && textView_.get_wrap_mode() != wrap) {
            textView_.set_wrap_mode(wrap);
            scroller_.set_policy(wrap == Gtk::WrapMode::NONE ? Gtk::PolicyType::EXTERNAL : Gtk::PolicyType::NEVER,
                                 Gtk::PolicyType::EXTERNAL);
        }
        if (!settingText_ && onChanged) onChanged();
    });
    answerSearchFieldKeys(textView_, [this](SearchFieldKey key) {
        if (key == SearchFieldKey::submit) {
            if (onSubmit) onSubmit();
            return true;  // never a line break
        }
        const auto& answer = key == SearchFieldKey::up ? onArrowUp : key == SearchFieldKey::down ? onArrowDown : onCancel;
        if (!answer) return false;
        answer();
        return true;
    });
}

bool ExpandingSearchField::isOneLine(const std::string& text) {
    return text.find_first_of(" \t\n") == std::string::npos;
}

std::string ExpandingSearchField::text() const {
    auto buffer = textView_.get_buffer();
    return buffer->get_text(buffer->begin(), buffer->end(), false).raw();
}

void ExpandingSearchField::setText(const std::string& text) {
    if (this->text() == text) return;
    auto buffer = textView_.get_buffer();
    const bool wasEmpty = buffer->size() == 0;
    settingText_ = true;
    buffer->set_text(text);
    settingText_ = false;
    if (wasEmpty) buffer->place_cursor(buffer->end());
}

}  // namespace ombrel
