#pragma once

#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <functional>
#include <string>

namespace ombrel {

/// The search modal's text field: words wrap at the field's edge and the field
/// grows with them from one line to 80 pixels, then scrolls inside without scroll
/// bars; an address (text without spaces) reads as one line that scrolls sideways. Return submits (no line break is ever typed); the Up and Down arrows go to
/// the owner while it takes them, else they move the caret; the placeholder shows
/// while the field is empty, focused or not. Main thread only.
class ExpandingSearchField final : public Gtk::Overlay {
public:
    static constexpr int kMinimumHeight = 20;
    static constexpr int kMaximumHeight = 80;

    ExpandingSearchField();

    std::string text() const;
    /// Whether `text` shows on one line that scrolls (it has no spaces) instead of wrapping.
    static bool isOneLine(const std::string& text);
    /// Replaces the text; when the field was empty the caret goes to the end.
    void setText(const std::string& text);
    void setPlaceholder(const std::string& text) { placeholder_.set_text(text); }
    void focus() { textView_.grab_focus(); }
    Gtk::TextView& textView() { return textView_; }

    /// Called after every change of the text.
    std::function<void()> onChanged;
    std::function<void()> onSubmit;
    /// While set, the arrow keys call these instead of moving the caret.
    std::function<void()> onArrowUp;
    std::function<void()> onArrowDown;
    /// Escape.
    std::function<void()> onCancel;

private:
    Gtk::ScrolledWindow scroller_;
    Gtk::TextView textView_;
    Gtk::Label placeholder_;
    bool settingText_ = false;
};

}  // namespace ombrel
