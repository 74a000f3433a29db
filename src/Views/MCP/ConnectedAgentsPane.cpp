/*
 * Shows and controls the MCP server: its switch, status, token and endpoint, the prompt threshold,
 * the hook-up of a desktop client, and lists of agents and calls. Widgets write to settings_,
 * whose signals come back to update the widgets and run or stop the server; updating_ marks that
 * way back, so it is not taken for user input. refresh() redraws from model_, while the model's
 * own changes reach the open lists through queueListRebuild(). Callbacks that may come later hold
 * a weak_ptr to alive_ and do nothing once the pane is gone.
 */
#include "Views/MCP/ConnectedAgentsPane.h"

#include "App/AppNotifications.h"
#include "Platform/Date.h"
#include "Platform/Scheduler.h"
#include "Views/AccessibleName.h"
#include "Views/Settings/SettingsRowWidgets.h"
#include "Views/ViewStyle.h"

#include <gdkmm/clipboard.h>
#include <glibmm/markup.h>
#include <gtkmm/stringlist.h>

namespace ombrel::views {

namespace {

constexpr double kCopiedSeconds = 1.5;

// The label is managed, so the container it is appended to owns it. Pass dim as false where the
// text brings its own colours, as the outcome badge does.
Gtk::Label* caption(const std::string& text, bool dim = true) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_xalign(0);
    label->add_css_class("caption");
    if (dim) label->add_css_class("dim-label");
    return label;
}

// Styles a label the pane keeps as a member, so its text can be changed later, and returns its
// address so the call can sit inside an append().
Gtk::Label* notice(Gtk::Label& label, const char* text) {
    label.set_text(text);
    label.set_xalign(0);
    label.set_wrap(true);
    label.add_css_class("caption");
    label.add_css_class("dim-label");
    label.set_margin_top(4);
    label.set_margin_bottom(4);
    return &label;
}

void linkStyle(Gtk::Button& button) {
    button.add_css_class("flat");
    button.set_valign(Gtk::Align::CENTER);
}

// The theme's colours for what went well and what did not.
constexpr const char* kGreen = "#26a269";
constexpr const char* kOrange = "#c64600";
constexpr const char* kRed = "#c01c28";

// What the audit list shows for one call's outcome. An empty tooltip means that none is set.
struct Badge {
    const char* text;
    /// Pango markup of the badge.
    std::string markup;
    std::string tooltip;
};

// The text goes into the markup as it is, so it must be fixed or already escaped, as showError()
// does.
std::string tinted(const char* text, const char* colour) {
    return std::string("<span foreground=\"") + colour + "\">" + text + "</span>";
}
std::string onLightBackground(const char* text, const char* colour) {
    return std::string("<span background=\"") + colour + "\" bgalpha=\"20%\">" + text + "</span>";
}

// Only denied and failed calls carry their detail into the tooltip; an allowed call leaves the
// switch and gets the plain OK badge.
Badge badgeOf(const app::AgentsPaneModel::Call& call) {
    switch (call.outcome) {
        case app::AgentsPaneModel::CallOutcome::denied: return {"DENIED", tinted("DENIED", kOrange), call.detail};
        case app::AgentsPaneModel::CallOutcome::failed: return {"ERR", onLightBackground("ERR", kRed), call.detail};
        case app::AgentsPaneModel::CallOutcome::allowed: break;
    }
    return {"OK", onLightBackground("OK", kGreen), ""};
}

}  // namespace

