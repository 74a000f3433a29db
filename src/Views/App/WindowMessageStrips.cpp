/*
 * Holds two info bars, one driven by notifications and one by its owner. ProblemStrip subscribes
 * when it is built: a problem's notification is turned into words and replaces what the strip
 * shows, and a recovery's notification dismisses the strip if it still shows that problem.
 * AISetupNoticeStrip changes when show() gets a notice that differs from the last one.
 */
#include "Views/App/WindowMessageStrips.h"

#include "App/UserProblemMessage.h"
#include "Platform/Log.h"
#include "Platform/Notification.h"

#include <nlohmann/json.hpp>

namespace ombrel::app {

ProblemStrip::ProblemStrip(std::function<void()> closed) : closed_(std::move(closed)) {
    title_.set_xalign(0);
    title_.add_css_class("heading");
    message_.set_xalign(0);
    message_.set_wrap(true);
    text_.append(title_);
    text_.append(message_);
    text_.set_hexpand(true);
    add_child(text_);
    action_.set_name("problem-strip-action");
    action_.set_valign(Gtk::Align::CENTER);
    action_.set_visible(false);
    action_.signal_clicked().connect([this] {
        if (actionNotification_.empty()) return;
        // A copy, so that a show() reached while the notification is handled, which clears the
        // member, leaves the name being posted intact.
        const std::string name = actionNotification_;
        const nlohmann::json info = {{"backup", actionArgument_}};
        platform::NotificationCenter::defaultCenter().post(name, info);
    });
    add_child(action_);
    set_message_type(Gtk::MessageType::WARNING);
    set_show_close_button(true);
    signal_response().connect([this](int) { dismiss(); });
    set_visible(false);
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const auto& name : userProblemNotificationNames()) {
        observers_.push_back(center.addObserver(name, [this, name](const platform::Notification& n) {
            if (const auto problem = userProblemMessage(name, n.userInfo)) {
                logTellingTheUser(*problem);
                show(*problem);
            }
        }));
    }
    for (const auto& recovery : userProblemRecoveries()) {
        observers_.push_back(center.addObserver(recovery.recovered, [this, problem = recovery.problem](const auto&) {
            // The title is rebuilt from empty user info and compared with the one on display. A
            // different problem that has replaced this one therefore stays up, and the match
            // relies on the title not depending on the user info.
            const auto told = userProblemMessage(problem, nlohmann::json::object());
            if (isShowing() && told && title() == told->title) {
                logNoLongerTellingTheUser(*told);
                dismiss();
            }
        }));
    }
}

void ProblemStrip::show(const UserProblemMessage& problem) {
    // This overload clears the action and hides the button, so it has to run before the action is
    // set. The button then shows if it has both a title and a notification to post.
    show(problem.title, problem.message);
    actionNotification_ = problem.actionNotification;
    actionArgument_ = problem.actionArgument;
    action_.set_label(problem.actionTitle);
    action_.set_visible(!problem.actionTitle.empty() && !problem.actionNotification.empty());
}

void ProblemStrip::show(const std::string& title, const std::string& message) {
    actionNotification_.clear();
    action_.set_visible(false);
    title_.set_text(title);
    message_.set_text(message);
    set_visible(true);
}

// Shared by the close button and a recovery; the strip is already hidden when `closed_` runs.
void ProblemStrip::dismiss() {
    set_visible(false);
    if (closed_) closed_();
}

AISetupNoticeStrip::AISetupNoticeStrip(std::function<void()> setUp, std::function<void()> dismissed) {
    text_.set_xalign(0);
    text_.set_wrap(true);
    text_.set_hexpand(true);
    add_child(text_);
    button_.set_name("ai-setup-notice-button");
    button_.add_css_class("suggested-action");
    button_.signal_clicked().connect([setUp = std::move(setUp)] { setUp(); });
    button_.set_valign(Gtk::Align::CENTER);
    add_child(button_);
    set_message_type(Gtk::MessageType::INFO);
    set_show_close_button(true);
    signal_response().connect([dismissed = std::move(dismissed)](int response) {
        // The strip does not hide itself here: that is left to a later show() without a notice.
        if (response == GTK_RESPONSE_CLOSE) dismissed();
    });
    set_visible(false);
}

void AISetupNoticeStrip::show(const std::optional<std::string>& notice) {
    // A repeated notice is neither set nor logged again. Showing "A", "A", nothing, "A" logs
    // twice, since the empty call in between resets `shown_`.
    if (notice == shown_) return;
    shown_ = notice;
    if (notice) {
        platform::logLine("🧠 Telling the user: " + *notice);
        text_.set_text(*notice);
    }
    set_visible(notice.has_value());
}

}  // namespace ombrel::app
