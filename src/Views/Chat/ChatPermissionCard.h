#pragma once

#include "App/MCP/PermissionCardText.h"
#include "Platform/Uuid.h"
#include "Views/MCP/PermissionAnswerRow.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <functional>
#include <optional>

namespace ombrel::views::chat {

/// The in-app agent's question inside its conversation: "Ombrel wants to", what the tool
/// does and on what, and "Always deny", "Always allow" and "Allow once". No answer is the
/// default: Return presses none of them (Return in the chat's field sends the message).
class ChatPermissionCard : public Gtk::Box {
public:
    using Resolve = std::function<void(const Uuid& promptId, app::PermissionAnswer answer)>;
    ChatPermissionCard(Resolve onResolve, std::function<void()> onEscape);

    void show(const app::PermissionCardText& text);
    const std::optional<Uuid>& promptId() const { return promptId_; }
    std::string actionText() const { return action_.get_text(); }
    std::string targetText() const { return target_.get_visible() ? target_.get_text().raw() : std::string(); }
    Gtk::Button& allowOnceButton() { return answers_.allowOnceButton(); }
    Gtk::Button& alwaysAllowButton() { return answers_.alwaysAllowButton(); }
    Gtk::Button& alwaysDenyButton() { return answers_.alwaysDenyButton(); }

private:
    void answer(app::PermissionAnswer answer);

    Resolve onResolve_;
    std::optional<Uuid> promptId_;
    Gtk::Box headerRow_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Image hand_;
    Gtk::Label header_{"Ombrel wants to"};
    Gtk::Label action_;
    Gtk::Label target_;
    PermissionAnswerRow answers_{"Always allow", [this](app::PermissionAnswer answer) { this->answer(answer); }};
};

}  // namespace ombrel::views::chat
