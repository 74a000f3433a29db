#pragma once

#include "App/MCP/PermissionCardText.h"
#include "Platform/Uuid.h"
#include "Views/MCP/PermissionAnswerRow.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel::app {
class BrowserWindowModel;
}

namespace ombrel::views {

/// The card on which the user answers an outside agent's permission prompt, over a
/// scrim that takes every click aimed at the window below. It names the client, says
/// what the tool will do and on what, shows the raw tool and arguments, and offers
/// "Always deny", "Allow & remember" and "Allow once". No answer is the default:
/// Return presses nothing (a key meant for the page must not approve an agent's
/// action); Escape refuses this call only.
class MCPPermissionPromptCard : public Gtk::Box {
public:
    /// Called once per answer, on a later turn of the main loop (the card may be
    /// taken down by it), with the id of the prompt the answer was given to.
    using Resolve = std::function<void(const Uuid& promptId, app::PermissionAnswer answer)>;

    explicit MCPPermissionPromptCard(Resolve onResolve);
    ~MCPPermissionPromptCard() override;

    /// The window's card for the prompt `content` chooses, answering through it;
    /// `refresh` is set to show the next chosen prompt on the same card.
    static std::unique_ptr<Gtk::Widget> over(app::BrowserWindowModel& content, std::function<void()>& refresh);

    /// Shows the prompt `text` is of; the buttons answer it from now on.
    void show(const app::PermissionCardText& text);
    const std::optional<Uuid>& promptId() const { return promptId_; }

    std::string headerText() const { return header_.get_text(); }
    std::string actionText() const { return action_.get_text(); }
    std::string targetText() const { return target_.get_visible() ? target_.get_text().raw() : std::string(); }
    std::string summaryText() const { return summary_.get_visible() ? summary_.get_text().raw() : std::string(); }
    Gtk::Button& allowOnceButton() { return answers_.allowOnceButton(); }

private:
    void answer(app::PermissionAnswer answer);

    Resolve onResolve_;
    std::optional<Uuid> promptId_;
    Gtk::Box card_{Gtk::Orientation::VERTICAL, 14};
    Gtk::Box headerRow_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Image icon_;
    Gtk::Label header_;
    Gtk::Box actionBox_{Gtk::Orientation::VERTICAL, 2};
    Gtk::Label action_;
    Gtk::Label target_;
    Gtk::Box details_{Gtk::Orientation::VERTICAL, 4};
    Gtk::Label tool_;
    Gtk::Label summary_;
    PermissionAnswerRow answers_{"Allow & remember", [this](app::PermissionAnswer answer) { this->answer(answer); }};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::views
