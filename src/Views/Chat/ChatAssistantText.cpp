#include "Views/Chat/ChatAssistantText.h"

namespace ombrel::views::chat {

void ChatAssistantText::setText(const std::string& markdown, bool streaming, bool activelyRevealing) {
    if (set_ && activelyRevealing != revealing_) AssistantMessageView::setActivelyRevealing(activelyRevealing);
    if (set_ && markdown == text_ && streaming == streaming_) {
        revealing_ = activelyRevealing;
        return;
    }
    if (!set_) AssistantMessageView::setActivelyRevealing(activelyRevealing);
    set_ = true;
    text_ = markdown;
    streaming_ = streaming;
    revealing_ = activelyRevealing;
    AssistantMessageView::setText(markdown, streaming);
}

}  // namespace ombrel::views::chat
