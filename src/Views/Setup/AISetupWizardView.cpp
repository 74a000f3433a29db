/*
 * Lays out the AI setup panel and keeps it in step with an `AISetupWizardState`. The constructor
 * builds the widgets once; their handlers pass taps, typed keys and addresses to the state and
 * leave the decisions to it. The state answers through `onChange`, which runs `refresh`, and that
 * rewrites texts, visibility, sensitivity and style classes from the state's current values. Cards
 * therefore open, close and show errors only as the state says. The OpenAI and Claude cards share
 * one builder and one refresh method, told apart by the option passed in.
 */
#include "Views/Setup/AISetupWizardView.h"

#include "Views/AccessibleName.h"
#include "Views/ViewStyle.h"

#include <gtkmm/separator.h>

namespace ombrel::views {

using Option = AISetupWizardState::WizardOption;
using StatusKind = AISetupWizardState::OnDeviceStatus::Kind;

namespace {

// Makes a left-aligned label that belongs to the container it is appended to. A null `cssClass`
// adds no class. With WORD_CHAR wrapping, a word too long for the line is broken inside instead of
// widening the panel.
Gtk::Label* wizardLabel(const std::string& text, const char* cssClass = nullptr, bool wrap = true) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_xalign(0);
    label->set_wrap(wrap);
    label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    if (cssClass) label->add_css_class(cssClass);
    return label;
}

/// The wizard's own look: cards with a rounded border (brand green while open), the
/// panel on the window's background colour. Installed once per display.
constexpr const char* kWizardCss =
        ".ombrel-ai-setup-wizard { background-color: @theme_bg_color; border-radius: 12px;"
        " box-shadow: 0 4px 24px alpha(black, 0.25); }"
        ".ombrel-option-card { border: 1px solid alpha(gray, 0.3); border-radius: 10px;"
        " background-color: alpha(@theme_base_color, 0.6); }"
        ".ombrel-option-card-open { border: 1.5px solid alpha(rgb(76,140,43), 0.6);"
        " background-color: @theme_base_color; }"
        ".ombrel-agents-box { border-radius: 8px; background-color: @theme_base_color; }"
        ".ombrel-wizard-icon { color: rgb(76,140,43); }";

void installWizardStyle() { installStyleSheet(kWizardCss); }

}  // namespace

// ---- option card ---------------------------------------------------------------------

OptionCard::OptionCard(const std::string& icon, const std::string& title, const std::string& subtitle,
                       std::function<void()> onTap)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
    // The card installs the style itself, so it also has its look when it is built outside the
    // wizard.
    installWizardStyle();
    add_css_class("ombrel-option-card");
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 14);
    setMargins(*row, 16, 14);
    auto* iconLabel = Gtk::make_managed<Gtk::Label>(icon);
    iconLabel->set_size_request(28, 28);
    iconLabel->add_css_class("title-2");
    iconLabel->add_css_class("ombrel-wizard-icon");
    row->append(*iconLabel);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    auto* titleLabel = wizardLabel(title, "heading", false);
    texts->append(*titleLabel);
    texts->append(*wizardLabel(subtitle, "dim-label", false));
    texts->set_hexpand(true);
    row->append(*texts);
    chevron_.add_css_class("dim-label");
    row->append(chevron_);
    header_.set_child(*row);
    // The button's child is a box of several labels, so the accessible name and description are
    // given explicitly: the title as name, the subtitle as description, without the icon or
    // chevron glyphs.
    views::accessible::setName(header_, title);
    views::accessible::setDescription(header_, subtitle);
    header_.add_css_class("flat");
    // A click only reports the tap. The card does not open itself; its owner calls `setExpanded`,
    // which lets the owner keep one card open at a time.
    header_.signal_clicked().connect(std::move(onTap));
    append(header_);

    body_.set_margin_start(16);
    body_.set_margin_end(16);
    body_.set_margin_bottom(16);
    description_.set_xalign(0);
    description_.set_wrap(true);
    description_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    description_.add_css_class("dim-label");
    body_.append(description_);
    body_.append(*Gtk::make_managed<Gtk::Separator>());
    body_.append(detail_);
    append(body_);
    // Starts the card closed. The call is also what gives the chevron its first text and the
    // header its first accessible state, so it has to come after the widgets are assembled.
    setExpanded(false);
}

