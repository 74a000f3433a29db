#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <functional>
#include <optional>
#include <string>

namespace ombrel::views::chat {

/// The field at the foot of the chat: a text field of one to four lines ("Ask
/// Ombrel…"), Return sends and Shift+Return breaks the line, and one button that sends
/// the draft or, while the agent runs and nothing is typed, stops it. The draft lives
/// here, so it outlasts a change of conversation.
class ChatInputBar : public Gtk::Box {
public:
    ChatInputBar();

    std::function<void(const std::string& text)> onSend;
    std::function<void()> onStop;

    void setRunning(bool running);
    std::string draft() const;
    void setDraft(const std::string& text);
    /// Sends the draft as it is (the receiver trims it): the field empties and keeps the focus.
    void sendDraft();
    void focusField();

    Gtk::TextView& field() { return field_; }
    Gtk::Button& button() { return button_; }
    bool showsStop() const { return showsStop_; }

private:
    void refreshButton();

    bool running_ = false;
    bool showsStop_ = false;
    Gtk::Box box_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Overlay fieldOverlay_;
    Gtk::ScrolledWindow fieldScroll_;
    Gtk::TextView field_;
    Gtk::Label placeholder_{"Ask Ombrel…"};
    Gtk::Button button_;
    Gtk::Image icon_;
};

/// Three dots that brighten and dim in turn while the agent waits for the model.
class ThinkingIndicator : public Gtk::Box {
public:
    ThinkingIndicator();
    ~ThinkingIndicator() override;

    /// A line beside the dots (why the wait is long); none: the dots alone.
    void setNote(const std::optional<std::string>& note);
    std::string note() const { return note_.get_visible() ? note_.get_text().raw() : std::string(); }

private:
    Gtk::Box dots_[3];
    Gtk::Label note_;
    guint tick_ = 0;
};

}  // namespace ombrel::views::chat
