/*
 * Shows a failure as a warning icon beside a wrapped, selectable message, over a button that
 * passes its clicks to the callback given at construction.
 */
#include "Views/Chat/ChatErrorRow.h"

#include "Views/Chat/ChatStyle.h"

namespace ombrel::views::chat {

ChatErrorRow::ChatErrorRow(std::function<void()> onRetry) : Gtk::Box(Gtk::Orientation::VERTICAL, 6) {
    installChatStyle();
    icon_.set_from_icon_name("dialog-warning-symbolic");
    icon_.add_css_class("ombrel-chat-error");
    icon_.set_valign(Gtk::Align::START);
    line_.append(icon_);
    label_.add_css_class("ombrel-chat-error");
    label_.set_wrap(true);
    label_.set_xalign(0);
    label_.set_max_width_chars(44);
    label_.set_selectable(true);
    line_.append(label_);
    append(line_);
    retry_.set_halign(Gtk::Align::START);
    retry_.set_margin_start(22);
    retry_.set_tooltip_text("Send the request again");
    retry_.signal_clicked().connect(std::move(onRetry));
    append(retry_);
}

void ChatErrorRow::show(const std::string& message, bool offersRetry) {
    // An unchanged message is not set again, so repeated calls leave alone the text a user has
    // selected in the label.
    if (label_.get_text().raw() != message) label_.set_text(message);
    retry_.set_visible(offersRetry);
}

}  // namespace ombrel::views::chat