ConnectedAgentsPane::ConnectedAgentsPane(SettingsManager& settings, Environment environment)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 14), settings_(settings), model_(std::move(environment)) {
    set_margin_top(4);
    set_margin_bottom(4);

    auto* switchRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto* switchLabel = Gtk::make_managed<Gtk::Label>("Let AI agents on this computer connect (MCP)");
    switchLabel->set_xalign(0);
    switchLabel->set_hexpand(true);
    switch_.set_valign(Gtk::Align::CENTER);
    switchRow->append(*switchLabel);
    switchRow->append(switch_);
    accessible::labelWith(switch_, *switchLabel);
    append(*switchRow);

    buildStatus();
    buildToken();
    buildCard();
    buildThreshold();
    buildClientRow();
    buildGroups();

    // Set before the handler is connected, so showing the stored value does not write it back to
    // the settings.
    switch_.set_active(settings_.serverEnabled());
    switch_.property_active().signal_changed().connect([this] {
        if (updating_) return;
        settings_.setServerEnabled(switch_.get_active());
    });
    // However the setting changes, the server follows it.
    connections_.push_back(settings_.serverEnabledChanged().connect([this](bool on) {
        updating_ = true;
        switch_.set_active(on);
        updating_ = false;
        model_.run(on);
        refresh();
    }));
    // The server's start and stop are announced separately from the setting, so the status is read
    // again at each of them.
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const char* name : {notifications::ombrelMCPServerDidStart, notifications::ombrelMCPServerDidStop})
        observers_.push_back(center.addObserver(name, [this](const auto&) { refresh(); }));
    // Model changes can come in bursts, so they go through the delayed rebuild and not straight to
    // the lists.
    connections_.push_back(model_.changed().connect([this] { queueListRebuild(); }));
    // State may have moved on while the pane was hidden, so it is read again each time the pane is
    // mapped.
    signal_map().connect([this] { refresh(); });
    refresh();
}

// Callbacks still waiting find their weak_ptr expired once alive_ is destroyed. Signal handlers
// capture this without such a check, so they are disconnected here, before the members go.
ConnectedAgentsPane::~ConnectedAgentsPane() {
    *alive_ = false;
    for (auto& connection : connections_) connection.disconnect();
}

void ConnectedAgentsPane::buildStatus() {
    dot_.add_css_class("caption");
    status_.set_xalign(0);
    status_.set_wrap(true);
    status_.set_hexpand(true);
    statusRow_.append(dot_);
    statusRow_.append(status_);
    append(statusRow_);
}

void ConnectedAgentsPane::buildToken() {
    tokenRow_.append(*Gtk::make_managed<Gtk::Label>("Auth token:"));
    // The mask is a fixed run of bullets made without reading the token, so it does not show the
    // token's length.
    std::string mask;
    for (int i = 0; i < kMaskLength; ++i) mask += "•";
    mask_.set_text(mask);
    mask_.add_css_class("monospace");
    mask_.add_css_class("dim-label");
    tokenRow_.append(mask_);
    for (auto* button : {&copyToken_, &regenerate_}) {
        linkStyle(*button);
        tokenRow_.append(*button);
    }
    copied_.add_css_class("caption");
    copied_.add_css_class("dim-label");
    copied_.set_visible(false);
    tokenRow_.append(copied_);
    append(tokenRow_);

    copyToken_.signal_clicked().connect([this] {
        if (!model_.token()) return;
        copy(*model_.token());
        flashCopied();
    });
    // A question that still exists blocks a second one. It is kept until a later turn after the
    // response, so a click in between is ignored as well.
    regenerate_.signal_clicked().connect([this] {
        if (!model_.canRegenerateToken() || regenerateQuestion_) return;
        // The old token stops working at once: asked first.
        auto* window = dynamic_cast<Gtk::Window*>(get_root());
        regenerateQuestion_ = std::make_unique<Gtk::MessageDialog>(kRegenerateQuestion, false,
                                                                   Gtk::MessageType::QUESTION,
                                                                   Gtk::ButtonsType::NONE, true);
        // The pane may not be inside a window, and then the dialog is shown without a parent.
        if (window) regenerateQuestion_->set_transient_for(*window);
        regenerateQuestion_->set_secondary_text(kRegenerateWarning);
        regenerateQuestion_->add_button("Cancel", Gtk::ResponseType::CANCEL);
        regenerateQuestion_->add_button("Regenerate", Gtk::ResponseType::ACCEPT);
        // Enter picks Cancel, so replacing the token takes a deliberate choice.
        regenerateQuestion_->set_default_response(Gtk::ResponseType::CANCEL);
        regenerateQuestion_->signal_response().connect([this](int response) {
            // The dialog goes on a later turn: it is still handling its own signal.
            later([this] { regenerateQuestion_.reset(); });
            // Hidden at once, while the object itself lives until the posted job. Closing the
            // dialog by other means also ends up here, with a response that is not ACCEPT, and
            // counts as Cancel.
            regenerateQuestion_->hide();
            if (response == Gtk::ResponseType::ACCEPT) regenerateConfirmed();
        });
        regenerateQuestion_->present();
    });
}

