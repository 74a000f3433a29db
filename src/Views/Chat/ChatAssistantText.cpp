/*
 * Extends the Markdown reply row with remembered streaming and revealing flags and a "Stopped"
 * label, made the first time a reply is marked stopped and afterwards only shown or hidden.
 */
#include "Views/Chat/ChatAssistantText.h"

namespace ombrel::views::chat {

void ChatAssistantText::setText(const std::string& markdown, bool streaming, bool activelyRevealing) {
    // revealing_ starts as false without the base class having been told so; set_ forces the first
    // call through, and later calls pass on only a change.
    if (!set_ || activelyRevealing != revealing_) AssistantMessageView::setActivelyRevealing(activelyRevealing);
    set_ = true;
    revealing_ = activelyRevealing;
    streaming_ = streaming;
    AssistantMessageView::setText(markdown, streaming);
}

}  // namespace ombrel::views::chat

namespace ombrel::views::chat {

void ChatAssistantText::setStopped(bool stopped) {
    if (!stopped && !stoppedLabel_) return;
    if (!stoppedLabel_) {
        stoppedLabel_ = Gtk::make_managed<Gtk::Label>("Stopped");
        stoppedLabel_->add_css_class("ombrel-chat-secondary");
        stoppedLabel_->add_css_class("ombrel-chat-small");
        stoppedLabel_->set_xalign(0);
        append(*stoppedLabel_);
    }
    stoppedLabel_->set_visible(stopped);
}

}  // namespace ombrel::views::chat
