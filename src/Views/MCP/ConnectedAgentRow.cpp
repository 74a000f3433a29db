/*
 * Builds one row, with a client's name and connection time on the left and two buttons on the
 * right, and passes each click to the callback the caller gave. The texts are set once, so an
 * elapsed time moves on only when a new row is made.
 */
#include "Views/MCP/ConnectedAgentRow.h"

#include "App/MCP/AgentsPaneModel.h"
#include "Platform/Date.h"

#include <glibmm/markup.h>

namespace ombrel::views {

ConnectedAgentRow::ConnectedAgentRow(const std::string& clientId, std::chrono::system_clock::time_point connectedAt,
                                     std::function<void()> onDisconnect, std::function<void()> onRevokeAll)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 10), clientId_(clientId) {
    set_margin_top(2);
    set_margin_bottom(2);
    // The id goes into markup, so characters such as < and & are escaped first; left as they are,
    // they would break the bold label.
    name_.set_markup("<b>" + Glib::Markup::escape_text(displayName(clientId)) + "</b>");
    name_.set_xalign(0);
    name_.set_ellipsize(Pango::EllipsizeMode::END);
    connected_.set_text(app::AgentsPaneModel::connectedText(connectedAt, Date::now()));
    connected_.set_xalign(0);
    connected_.add_css_class("dim-label");
    connected_.add_css_class("caption");
    texts_.append(name_);
    texts_.append(connected_);
    texts_.set_hexpand(true);
    append(texts_);
    // This order puts the revoke button left of the disconnect button.
    for (auto* button : {&revokeAll_, &disconnect_}) {
        button->add_css_class("flat");
        button->set_valign(Gtk::Align::CENTER);
        append(*button);
    }
    revokeAll_.signal_clicked().connect(std::move(onRevokeAll));
    disconnect_.signal_clicked().connect(std::move(onDisconnect));
}

std::string ConnectedAgentRow::displayName(const std::string& clientId) {
    if (clientId == "claude-desktop") return "Claude Desktop";
    if (clientId == "cursor") return "Cursor";
    if (clientId == "zed") return "Zed";
    if (clientId == "unknown") return "Unknown client";
    return clientId;
}

}  // namespace ombrel::views