// Asks the model again, because the server may have stopped while the question was open. The
// button stays off until the answer comes, so one request runs at a time.
void ConnectedAgentsPane::regenerateConfirmed() {
    if (!model_.canRegenerateToken()) return;
    regenerate_.set_sensitive(false);
    std::weak_ptr<bool> alive = alive_;
    // As said: the agents that connected with the old token are let go.
    model_.regenerateToken([this, alive] {
        if (alive.expired()) return;
        regenerate_.set_sensitive(true);
        refresh();
    });
}

// Builds the endpoint and the button that copies the configuration snippet. The margins are set by
// walking the children, so anything new has to be appended before that loop.
void ConnectedAgentsPane::buildCard() {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    row->append(*Gtk::make_managed<Gtk::Label>("Endpoint:"));
    endpoint_.add_css_class("monospace");
    endpoint_.add_css_class("dim-label");
    endpoint_.set_selectable(true);
    row->append(endpoint_);
    card_.append(*row);
    linkStyle(copySnippet_);
    copySnippet_.set_halign(Gtk::Align::START);
    card_.append(copySnippet_);
    auto* note = caption(
        "Adds an \"ombrel\" entry — if you already have an mcpServers section, merge just the ombrel entry into it. "
        "Requires Node 18+ (npx).");
    note->set_wrap(true);
    card_.append(*note);
    card_.add_css_class("card");
    // The card's padding is its content's margin.
    for (auto* child = card_.get_first_child(); child; child = child->get_next_sibling()) {
        child->set_margin_start(8);
        child->set_margin_end(8);
    }
    // The first and last child also carry the card's top and bottom padding; a child added at
    // either end takes over that part.
    card_.get_first_child()->set_margin_top(8);
    card_.get_last_child()->set_margin_bottom(8);
    append(card_);

    // The snippet arrives through a callback, so copying and the indicator wait for it. The
    // indicator sits in the token row, which showState() shows under the same condition as this
    // card.
    copySnippet_.signal_clicked().connect([this] {
        std::weak_ptr<bool> alive = alive_;
        model_.snippet([this, alive](std::string text) {
            if (alive.expired()) return;
            copy(text);
            flashCopied();
        });
    });
}

void ConnectedAgentsPane::buildThreshold() {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* thresholdLabel = Gtk::make_managed<Gtk::Label>("Prompt me in Ombrel:");
    row->append(*thresholdLabel);
    settings_rows::labelControl(threshold_, *thresholdLabel);
    // The settings deal in positions in this list: thresholdIndex() and chooseThreshold() both
    // count in the order of thresholdTitles().
    std::vector<Glib::ustring> titles;
    for (const auto& title : app::AgentsPaneSettings::thresholdTitles()) titles.emplace_back(title);
    threshold_.set_model(Gtk::StringList::create(titles));
    threshold_.set_size_request(220, -1);
    // The titles must be in place first, since an index can only select from an existing model.
    // The handler comes later still, so this first selection is not stored again.
    threshold_.set_selected(guint(settings_.thresholdIndex()));
    row->append(threshold_);
    append(*row);
    threshold_.property_selected().signal_changed().connect([this] {
        if (updating_) return;
        settings_.chooseThreshold(threshold_.get_selected());
    });
    // Follows a threshold changed elsewhere; updating_ keeps the selection from being written
    // back.
    connections_.push_back(settings_.thresholdChanged().connect([this](std::size_t index) {
        updating_ = true;
        threshold_.set_selected(guint(index));
        updating_ = false;
    }));
}