// Applies one flag in four places that must agree: the body's visibility, the accessible state,
// the chevron and the border class. Calling it again with the same value changes nothing, so
// `refresh` can call it freely.
void OptionCard::setExpanded(bool expanded) {
    body_.set_visible(expanded);
    // Tells assistive technology whether the header's section is open. The C function takes state
    // and value pairs as variable arguments, and the closing -1 ends that list.
    gtk_accessible_update_state(GTK_ACCESSIBLE(header_.gobj()), GTK_ACCESSIBLE_STATE_EXPANDED, expanded ? TRUE : FALSE,
                                -1);
    chevron_.set_text(expanded ? "⌃" : "⌄");
    if (expanded) add_css_class("ombrel-option-card-open");
    else remove_css_class("ombrel-option-card-open");
}

// ---- wizard ----------------------------------------------------------------------------

AISetupWizardView::AISetupWizardView(SettingsManager& settings, std::function<void()> onComplete,
                                     AISetupWizardState::Environment environment)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), state_(settings, std::move(onComplete), std::move(environment)) {
    set_name("ai-setup-wizard");
    installWizardStyle();
    add_css_class("ombrel-ai-setup-wizard");
    set_size_request(560, 640);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);

    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    header->set_margin_bottom(8);
    auto* brain = Gtk::make_managed<Gtk::Label>("✦");
    brain->add_css_class("title-1");
    brain->add_css_class("ombrel-wizard-icon");
    brain->set_margin_top(24);
    header->append(*brain);
    auto* title = Gtk::make_managed<Gtk::Label>("Set up Ombrel's AI");
    title->add_css_class("title-2");
    header->append(*title);
    auto* intro = Gtk::make_managed<Gtk::Label>(
        "Pick how Ombrel should generate topic names, summaries, and reorganizations. You can change this any time "
        "in Settings.");
    intro->set_wrap(true);
    intro->set_justify(Gtk::Justification::CENTER);
    intro->add_css_class("dim-label");
    intro->set_margin_start(40);
    intro->set_margin_end(40);
    header->append(*intro);
    append(*header);

    setMargins(list_, 24, 20);

    // The card is held by a `unique_ptr` instead of being managed by its container, so the wizard
    // owns it and can reach it later in `refresh` and `card`.
    onDeviceCard_ = std::make_unique<OptionCard>("▣", "On-device model", "On this computer · Free · No key",
                                                 [this] { state_.tap(Option::onDevice); });
    onDeviceStatus_.set_xalign(0);
    onDeviceStatus_.set_wrap(true);
    onDeviceCard_->detail().append(onDeviceStatus_);
    auto* addressTitle = wizardLabel("Model server address:", "heading", false);
    onDeviceCard_->detail().append(*addressTitle);
    views::accessible::labelWith(localAddress_, *addressTitle);
    localAddress_.set_name("ai-setup-local-address");
    // The field is filled here and after a confirmation, but not in `refresh`. An address the user
    // is still typing therefore survives state changes that happen meanwhile.
    localAddress_.set_text(state_.localServerAddress());
    localAddress_.add_css_class("monospace");
    // Enter does the same as the Re-check button. It matters most while the server is ready,
    // because `refresh` hides that button then and Enter is the way left to check another address.
    localAddress_.signal_activate().connect([this] { recheckAt(); });
    onDeviceCard_->detail().append(localAddress_);
    serverMessage_.set_xalign(0);
    serverMessage_.set_wrap(true);
    serverMessage_.set_name("ai-setup-server-change");
    onDeviceCard_->detail().append(serverMessage_);
    confirmServer_.set_halign(Gtk::Align::START);
    confirmServer_.signal_clicked().connect([this] {
        state_.confirmServerChange();
        // Shows the address the state reports after the confirmation, which replaces whatever was
        // typed in the field.
        localAddress_.set_text(state_.localServerAddress());
    });
    onDeviceCard_->detail().append(confirmServer_);
    auto* onDeviceButtons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    useOnDevice_.add_css_class("suggested-action");
    useOnDevice_.signal_clicked().connect([this] { state_.useOnDevice(); });
    recheck_.signal_clicked().connect([this] { recheckAt(); });
    onDeviceButtons->append(useOnDevice_);
    onDeviceButtons->append(recheck_);
    onDeviceCard_->detail().append(*onDeviceButtons);
    list_.append(*onDeviceCard_);

    // Each call appends its card to `list_` at once, so the order of the calls is the order on
    // screen: on-device, OpenAI, Claude, then the agents box.
    buildProviderCard(openai_, Option::openai, "◎", "OpenAI", "Cloud · Pay-per-use · Frontier quality",
                      "OpenAI doesn't support OAuth for third-party API access — you'll create an API key on their "
                      "dashboard and paste it here. Ombrel keeps it in your keyring; it never leaves your computer "
                      "except in calls to OpenAI.",
                      "Open OpenAI Dashboard", AISetupWizardState::keyPlaceholder(Option::openai),
                      "Save & Use OpenAI");
    buildProviderCard(claude_, Option::claude, "✳", "Claude", "Cloud · Pay-per-use · Anthropic API",
                      "Get a key from your Anthropic console and paste it here. Kept in your keyring; never leaves "
                      "your computer except in calls to Anthropic.",
                      "Open Anthropic Console", AISetupWizardState::keyPlaceholder(Option::claude),
                      "Save & Use Claude");

    auto* divider = Gtk::make_managed<Gtk::Separator>();
    divider->set_margin_top(8);
    divider->set_margin_bottom(8);
    list_.append(*divider);
    auto* agents = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    agents->add_css_class("ombrel-agents-box");
    agents->set_margin_start(0);
    auto* agentsInner = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    setMargins(*agentsInner, 12, 12);
    agentsInner->append(*wizardLabel("Connect AI agents (optional)", "heading", false));
    agentsInner->append(*wizardLabel("Let Claude Desktop and other MCP-compatible agents read your research. You can "
                                     "enable this any time via Settings → Agents.",
                                     "dim-label"));
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    // The empty box takes all the spare width and pushes the enable button, or the label that
    // replaces it, to the right edge.
    spacer->set_hexpand(true);
    mcpRow_.append(*spacer);
    enableMCP_.add_css_class("suggested-action");
    enableMCP_.signal_clicked().connect([this] { state_.enableMCPServer(); });
    mcpEnabled_.add_css_class("success");
    mcpRow_.append(enableMCP_);
    mcpRow_.append(mcpEnabled_);
    agentsInner->append(mcpRow_);
    agents->append(*agentsInner);
    list_.append(*agents);

    scroller_.set_child(list_);
    scroller_.set_vexpand(true);
    // The list scrolls only vertically, so its content has to fit the panel's width. The header
    // and footer sit outside the scroller, which keeps the Done and Set Up Later buttons in view
    // however long an open card gets.
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    append(scroller_);

    setMargins(footer_, 24, 16);
    done_.add_css_class("flat");
    done_.signal_clicked().connect([this] { state_.done(); });
    footerHint_.add_css_class("dim-label");
    // While visible, the hint takes the free width and pushes the Set Up Later button to the right
    // edge.
    footerHint_.set_hexpand(true);
    footerHint_.set_xalign(0);
    footerHint_.set_wrap(true);
    later_.set_name("ai-setup-later");
    later_.signal_clicked().connect([this] { state_.setUpLater(); });
    footer_.append(done_);
    footer_.append(footerHint_);
    footer_.append(later_);
    auto* footerBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    footerBox->append(*Gtk::make_managed<Gtk::Separator>());
    footerBox->append(footer_);
    append(*footerBox);

    // The callback is set only now because `refresh` dereferences the cards built above. It is set
    // before the status request so that a change reported by that request reaches the view. The
    // direct `refresh` afterwards gives the widgets their first values even if no change is
    // reported.
    state_.onChange = [this] { refresh(); };
    state_.refreshOnDeviceStatus();
    refresh();
}

