#include "Views/MCP/PermissionAnswerRow.h"

namespace ombrel::views {

PermissionAnswerRow::PermissionAnswerRow(const char* rememberLabel,
                                         std::function<void(MCPPermissionDecision)> onAnswer)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8), alwaysAllow_(rememberLabel) {
    spacer_.set_hexpand(true);
    allowOnce_.add_css_class("suggested-action");
    append(alwaysDeny_);
    append(spacer_);
    append(alwaysAllow_);
    append(allowOnce_);
    const auto answerBy = [onAnswer = std::move(onAnswer)](Gtk::Button& button, MCPPermissionDecision decision) {
        button.signal_clicked().connect([onAnswer, decision] { onAnswer(decision); });
    };
    answerBy(alwaysDeny_, MCPPermissionDecision::alwaysDeny);
    answerBy(alwaysAllow_, MCPPermissionDecision::alwaysAllow);
    answerBy(allowOnce_, MCPPermissionDecision::once);
}

}  // namespace ombrel::views