// Puts the connected and the unconnected widgets into one row, and showClientConnected() switches
// between them. It starts as unconnected, until detectClient() has answered in refresh().
void ConnectedAgentsPane::buildClientRow() {
    auto* name = Gtk::make_managed<Gtk::Label>("Claude Desktop");
    name->set_xalign(0);
    name->set_hexpand(true);
    clientRow_.append(*name);
    clientConnected_.set_markup(tinted("✓ Connected", kGreen));
    clientRow_.append(clientConnected_);
    linkStyle(disconnectClient_);
    clientRow_.append(disconnectClient_);
    // A failed connect is told beside its button.
    error_.set_xalign(1);
    error_.set_wrap(true);
    error_.set_max_width_chars(40);
    error_.add_css_class("caption");
    error_.set_visible(false);
    clientRow_.append(error_);
    connectClient_.set_valign(Gtk::Align::CENTER);
    clientRow_.append(connectClient_);
    append(clientRow_);
    clientNote_.set_xalign(0);
    clientNote_.set_wrap(true);
    clientNote_.add_css_class("caption");
    clientNote_.set_visible(false);
    append(clientNote_);
    showClientConnected(false);

    connectClient_.signal_clicked().connect([this] {
        // Without this the click would seem to do nothing; the user is told what has to happen
        // first.
        if (!model_.canConnectClient()) {
            showError(kStartFirst);
            return;
        }
        std::weak_ptr<bool> alive = alive_;
        // The hook-up answers on a later turn.
        const bool asked = model_.connectClient([this, alive](std::optional<std::string> failure) {
            if (alive.expired()) return;
            connectClient_.set_sensitive(true);
            if (failure) {
                showError("Connect failed: " + *failure);
                return;
            }
            error_.set_visible(false);
            showClientConnected(true);
            checkClientStarts();
        });
        // Only the answer enables the button again, so it is switched off just when the model
        // reports that it has asked.
        if (asked) connectClient_.set_sensitive(false);
    });
    // The row changes when the model has answered, not at the click.
    disconnectClient_.signal_clicked().connect([this] {
        std::weak_ptr<bool> alive = alive_;
        model_.disconnectClient([this, alive] {
            if (!alive.expired()) showClientConnected(false);
        });
    });
}

// Each list has a notice above its rows for when there is nothing to list. The audit notice sits
// outside the scrolled box, because rebuildAudit() removes everything inside that box.
void ConnectedAgentsPane::buildGroups() {
    agentsBox_.append(*notice(agentsNotice_, kNoAgents));
    agentsGroup_.set_child(agentsBox_);
    accessible::setName(agentsGroup_, agentsGroup_.get_label());
    append(agentsGroup_);
    append(grants_);
    auditOuter_.append(*notice(auditNotice_, kNoCalls));
    scrollVertically(auditScroll_, auditBox_, 240);
    auditOuter_.append(auditScroll_);
    auditGroup_.set_child(auditOuter_);
    accessible::setName(auditGroup_, auditGroup_.get_label());
    append(auditGroup_);
    // A group's content is read from the server as it opens.
    agentsGroup_.property_expanded().signal_changed().connect([this] {
        if (agentsGroup_.get_expanded()) rebuildAgents();
    });
    auditGroup_.property_expanded().signal_changed().connect([this] {
        if (auditGroup_.get_expanded()) rebuildAudit();
    });
}

// Brings the whole pane up to date and can be called at any time. The model is refreshed before
// showState(), which reads status, token and endpoint from it. The client's state may arrive later
// through its callback. Closed lists are skipped, as they are read when opened.
void ConnectedAgentsPane::refresh() {
    std::weak_ptr<bool> alive = alive_;
    model_.detectClient([this, alive](bool connected) {
        if (alive.expired()) return;
        showClientConnected(connected);
        if (connected) checkClientStarts();
    });
    model_.refresh();
    showState();
    grants_.refresh();
    if (agentsGroup_.get_expanded()) rebuildAgents();
    if (auditGroup_.get_expanded()) rebuildAudit();
}

// The token row and the card need both a running server and a token; with either missing, there is
// nothing to connect with and both are hidden.
void ConnectedAgentsPane::showState() {
    const bool on = settings_.serverEnabled();
    const bool running = model_.running(on);
    status_.set_text(model_.statusText(on));
    dot_.set_markup(tinted("●", running ? kGreen : "#9a9996"));
    if (running) status_.remove_css_class("dim-label");
    else status_.add_css_class("dim-label");
    tokenRow_.set_visible(running && model_.token().has_value());
    card_.set_visible(running && model_.token().has_value());
    endpoint_.set_text(model_.endpoint());
}

