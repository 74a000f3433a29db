/*
 * Lists the kept answers in a settings row and lets the user drop them one by one. The constructor
 * lays out the title, the list and the empty message, then observes the store; each notice runs
 * reload(), which builds the list anew from answers_.all(). A Remove button only tells the store
 * to forget its answer, and the list changes through that same notice.
 */
#include "Views/Chat/KeptSubmitAnswersRow.h"

#include "Views/ViewStyle.h"

namespace ombrel::views {

KeptSubmitAnswersRow::KeptSubmitAnswersRow(app::KeptSubmitAnswers answers)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 6), answers_(std::move(answers)) {
    title_.set_text("Kept Answers to the Chat Agent");
    title_.set_xalign(0);
    title_.add_css_class("settings-row-title");
    empty_.set_text("When the agent is about to click or submit something on a page, it asks first. Answers given "
                    "with “Always allow” or “Always deny” are listed here.");
    empty_.set_xalign(0);
    empty_.set_wrap(true);
    empty_.add_css_class("settings-row-description");
    append(title_);
    append(lines_);
    append(empty_);
    // The token is the last member declared, so it is destroyed first, before the widgets and
    // lists that reload() touches.
    changes_ = answers_.observe([this] { reload(); });
    reload();
}

void KeptSubmitAnswersRow::reload() {
    views::removeChildren(lines_);
    // The buttons belong to the lines just removed, so these pointers must not outlive them.
    removeButtons_.clear();
    shown_.clear();
    for (const auto& answer : answers_.all()) {
        auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        column->set_hexpand(true);
        auto* action = Gtk::make_managed<Gtk::Label>(answer.action);
        action->set_xalign(0);
        action->set_ellipsize(Pango::EllipsizeMode::END);
        auto* site = Gtk::make_managed<Gtk::Label>(answer.site);
        site->set_xalign(0);
        site->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
        site->add_css_class("settings-row-description");
        column->append(*action);
        column->append(*site);
        auto* decision = Gtk::make_managed<Gtk::Label>(answer.allow ? "Always allowed" : "Always denied");
        decision->add_css_class(answer.allow ? "settings-good" : "settings-bad");
        auto* remove = Gtk::make_managed<Gtk::Button>("Remove");
        remove->set_valign(Gtk::Align::CENTER);
        remove->set_tooltip_text("The agent asks again next time");
        // The answer is captured by value, because the loop's reference ends with this call while
        // the button lives on.
        remove->signal_clicked().connect([this, answer] {
            // The store's notice reloads the list.
            answers_.forget(answer);
        });
        line->append(*column);
        line->append(*decision);
        line->append(*remove);
        lines_.append(*line);
        // Both lists grow once per answer, so an index means the same answer in removeButton() and
        // shownAnswers().
        removeButtons_.push_back(remove);
        shown_.push_back(answer.action + " · " + answer.site + " · " +
                         (answer.allow ? "Always allowed" : "Always denied"));
    }
    // Exactly one of the two shows; a hidden child also takes no spacing in the box.
    lines_.set_visible(!shown_.empty());
    empty_.set_visible(shown_.empty());
}

Gtk::Button* KeptSubmitAnswersRow::removeButton(std::size_t index) {
    return index < removeButtons_.size() ? removeButtons_[index] : nullptr;
}

}  // namespace ombrel::views
