#pragma once

#include "App/MCP/AgentsPaneModel.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <vector>

namespace Gtk {
class MenuButton;
}

namespace ombrel::views {

/// The settings section that lists every remembered permission answer (tool, client,
/// "Always allow" or "Always deny") and lets the user change or forget each one. It
/// does not watch the store: it reloads each time it is shown, on "Refresh" and after
/// each change it makes. The rows and their edits are `model`'s.
class MCPPermissionsTableView : public Gtk::Box {
public:
    explicit MCPPermissionsTableView(app::AgentsPaneModel& model);
    ~MCPPermissionsTableView() override { *alive_ = false; }

    /// Reloads the rows, by client then tool.
    void refresh();

    const std::vector<app::AgentsPaneModel::Grant>& grants() const { return grants_; }
    /// The answer menu of one row (in the listed order), for tests.
    Gtk::MenuButton* menuOfRow(std::size_t index) const;
    Gtk::Button& refreshButton() { return refresh_; }

    static std::string label(app::AgentsPaneModel::GrantAnswer answer);
    static constexpr const char* kForgetItem = "Forget (re-prompt next time)";

private:
    void addRow(const app::AgentsPaneModel::Grant& grant);
    /// Runs a change of the grants on a later turn (the menu that asked may go), then reloads.
    void change(std::function<void(app::AgentsPaneModel&)> edit);

    app::AgentsPaneModel& model_;
    std::vector<app::AgentsPaneModel::Grant> grants_;
    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Label title_{"Per-tool permissions"};
    Gtk::Button refresh_{"Refresh"};
    Gtk::Label empty_;
    Gtk::Box rows_{Gtk::Orientation::VERTICAL, 0};
    std::vector<Gtk::MenuButton*> menus_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::views