// A failure text can hold any characters, so it is escaped before it goes into markup: "a < b"
// becomes "a &lt; b".
void ConnectedAgentsPane::showError(const std::string& text) {
    error_.set_markup(tinted(Glib::Markup::escape_text(text).c_str(), kRed));
    error_.set_visible(true);
}

// Shows either the label with its disconnect button or the connect button. The note is only ever
// hidden here; whether a connected client needs one is for checkClientStarts() to say.
void ConnectedAgentsPane::showClientConnected(bool connected) {
    clientConnected_.set_visible(connected);
    disconnectClient_.set_visible(connected);
    connectClient_.set_visible(!connected);
    if (!connected) clientNote_.set_visible(false);
}

// Finds out whether the added client can start, and words the label and note to match. With
// noRuntime the label turns orange and the note is shown undimmed; ready hides the note; any other
// answer keeps the green label and adds a dimmed hint about the first start.
void ConnectedAgentsPane::checkClientStarts() {
    std::weak_ptr<bool> alive = alive_;
    model_.checkClientStarts([this, alive](app::AgentsPaneModel::ClientStart start) {
        // The client may have been disconnected before the answer came. The hidden label tells,
        // and a late note must not appear beside the connect button.
        if (alive.expired() || !clientConnected_.get_visible()) return;
        using Start = app::AgentsPaneModel::ClientStart;
        clientConnected_.set_markup(start == Start::noRuntime ? tinted("Added, but it cannot start", kOrange)
                                                              : tinted("✓ Connected", kGreen));
        if (start == Start::ready) {
            clientNote_.set_visible(false);
            return;
        }
        clientNote_.set_text(start == Start::noRuntime ? kCannotStart : kFirstStartNeedsNetwork);
        if (start == Start::noRuntime) clientNote_.remove_css_class("dim-label");
        else clientNote_.add_css_class("dim-label");
        clientNote_.set_visible(true);
    });
}

// Gathers changes into one rebuild. The first change starts the delay and later ones are dropped,
// since the job reads the model only when it runs: ten changes within the delay cost one rebuild.
// They do not restart the delay either, so a steady stream still updates the lists.
void ConnectedAgentsPane::queueListRebuild() {
    if (listsQueued_) return;
    listsQueued_ = true;
    std::weak_ptr<bool> alive = alive_;
    platform::Scheduler::main().postDelayed(kListRefreshSeconds, [this, alive] {
        if (alive.expired()) return;
        // Cleared before rebuilding, so a change from here on queues a new job.
        listsQueued_ = false;
        if (agentsGroup_.get_expanded()) rebuildAgents();
        if (auditGroup_.get_expanded()) rebuildAudit();
    });
}

// Replaces the agent rows if the list has changed. No value from the model means the server is not
// running, which gets a different notice from an empty list.
void ConnectedAgentsPane::rebuildAgents() {
    const auto agents = model_.agents();
    // The same agents: the rows under the user's pointer are left alone.
    if (agents && shownAgents_ && *shownAgents_ == *agents) return;
    shownAgents_ = agents;
    // Removing a managed row gives up its only owner, so the pointers kept in agentRows_ must be
    // dropped right after.
    for (auto* row : agentRows_) agentsBox_.remove(*row);
    agentRows_.clear();
    if (!agents) {
        agentsNotice_.set_text(kServerNotRunning);
        agentsNotice_.set_visible(true);
        return;
    }
    agentsNotice_.set_text(kNoAgents);
    agentsNotice_.set_visible(agents->empty());
    for (const auto& agent : *agents) {
        const std::string client = agent.clientId;
        // The click comes from a button in a row that rebuildAgents() may destroy, so the work is
        // posted and the button's signal ends first. The job has its own copy of the id, as the
        // handler's copy goes with the row.
        auto disconnect = [this, client] {
            later([this, client] {
                model_.disconnect(client);
                rebuildAgents();
            });
        };
        // Revoking changes the grants as well, so that list is refreshed along with the rows.
        auto revokeAll = [this, client] {
            later([this, client] {
                model_.revokeAll(client);
                grants_.refresh();
                rebuildAgents();
            });
        };
        auto* row = Gtk::make_managed<ConnectedAgentRow>(client, agent.connectedAt, disconnect, revokeAll);
        agentsBox_.append(*row);
        agentRows_.push_back(row);
    }
}

