/*
 * Lays out the answer buttons and ties each to one fixed answer, passed to the callback straight
 * from the click.
 */
#include "Views/MCP/PermissionAnswerRow.h"

namespace ombrel::views {

PermissionAnswerRow::PermissionAnswerRow(const char* rememberLabel,
                                         std::function<void(app::PermissionAnswer)> onAnswer)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8), alwaysAllow_(rememberLabel) {
    // Takes the spare width, which pushes the two allowing buttons to the far end.
    spacer_.set_hexpand(true);
    allowOnce_.add_css_class("suggested-action");
    append(alwaysDeny_);
    append(spacer_);
    append(alwaysAllow_);
    append(allowOnce_);
    // Each click handler keeps its own copy of `onAnswer`, because this helper ends with the
    // constructor.
    const auto answerBy = [onAnswer = std::move(onAnswer)](Gtk::Button& button, app::PermissionAnswer answer) {
        button.signal_clicked().connect([onAnswer, answer] { onAnswer(answer); });
    };
    answerBy(alwaysDeny_, app::PermissionAnswer::alwaysDeny);
    answerBy(alwaysAllow_, app::PermissionAnswer::alwaysAllow);
    answerBy(allowOnce_, app::PermissionAnswer::allowOnce);
}

}  // namespace ombrel::views
