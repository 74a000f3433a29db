#pragma once

#include "Views/Chat/AssistantMessageView.h"

#include <gtkmm/label.h>

#include <string>

namespace ombrel::views::chat {

/// An assistant row of the transcript: the reply drawn from its Markdown, with the
/// streaming caret while it comes in, and "Stopped" under a reply the user cut short.
class ChatAssistantText : public AssistantMessageView {
public:
    void setText(const std::string& markdown, bool streaming, bool activelyRevealing);
    /// The reply was cut short by the user: "Stopped" under it.
    void setStopped(bool stopped);

    bool showsCaret() const { return streaming_; }
    bool showsStopped() const { return stoppedLabel_ && stoppedLabel_->get_visible(); }

private:
    Gtk::Label* stoppedLabel_ = nullptr;
    bool streaming_ = false;
    bool revealing_ = false;
    bool set_ = false;
};

}  // namespace ombrel::views::chat
