#pragma once

#include "App/MCP/AgentsPaneModel.h"
#include "App/MCP/AgentsPaneSettings.h"
#include "Platform/NotificationCenter.h"
#include "Views/MCP/ConnectedAgentRow.h"
#include "Views/MCP/MCPPermissionsTableView.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/expander.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/switch.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {
class SettingsManager;
}

namespace ombrel::views {

/// The Agents section of the settings: the switch that runs the local MCP server and
/// its state, the masked token with Copy and Regenerate, the endpoint with a snippet
/// for a client's configuration, when to ask the user, the one-click hook-up of the
/// desktop client, the agents connected now (each can be disconnected), the grants
/// remembered for good and the newest tool calls.
///
/// It holds no server logic: it shows what its `app::AgentsPaneModel` (made over the
/// `Environment`, the application delegate's in the program) reads of the server, and
/// hands the user's clicks to it. It follows the server's start and stop, and the lists
/// of agents and calls follow the server's sessions and calls as they change. Main thread.
class ConnectedAgentsPane : public Gtk::Box {
public:
    using Environment = app::AgentsPaneModel::Environment;
    /// The application delegate's server and the program's hook-up.
    static Environment programEnvironment() { return app::AgentsPaneModel::programEnvironment(); }

    static constexpr int kMaskLength = 20;
    static constexpr std::size_t kAuditRows = 200;
    static constexpr const char* kServerNotRunning = "Server not running.";
    static constexpr const char* kNoAgents = "No agents connected. (Restart your MCP client to reconnect.)";
    static constexpr const char* kNoCalls = "No tool calls yet.";
    static constexpr const char* kStartFirst = "Start the MCP server before connecting Claude Desktop.";
    static constexpr const char* kRegenerateQuestion = "Regenerate the access token?";
    static constexpr const char* kRegenerateWarning = "Agents using the old token will be disconnected.";
    static constexpr const char* kFirstStartNeedsNetwork =
        "Its first start needs a network connection: Claude Desktop runs npx, which downloads the bridge "
        "(mcp-remote) from the npm registry once.";
    static constexpr const char* kCannotStart =
        "It cannot start: Node.js 18 or later (npx) was not found on this computer. Install it, then restart "
        "Claude Desktop.";
    /// How soon after a change of the server the open lists show it (changes in between
    /// are shown together).
    static constexpr double kListRefreshSeconds = 0.2;

    ConnectedAgentsPane(SettingsManager& settings, Environment environment);
    ~ConnectedAgentsPane() override;

    /// Reads the server's port and token and the desktop client's state again.
    void refresh();

    Gtk::Switch& serverSwitch() { return switch_; }
    std::string statusText() const { return status_.get_text(); }
    bool tokenRowShown() const { return tokenRow_.get_visible(); }
    std::string maskText() const { return mask_.get_text(); }
    Gtk::Button& copyTokenButton() { return copyToken_; }
    Gtk::Button& regenerateButton() { return regenerate_; }
    bool copiedShown() const { return copied_.get_visible(); }
    std::string endpointText() const { return endpoint_.get_text(); }
    Gtk::Button& copySnippetButton() { return copySnippet_; }
    Gtk::DropDown& thresholdChooser() { return threshold_; }
    Gtk::Button& connectClientButton() { return connectClient_; }
    Gtk::Button& disconnectClientButton() { return disconnectClient_; }
    bool clientConnectedShown() const { return clientConnected_.get_visible(); }
    /// What the pane says of the client's entry starting ("" when nothing needs saying).
    std::string clientNoteText() const { return clientNote_.get_visible() ? clientNote_.get_text() : ""; }
    /// The connect error, shown beside "Connect →".
    std::string errorText() const { return error_.get_visible() ? error_.get_text() : ""; }
    Gtk::Label& errorLabel() { return error_; }
    /// The question Regenerate asks first, while it is up.
    Gtk::MessageDialog* regenerateQuestion() { return regenerateQuestion_.get(); }
    Gtk::Expander& agentsGroup() { return agentsGroup_; }
    Gtk::Expander& auditGroup() { return auditGroup_; }
    /// The rows of "Connected agents" as last built.
    const std::vector<ConnectedAgentRow*>& agentRows() const { return agentRows_; }
    /// What "Connected agents" says when it lists nobody ("" while it lists rows).
    std::string agentsNotice() const { return agentsNotice_.get_visible() ? agentsNotice_.get_text() : ""; }
    /// One line per call of the audit list as last built: "time client tool arguments
    /// OUTCOME", the outcome's tooltip after it in brackets.
    std::vector<std::string> auditLines() const;
    std::string auditNotice() const { return auditNotice_.get_visible() ? auditNotice_.get_text() : ""; }
    MCPPermissionsTableView& grants() { return grants_; }
    /// The token as the pane last read it (never shown).
    const std::optional<std::string>& token() const { return model_.token(); }

private:
    void buildStatus();
    void buildToken();
    void buildCard();
    void buildThreshold();
    void buildClientRow();
    void buildGroups();
    void showState();
    void rebuildAgents();
    void rebuildAudit();
    void showClientConnected(bool connected);
    /// Asks the hook-up whether the entry can start, and says so.
    void checkClientStarts();
    void showError(const std::string& text);
    /// Renews the token and lets go of the agents that hold the old one.
    void regenerateConfirmed();
    void queueListRebuild();
    void copy(const std::string& text);
    void flashCopied();
    /// Runs `job` on a later turn of the main loop, while the pane lives (a button must
    /// not take its own row away in its handler).
    void later(std::function<void()> job);

    app::AgentsPaneSettings settings_;
    app::AgentsPaneModel model_;
    bool updating_ = false;

    Gtk::Switch switch_;
    Gtk::Box statusRow_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Label dot_{"●"};
    Gtk::Label status_;
    Gtk::Box tokenRow_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Label mask_;
    Gtk::Button copyToken_{"Copy"};
    Gtk::Button regenerate_{"Regenerate"};
    Gtk::Label copied_{"Copied!"};
    Gtk::Box card_{Gtk::Orientation::VERTICAL, 6};
    Gtk::Label endpoint_;
    Gtk::Button copySnippet_{"Copy config snippet"};
    Gtk::DropDown threshold_;
    Gtk::Box clientRow_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Label clientConnected_{"✓ Connected"};
    Gtk::Label clientNote_;
    Gtk::Button disconnectClient_{"Disconnect"};
    Gtk::Button connectClient_{"Connect →"};
    Gtk::Expander agentsGroup_{"Connected agents"};
    Gtk::Box agentsBox_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Label agentsNotice_;
    std::vector<ConnectedAgentRow*> agentRows_;
    MCPPermissionsTableView grants_{model_};
    Gtk::Expander auditGroup_{"Audit log (last 200 actions)"};
    Gtk::Box auditOuter_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Label auditNotice_;
    Gtk::ScrolledWindow auditScroll_;
    Gtk::Box auditBox_{Gtk::Orientation::VERTICAL, 4};
    Gtk::Label error_;

    std::unique_ptr<Gtk::MessageDialog> regenerateQuestion_;
    bool listsQueued_ = false;
    /// What the lists show now (none before they were first built, or with no server).
    std::optional<std::vector<app::AgentsPaneModel::Agent>> shownAgents_;
    std::optional<std::vector<app::AgentsPaneModel::Call>> shownAudit_;

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<sigc::connection> connections_;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace ombrel::views
