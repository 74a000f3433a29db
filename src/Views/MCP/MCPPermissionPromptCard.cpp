#include "Views/MCP/MCPPermissionPromptCard.h"

#include "App/ContentView.h"
#include "MCP/Permission/MCPPermissionPromptText.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>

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
    // The scrim: the whole window, dimmed; its clicks go nowhere and close nothing.
    add_css_class("ombrel-scrim");
    set_hexpand(true);
    set_vexpand(true);
    auto swallow = Gtk::GestureClick::create();
    swallow->set_button(0);
    swallow->signal_pressed().connect([this, gesture = swallow.get()](int, double x, double y) {
        // Only a press on the scrim itself: claiming one on the card would take it
        // from the card's buttons.
        if (pick(x, y) == this) gesture->set_state(Gtk::EventSequenceState::CLAIMED);
    });
    add_controller(swallow);

    card_.add_css_class("ombrel-card");
    card_.set_halign(Gtk::Align::CENTER);
    card_.set_valign(Gtk::Align::CENTER);
    card_.set_vexpand(true);
    card_.set_size_request(480, -1);
    append(card_);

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

    alwaysDeny_.add_css_class("flat");
    alwaysDeny_.add_css_class("error");
    spacer_.set_hexpand(true);
    allowOnce_.add_css_class("suggested-action");
    buttons_.append(alwaysDeny_);
    buttons_.append(spacer_);
    buttons_.append(allowAndRemember_);
    buttons_.append(allowOnce_);
    card_.append(buttons_);
    alwaysDeny_.signal_clicked().connect([this] { answer(MCPPermissionDecision::alwaysDeny); });
    allowAndRemember_.signal_clicked().connect([this] { answer(MCPPermissionDecision::alwaysAllow); });
    allowOnce_.signal_clicked().connect([this] { answer(MCPPermissionDecision::once); });

    // Before the buttons see a key: Return and Enter press none of them, whichever
    // has the focus; Escape refuses this call only.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType) {
            switch (key) {
                case GDK_KEY_Return:
                case GDK_KEY_KP_Enter:
                case GDK_KEY_ISO_Enter: return true;
                case GDK_KEY_Escape: answer(MCPPermissionDecision::denyOnce); return true;
                default: return false;
            }
        },
        false);
    add_controller(keys);
}

MCPPermissionPromptCard::~MCPPermissionPromptCard() { *alive_ = false; }

std::unique_ptr<Gtk::Widget> MCPPermissionPromptCard::over(app::ContentView& content, std::function<void()>& refresh) {
    auto card = std::make_unique<MCPPermissionPromptCard>(
        [&content](const Uuid& id, MCPPermissionDecision decision) { content.resolveMCPPromptAction(id, decision); });
    auto* raw = card.get();
    refresh = [raw, &content] {
        // Answering one prompt brings the next onto the same card.
        if (const auto prompt = content.chosenMCPPrompt(); prompt && prompt->id != raw->promptId()) raw->show(*prompt);
    };
    if (const auto prompt = content.chosenMCPPrompt()) raw->show(*prompt);
    return card;
}

void MCPPermissionPromptCard::show(const MCPPermissionPromptCoordinator::Prompt& prompt) {
    promptId_ = prompt.id;
    header_.set_text(MCPPermissionPromptText::displayName(prompt.client, prompt.sessionKind) + " wants to");
    action_.set_text(MCPPermissionPromptText::humanReadableAction(prompt.toolName));
    target_.set_text(prompt.humanReadableTarget.value_or(""));
    target_.set_visible(prompt.humanReadableTarget.has_value());
    tool_.set_text("Tool: " + prompt.toolName);
    summary_.set_text(prompt.argSummary);
    summary_.set_visible(!prompt.argSummary.empty() && prompt.argSummary != "{}");
}

void MCPPermissionPromptCard::answer(MCPPermissionDecision decision) {
    if (!promptId_ || !onResolve_) return;
    Glib::signal_idle().connect_once([alive = alive_, resolve = onResolve_, id = *promptId_, decision] {
        if (*alive) resolve(id, decision);
    });
}

}  // namespace ombrel::views
