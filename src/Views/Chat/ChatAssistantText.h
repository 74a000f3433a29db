#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <memory>
#include <string>
#include <vector>

namespace ombrel::views::chat {

/// An assistant reply as wrapped text, one label a paragraph, so a streaming reply lays
/// out only its last paragraph again as it grows; while it streams a caret ends it, lit
/// while text keeps arriving and faded once it pauses.
class ChatAssistantText : public Gtk::Box {
public:
    ChatAssistantText();
    /// `markdown`: the reply as the model wrote it.
    void setText(const std::string& markdown, bool streaming, bool activelyRevealing);

    std::string text() const { return text_; }
    bool showsCaret() const { return streaming_; }
    bool caretLit() const { return streaming_ && revealing_; }

private:
    std::vector<std::unique_ptr<Gtk::Label>> paragraphs_;
    std::vector<std::string> shown_;
    std::string text_;
    bool streaming_ = false;
    bool revealing_ = false;
};

}  // namespace ombrel::views::chat