// Shared by Enter in the address field and the Re-check button. The text goes to the state as
// typed; nothing is trimmed or checked here.
void AISetupWizardView::recheckAt() { state_.checkServerAddress(localAddress_.get_text()); }

// Builds one key-based card and appends it to `list_`. The handlers keep a reference to `card`, so
// the struct has to stay at the same address for as long as its widgets live; the wizard passes
// its own members. `option` is captured by value because the parameter is gone when the handlers
// run.
void AISetupWizardView::buildProviderCard(ProviderCard& card, Option option, const std::string& icon,
                                          const std::string& title, const std::string& subtitle,
                                          const std::string& explanation, const std::string& linkCaption,
                                          const std::string& placeholder, const std::string& caption) {
    card.card = std::make_unique<OptionCard>(icon, title, subtitle, [this, option] { state_.tap(option); });
    auto& detail = card.card->detail();
    detail.append(*wizardLabel(explanation, "dim-label"));
    auto* link = Gtk::make_managed<Gtk::Button>(linkCaption + " ↗");
    link->set_halign(Gtk::Align::START);
    link->signal_clicked().connect([this, option] { state_.openKeyPage(option); });
    detail.append(*link);
    detail.append(*wizardLabel("This wizard stays open — come back and paste your key below.", "dim-label"));
    auto* keyTitle = wizardLabel("Paste your API key here:", "heading", false);
    detail.append(*keyTitle);
    views::accessible::labelWith(card.entry, *keyTitle);
    // Leaves out the icon that would reveal the text, so the pasted key stays masked in the field.
    card.entry.set_show_peek_icon(false);
    card.entry.set_property("placeholder-text", Glib::ustring(placeholder));
    card.entry.add_css_class("monospace");
    card.entry.signal_changed().connect([this, &card, option] {
        // Setting the text from code emits the changed signal too. The flag is raised while
        // `refreshProvider` writes the field, so the state's own draft is not sent back to it as
        // an edit by the user.
        if (card.settingText) return;
        state_.editDraft(option, card.entry.get_text());
    });
    detail.append(card.entry);
    card.error.set_xalign(0);
    card.error.set_wrap(true);
    card.error.add_css_class("warning");
    detail.append(card.error);
    // Keeps the button's normal text, since the label switches between it and the "Checking key…"
    // text. The label stays empty until the first `refresh`.
    card.caption = caption;
    card.saveContent.append(card.spinner);
    card.saveContent.append(card.saveLabel);
    card.save.set_child(card.saveContent);
    // The button's child is a box with a spinner and a label, so its accessible name is tied to
    // the label and follows the text as it changes.
    views::accessible::labelWith(card.save, card.saveLabel);
    card.save.add_css_class("suggested-action");
    card.save.set_halign(Gtk::Align::START);
    card.save.signal_clicked().connect([this, option] {
        if (option == Option::openai) state_.validateAndSaveOpenAI();
        else state_.validateAndSaveClaude();
    });
    detail.append(card.save);
    list_.append(*card.card);
}

