#include "Views/Chat/ChatAssistantText.h"

#include <glibmm/markup.h>

namespace ombrel::views::chat {

namespace {

std::vector<std::string> paragraphsOf(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find("\n\n", start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return out;
}

}  // namespace

ChatAssistantText::ChatAssistantText() : Gtk::Box(Gtk::Orientation::VERTICAL, 8) {
    add_css_class("ombrel-chat-assistant");
    set_hexpand(true);
}

void ChatAssistantText::setText(const std::string& markdown, bool streaming, bool activelyRevealing) {
    const bool caretChanged = streaming != streaming_ || activelyRevealing != revealing_;
    if (markdown == text_ && !caretChanged) return;
    text_ = markdown;
    streaming_ = streaming;
    revealing_ = activelyRevealing;
    auto pieces = paragraphsOf(markdown);
    while (paragraphs_.size() > pieces.size()) {
        remove(*paragraphs_.back());
        paragraphs_.pop_back();
        shown_.pop_back();
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const bool last = i + 1 == pieces.size();
        // The caret follows the last paragraph: lit while text arrives, faded in a pause.
        const std::string caret = last && streaming ? (activelyRevealing ? "<span alpha=\"90%\">▍</span>"
                                                                         : "<span alpha=\"35%\">▍</span>")
                                                    : "";
        const std::string markup = Glib::Markup::escape_text(pieces[i]).raw() + caret;
        if (i < paragraphs_.size()) {
            if (shown_[i] == markup) continue;
            paragraphs_[i]->set_markup(markup);
            shown_[i] = markup;
            continue;
        }
        auto label = std::make_unique<Gtk::Label>();
        label->set_wrap(true);
        label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        label->set_xalign(0);
        label->set_selectable(true);
        label->set_max_width_chars(48);
        label->set_markup(markup);
        append(*label);
        paragraphs_.push_back(std::move(label));
        shown_.push_back(markup);
    }
}

}  // namespace ombrel::views::chat