// Redraws the recent calls unless they equal those on show, so an unchanged list keeps its
// widgets. The notice and the scrolled list take turns: without a running server or without calls
// only the notice shows, otherwise only the list.
void ConnectedAgentsPane::rebuildAudit() {
    const auto calls = model_.recentCalls(kAuditRows);
    if (calls && shownAudit_ && *shownAudit_ == *calls) return;
    shownAudit_ = calls;
    views::removeChildren(auditBox_);
    auditNotice_.set_text(calls ? kNoCalls : kServerNotRunning);
    auditNotice_.set_visible(!calls || calls->empty());
    auditScroll_.set_visible(calls && !calls->empty());
    for (const auto& entry : calls.value_or(std::vector<app::AgentsPaneModel::Call>{})) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        row->set_valign(Gtk::Align::BASELINE);
        const double when = std::chrono::duration<double>(entry.at.time_since_epoch()).count();
        auto* time = caption(Date::fromUnixSeconds(when).formatLocal("%H:%M:%S"));
        time->add_css_class("monospace");
        auto* tool = Gtk::make_managed<Gtk::Label>(entry.tool);
        tool->set_xalign(0);
        tool->add_css_class("caption-heading");
        auto* arguments = caption(entry.arguments);
        arguments->add_css_class("monospace");
        // Arguments can be long or hold line breaks; they stay on one line and are cut in the
        // middle, which keeps both ends readable.
        arguments->set_single_line_mode(true);
        arguments->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
        arguments->set_hexpand(true);
        const auto badge = badgeOf(entry);
        auto* outcome = caption(badge.text, false);
        // Replaces the plain text given above. The label's get_text() still returns just the word,
        // such as DENIED, and auditLines() relies on that.
        outcome->set_markup(badge.markup);
        if (!badge.tooltip.empty()) outcome->set_tooltip_text(badge.tooltip);
        // This is also the order in which auditLines() reads the parts back.
        for (auto* part : {time, caption(entry.client), tool, arguments, outcome}) row->append(*part);
        auditBox_.append(*row);
    }
}

// Reads the lines back from the widgets, so it gives what was last built, and nothing if the list
// was never opened. Labels are joined by spaces and a tooltip follows in brackets: "10:15:00 zed
// search {} DENIED (no grant)". Text cut on screen comes out whole.
std::vector<std::string> ConnectedAgentsPane::auditLines() const {
    std::vector<std::string> lines;
    for (auto* row = auditBox_.get_first_child(); row; row = row->get_next_sibling()) {
        std::string line;
        for (auto* part = row->get_first_child(); part; part = part->get_next_sibling())
            if (const auto* label = dynamic_cast<const Gtk::Label*>(part)) {
                line += (line.empty() ? "" : " ") + std::string(label->get_text());
                if (const std::string tip = label->get_tooltip_text(); !tip.empty()) line += " (" + tip + ")";
            }
        lines.push_back(line);
    }
    return lines;
}

// The model gets the text first; the widget's own clipboard is used only if it declines.
void ConnectedAgentsPane::copy(const std::string& text) {
    if (!model_.copy(text)) get_clipboard()->set_text(text);
}

void ConnectedAgentsPane::flashCopied() {
    // Each copy schedules its own reset; the first one due ends the indicator.
    copied_.set_visible(true);
    std::weak_ptr<bool> alive = alive_;
    platform::Scheduler::main().postDelayed(kCopiedSeconds, [this, alive] {
        if (!alive.expired()) copied_.set_visible(false);
    });
}

// Runs the job on a later turn of the main loop, and drops it if the pane is gone by then. Jobs
// may therefore capture this without a check of their own.
void ConnectedAgentsPane::later(std::function<void()> job) {
    std::weak_ptr<bool> alive = alive_;
    platform::Scheduler::main().post([alive, job = std::move(job)] {
        if (!alive.expired()) job();
    });
}

}  // namespace ombrel::views