// Copies one provider's part of the state into its card. Each choice tests for OpenAI and takes
// Claude's fields otherwise, so only those two options make sense here.
void AISetupWizardView::refreshProvider(ProviderCard& card, Option option) {
    const bool validating = option == Option::openai ? state_.openaiValidating : state_.claudeValidating;
    const auto& error = option == Option::openai ? state_.openaiKeyError : state_.claudeKeyError;
    const auto& draft = option == Option::openai ? state_.openaiKeyDraft : state_.claudeKeyDraft;
    card.card->setExpanded(state_.selectedOption == option);
    card.card->setDescription(state_.description(option));
    // Writes the field only when it differs from the draft. When the user types "abc", the handler
    // stores "abc" as the draft and a following refresh finds both equal, so the cursor is not
    // disturbed. A write happens when the state changed the draft itself. `raw()` makes this a
    // comparison of bytes rather than one by locale rules.
    if (card.entry.get_text().raw() != draft) {
        card.settingText = true;
        card.entry.set_text(draft);
        card.settingText = false;
    }
    card.error.set_visible(error.has_value());
    card.error.set_text(error ? "⚠ " + *error : "");
    card.spinner.set_visible(validating);
    card.spinner.set_spinning(validating);
    card.saveLabel.set_text(validating ? "Checking key…" : card.caption);
    // The state alone decides whether saving is possible; the button follows on each refresh, so a
    // changed draft has to lead to `onChange` to enable it.
    card.save.set_sensitive(state_.canSave(option));
}

