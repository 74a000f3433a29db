#pragma once

#include "App/Setup/AISetupWizardState.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/passwordentry.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>

#include <functional>
#include <memory>
#include <string>

namespace ombrel::views {

/// An expandable card of the setup wizard: a header button (icon, title, subtitle,
/// chevron) and, while open, the description and the option's own controls.
class OptionCard final : public Gtk::Box {
public:
    OptionCard(const std::string& icon, const std::string& title, const std::string& subtitle,
               std::function<void()> onTap);
    void setExpanded(bool expanded);
    void setDescription(const std::string& text) { description_.set_text(text); }
    Gtk::Box& detail() { return detail_; }
    Gtk::Button& header() { return header_; }

private:
    Gtk::Button header_;
    Gtk::Label chevron_;
    Gtk::Box body_{Gtk::Orientation::VERTICAL, 10};
    Gtk::Label description_;
    Gtk::Box detail_{Gtk::Orientation::VERTICAL, 12};
};

/// The AI setup wizard panel over `AISetupWizardState`: three option cards, the
/// agent-connect box and a footer with "Done" once the chosen backend works.
class AISetupWizardView final : public Gtk::Box {
public:
    AISetupWizardView(SettingsManager& settings, std::function<void()> onComplete,
                      AISetupWizardState::Environment environment);

    AISetupWizardState& state() { return state_; }
    /// Brings every widget in line with the state.
    void refresh();

    // Reachable for the display tests.
    Gtk::PasswordEntry& keyEntry(AISetupWizardState::WizardOption option);
    Gtk::Button& saveButton(AISetupWizardState::WizardOption option);
    Gtk::Label& keyError(AISetupWizardState::WizardOption option);
    OptionCard& card(AISetupWizardState::WizardOption option);
    Gtk::Button& doneButton() { return done_; }
    Gtk::Button& laterButton() { return later_; }
    Gtk::Entry& localServerEntry() { return localAddress_; }
    /// What the check of a new server address found, and the button that confirms it.
    Gtk::Label& serverChangeMessage() { return serverMessage_; }
    Gtk::Button& serverChangeConfirm() { return confirmServer_; }
    Gtk::Label& footerHint() { return footerHint_; }

private:
    struct ProviderCard {
        std::unique_ptr<OptionCard> card;
        Gtk::PasswordEntry entry;
        Gtk::Label error;
        Gtk::Button save;
        Gtk::Box saveContent{Gtk::Orientation::HORIZONTAL, 6};
        Gtk::Spinner spinner;
        Gtk::Label saveLabel;
        std::string caption;
        bool settingText = false;
    };
    void buildProviderCard(ProviderCard& card, AISetupWizardState::WizardOption option, const std::string& icon,
                           const std::string& title, const std::string& subtitle, const std::string& explanation,
                           const std::string& linkCaption, const std::string& placeholder, const std::string& caption);
    void refreshProvider(ProviderCard& card, AISetupWizardState::WizardOption option);

    AISetupWizardState state_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box list_{Gtk::Orientation::VERTICAL, 16};
    std::unique_ptr<OptionCard> onDeviceCard_;
    Gtk::Label onDeviceStatus_;
    Gtk::Button useOnDevice_{"Use the on-device model"};
    Gtk::Button recheck_{"Re-check"};
    Gtk::Entry localAddress_;
    Gtk::Label serverMessage_;
    Gtk::Button confirmServer_;
    /// Looks at the address in the field: the server in use again, or a new address
    /// checked and offered for confirmation.
    void recheckAt();
    ProviderCard openai_;
    ProviderCard claude_;
    Gtk::Box mcpRow_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Button enableMCP_{"Enable MCP server"};
    Gtk::Label mcpEnabled_{"✓ Enabled"};
    Gtk::Box footer_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Button done_{"Done"};
    Gtk::Button later_{"Set Up Later"};
    Gtk::Label footerHint_{"Choose an option above to set up Ombrel's AI."};
};

}  // namespace ombrel::views
