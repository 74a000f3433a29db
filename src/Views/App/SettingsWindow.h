#pragma once

#include "Models/SettingsManager.h"
#include "Platform/NotificationCenter.h"
#include "Views/MCP/ConnectedAgentsPane.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <string>
#include <vector>

namespace ombrel::app {

/// The settings window as far as the settings with a home today go: the map's
/// layout, the agents that connect to the local MCP server (`ConnectedAgentsPane`),
/// the AI, semantic search and sharing.
/// Every control writes its setting at once and follows it when it changes
/// elsewhere.
class SettingsWindow : public Gtk::Window {
public:
    SettingsWindow(Gtk::Window& parent, SettingsManager& settings);
    ~SettingsWindow() override;

    /// Shows the window; "agents" brings the agents switch into focus.
    void showSection(const std::string& section);

    Gtk::DropDown& layoutChooser() { return layout_; }
    views::ConnectedAgentsPane& agentsPane() { return agentsPane_; }
    Gtk::Switch& agentsSwitch() { return agentsPane_.serverSwitch(); }
    std::string agentsStatus() const { return agentsPane_.statusText(); }
    Gtk::Button& aiSetupButton() { return aiSetup_; }
    /// The model notice on show ("" when none).
    std::string aiNotice() const { return aiNotice_.get_visible() ? aiNotice_.get_text() : ""; }
    /// The sentence model's download button and what it says about the model.
    Gtk::Button& modelDownloadButton() { return modelDownload_; }
    std::string modelStatus() const { return modelStatus_.get_text(); }
    /// The share service's API address (sharing by link; empty: none).
    Gtk::Entry& shareServiceEntry() { return shareService_; }
    /// The on-device model server's address (Enter looks at it).
    Gtk::Entry& localModelServerEntry() { return localModelServer_; }
    /// The remembered answers of the agents' permission prompts.
    views::MCPPermissionsTableView& mcpGrants() { return agentsPane_.grants(); }

private:
    void refreshAIStatus();
    void refreshModelStatus();

    SettingsManager& settings_;
    /// The sections outgrow a small screen: they scroll past this height.
    static constexpr int kMaxContentHeight = 720;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL, 12};
    Gtk::DropDown layout_;
    views::ConnectedAgentsPane agentsPane_;
    /// The AI backend chosen, the model notice, and the way back into the setup wizard.
    Gtk::Label aiStatus_;
    Gtk::Label aiNotice_;
    Gtk::Button aiSetup_{"Set Up AI…"};
    Gtk::Entry localModelServer_;
    /// Semantic search: the sentence model's state and the button that fetches it.
    Gtk::Label modelStatus_;
    Gtk::Button modelDownload_{"Download Model"};
    Gtk::Entry shareService_;
    bool updating_ = false;
    std::vector<sigc::connection> connections_;
};

}  // namespace ombrel::app
