#pragma once

#include "App/Settings/KeptSubmitAnswers.h"
#include "Platform/NotificationCenter.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <string>
#include <vector>

namespace ombrel::views {

/// Settings' list of the answers the user keeps for the chat agent's submit-like actions
/// ("Click “Place order” · shop.example · Always allowed"), each with Remove (the agent
/// asks again next time). Follows the store while it is shown.
class KeptSubmitAnswersRow : public Gtk::Box {
public:
    explicit KeptSubmitAnswersRow(app::KeptSubmitAnswers answers);

    void reload();
    /// The listed answers, as shown, in order.
    const std::vector<std::string>& shownAnswers() const { return shown_; }
    /// The Remove button of the listed answer `index`, or nullptr.
    Gtk::Button* removeButton(std::size_t index);
    bool showsEmptyMessage() const { return empty_.get_visible(); }

private:
    app::KeptSubmitAnswers answers_;
    Gtk::Label title_;
    Gtk::Label empty_;
    Gtk::Box lines_{Gtk::Orientation::VERTICAL, 6};
    std::vector<Gtk::Button*> removeButtons_;
    std::vector<std::string> shown_;
    platform::ObserverToken changes_;
};

}  // namespace ombrel::views
