/*
 * Builds the prompt card once and refills it for each prompt. A press in the answer row, or
 * Escape, reaches `answer`, which pairs it with the id `show` last stored and hands both to the
 * resolver on a later turn. For a browser window, `over` supplies that resolver and a function
 * that moves the card on to the next chosen prompt.
 */
#include "Views/MCP/MCPPermissionPromptCard.h"

#include "Views/AfterClick.h"
#include "Views/ModalCard.h"

#include <glibmm/main.h>

namespace ombrel::views {

namespace {

void leadingLabel(Gtk::Label& label, const char* cssClass = nullptr) {
    label.set_xalign(0);
    label.set_wrap(true);
    label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    if (cssClass) label.add_css_class(cssClass);
}

}  // namespace

MCPPermissionPromptCard::MCPPermissionPromptCard(Resolve onResolve)
    : Gtk::Box(Gtk::Orientation::VERTICAL), onResolve_(std::move(onResolve)) {
    placeCardOnScrim(*this, card_, 480);

    icon_.set_from_icon_name("network-wireless-symbolic");
    icon_.set_pixel_size(18);
    icon_.add_css_class("accent");
    header_.set_xalign(0);
    header_.add_css_class("heading");
    headerRow_.append(icon_);
    headerRow_.append(header_);
    card_.append(headerRow_);

    leadingLabel(action_, "title-4");
    leadingLabel(target_, "dim-label");
    actionBox_.append(action_);
    actionBox_.append(target_);
    card_.append(actionBox_);

    leadingLabel(tool_, "monospace");
    tool_.add_css_class("dim-label");
    leadingLabel(summary_, "monospace");
    summary_.add_css_class("dim-label");
    // Long arguments wrap to at most three lines, and the rest is cut with an ellipsis.
    summary_.set_lines(3);
    summary_.set_ellipsize(Pango::EllipsizeMode::END);
    details_.add_css_class("view");
    details_.set_margin_start(0);
    for (auto* label : {&tool_, &summary_}) {
        label->set_margin_start(8);
        label->set_margin_end(8);
    }
    tool_.set_margin_top(8);
    summary_.set_margin_bottom(8);
    details_.append(tool_);
    details_.append(summary_);
    card_.append(details_);

    answers_.alwaysDenyButton().add_css_class("flat");
    answers_.alwaysDenyButton().add_css_class("error");
    card_.append(answers_);

    // Escape refuses this call only.
    refuseReturnAndAnswerEscape(*this, [this] { answer(app::PermissionAnswer::denyOnce); });
}

MCPPermissionPromptCard::~MCPPermissionPromptCard() { *alive_ = false; }

std::unique_ptr<Gtk::Widget> MCPPermissionPromptCard::over(app::BrowserWindowModel& content,
                                                            std::function<void()>& refresh) {
    auto card = std::make_unique<MCPPermissionPromptCard>(
        [&content](const Uuid& id, app::PermissionAnswer answer) {
            app::permission_card::answerOutsideAgent(content, id, answer);
        });
    auto* raw = card.get();
    // `raw` and `content` are borrowed, so `refresh` may be called only while both the returned
    // card and the window model exist.
    refresh = [raw, &content] {
        // Answering one prompt brings the next onto the same card.
        const auto text = app::permission_card::chosenOutsideAgent(content);
        // The same id leaves the card untouched. With no chosen prompt the last one stays up, so
        // taking the card down is left to the caller.
        if (text && text->promptId != raw->promptId()) raw->show(*text);
    };
    if (const auto text = app::permission_card::chosenOutsideAgent(content)) raw->show(*text);
    return card;
}

void MCPPermissionPromptCard::show(const app::PermissionCardText& text) {
    promptId_ = text.promptId;
    header_.set_text(text.header);
    action_.set_text(text.action);
    target_.set_text(text.target.value_or(""));
    // Hiding, not just emptying, the label closes its gap in the box and makes `targetText` return
    // an empty string.
    target_.set_visible(text.target.has_value());
    tool_.set_text(text.tool);
    summary_.set_text(text.arguments.value_or(""));
    summary_.set_visible(text.arguments.has_value());
}

void MCPPermissionPromptCard::answer(app::PermissionAnswer answer) {
    // Until the first `show` there is no id to answer for, so a press does nothing.
    if (!promptId_ || !onResolve_) return;
    // The id is copied at the press: if `show` puts up another prompt before the job runs, the
    // answer still goes to the one the user saw. The resolver is copied too, so it stays valid if
    // it destroys the card while running.
    afterClick([alive = alive_, resolve = onResolve_, id = *promptId_, answer] {
        if (*alive) resolve(id, answer);
    });
}

}  // namespace ombrel::views
