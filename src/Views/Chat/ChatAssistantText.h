#pragma once

#include "Views/Chat/AssistantMessageView.h"

#include <string>

namespace ombrel::views::chat {

/// An assistant row of the transcript: the reply drawn from its Markdown, with the
/// streaming caret while it comes in. Keeps what it was last given, for the transcript
/// to skip unchanged rows.
class ChatAssistantText : public AssistantMessageView {
public:
    void setText(const std::string& markdown, bool streaming, bool activelyRevealing);

    const std::string& text() const { return text_; }
    bool showsCaret() const { return streaming_; }

private:
    std::string text_;
    bool streaming_ = false;
    bool revealing_ = false;
    bool set_ = false;
};

}  // namespace ombrel::views::chat
