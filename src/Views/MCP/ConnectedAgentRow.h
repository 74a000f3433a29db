#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <chrono>
#include <functional>
#include <string>

namespace ombrel::views {

/// One client holding a session on the MCP server, in the settings' "Connected agents":
/// its name, how long ago it connected, and the buttons that take back everything it
/// was allowed for good and that close its connection. The caller says what they do.
class ConnectedAgentRow : public Gtk::Box {
public:
    ConnectedAgentRow(const std::string& clientId, std::chrono::system_clock::time_point connectedAt,
                      std::function<void()> onDisconnect, std::function<void()> onRevokeAll);

    /// The name shown for a client id ("claude-desktop" is "Claude Desktop"; an id not
    /// known is shown as it is).
    static std::string displayName(const std::string& clientId);

    const std::string& clientId() const { return clientId_; }
    std::string nameText() const { return name_.get_text(); }
    std::string connectedText() const { return connected_.get_text(); }
    Gtk::Button& disconnectButton() { return disconnect_; }
    Gtk::Button& revokeAllButton() { return revokeAll_; }

private:
    std::string clientId_;
    Gtk::Box texts_{Gtk::Orientation::VERTICAL, 2};
    Gtk::Label name_;
    Gtk::Label connected_;
    Gtk::Button revokeAll_{"Revoke all grants"};
    Gtk::Button disconnect_{"Disconnect"};
};

}  // namespace ombrel::views