void AISetupWizardView::refresh() {
    const auto& status = state_.onDeviceStatus;
    // Hides the whole card where an on-device model does not apply. The lines below still update
    // its widgets, which has no visible effect while the card is hidden.
    onDeviceCard_->set_visible(status.kind != StatusKind::notApplicable);
    onDeviceCard_->setExpanded(state_.selectedOption == Option::onDevice);
    onDeviceCard_->setDescription(state_.description(Option::onDevice));
    if (status.kind == StatusKind::ready) {
        onDeviceStatus_.set_text(LocalModelServerChange::readyWords(state_.localServerAddress()));
        onDeviceStatus_.remove_css_class("warning");
        onDeviceStatus_.add_css_class("success");
    } else {
        onDeviceStatus_.set_text("⚠ " + status.reason);
        // Style classes stay on a widget until removed, so each branch takes off the other one's
        // class. Otherwise a server that went from failing to ready would carry both.
        onDeviceStatus_.remove_css_class("success");
        onDeviceStatus_.add_css_class("warning");
    }
    const auto& change = state_.serverChange;
    const auto message = change.message();
    serverMessage_.set_visible(!message.empty());
    serverMessage_.set_text(message);
    const bool otherMachine = change.proposesOtherMachine();
    // Two separate questions set the looks: `warns()` colours the message, while
    // `proposesOtherMachine()` decides whether the confirm button appears as destructive or as
    // suggested.
    if (change.warns())
        serverMessage_.add_css_class("warning");
    else
        serverMessage_.remove_css_class("warning");
    const auto confirm = change.confirmLabel();
    // Without a label there is nothing to confirm, so the button is hidden and its text emptied.
    confirmServer_.set_visible(confirm.has_value());
    confirmServer_.set_label(confirm.value_or(""));
    if (otherMachine) confirmServer_.add_css_class("destructive-action");
    else confirmServer_.remove_css_class("destructive-action");
    if (!otherMachine) confirmServer_.add_css_class("suggested-action");
    else confirmServer_.remove_css_class("suggested-action");
    // The two buttons exclude each other: a ready server can be used, any other status can be
    // checked again. During a check the Re-check button is disabled, so it cannot start a second
    // one.
    useOnDevice_.set_visible(status.kind == StatusKind::ready);
    recheck_.set_visible(status.kind != StatusKind::ready);
    recheck_.set_sensitive(!state_.checkingOnDevice);
    recheck_.set_label(state_.checkingOnDevice ? "Checking…" : "Re-check");
    refreshProvider(openai_, Option::openai);
    refreshProvider(claude_, Option::claude);
    const bool mcpOn = state_.mcpServerEnabled();
    enableMCP_.set_visible(!mcpOn);
    mcpEnabled_.set_visible(mcpOn);
    // The footer has two forms. With a usable backend only Done is shown; without one, the hint
    // and Set Up Later take its place.
    const bool usable = state_.currentBackendUsable();
    done_.set_visible(usable);
    footerHint_.set_visible(!usable);
    later_.set_visible(!usable);
}

// Returns Claude's entry for every option other than OpenAI, the on-device one included, as that
// card has no key field. `saveButton` and `keyError` choose the same way.
Gtk::PasswordEntry& AISetupWizardView::keyEntry(Option option) {
    return option == Option::openai ? openai_.entry : claude_.entry;
}
Gtk::Button& AISetupWizardView::saveButton(Option option) {
    return option == Option::openai ? openai_.save : claude_.save;
}
Gtk::Label& AISetupWizardView::keyError(Option option) {
    return option == Option::openai ? openai_.error : claude_.error;
}
// Unlike the three accessors above, this one handles all three options, because the on-device
// choice has a card of its own.
OptionCard& AISetupWizardView::card(Option option) {
    if (option == Option::onDevice) return *onDeviceCard_;
    return option == Option::openai ? *openai_.card : *claude_.card;
}

}  // namespace ombrel::views
