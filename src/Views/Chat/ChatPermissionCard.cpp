#include "Views/Chat/ChatPermissionCard.h"

#include "Views/AfterClick.h"
#include "Views/Chat/ChatStyle.h"
#include "Views/ModalCard.h"

#include <glibmm/main.h>

namespace ombrel::views::chat {

ChatPermissionCard::ChatPermissionCard(Resolve onResolve, std::function<void()> onEscape)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8), onResolve_(std::move(onResolve)) {
    installChatStyle();
    add_css_class("ombrel-chat-card");
    hand_.set_from_icon_name("dialog-question-symbolic");
    hand_.add_css_class("ombrel-chat-brand");
    headerRow_.append(hand_);
    header_.add_css_class("ombrel-chat-title");
    headerRow_.append(header_);
    append(headerRow_);
    action_.set_xalign(0);
    action_.set_wrap(true);
    append(action_);
    target_.set_xalign(0);
    target_.set_wrap(true);
    target_.add_css_class("ombrel-chat-secondary");
    append(target_);
    answers_.alwaysDenyButton().set_has_frame(false);
    answers_.alwaysDenyButton().add_css_class("ombrel-chat-deny");
    append(answers_);
    // A Return meant for the chat's field, or for a page, never approves a tool.
    refuseReturnAndAnswerEscape(*this, std::move(onEscape));
}

void ChatPermissionCard::show(const app::PermissionCardText& text) {
    promptId_ = text.promptId;
    header_.set_text(text.header);
    action_.set_text(text.action);
    target_.set_visible(text.target.has_value());
    if (text.target) target_.set_text(*text.target);
}

void ChatPermissionCard::answer(app::PermissionAnswer answer) {
    if (!promptId_ || !onResolve_) return;
    // The card may be taken down by the answer: it is given on the next turn.
    afterClick([resolve = onResolve_, id = *promptId_, answer] { resolve(id, answer); });
}

}  // namespace ombrel::views::chat
