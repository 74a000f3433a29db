#pragma once

#include "Models/SettingsManager.h"
#include "Platform/NotificationCenter.h"

#include <gtkmm/box.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/label.h>
#include <gtkmm/switch.h>
#include <gtkmm/window.h>

#include <string>
#include <vector>

namespace ombrel::app {

/// The settings window as far as the settings with a home today go: the map's
/// layout and the switch that lets outside agents connect (the local MCP server).
/// Every control writes its setting at once and follows it when it changes
/// elsewhere.
class SettingsWindow : public Gtk::Window {
public:
    SettingsWindow(Gtk::Window& parent, SettingsManager& settings);
    ~SettingsWindow() override;

    /// Shows the window; "agents" brings the agents switch into focus.
    void showSection(const std::string& section);

    Gtk::DropDown& layoutChooser() { return layout_; }
    Gtk::Switch& agentsSwitch() { return agents_; }
    std::string agentsStatus() const { return agentsStatus_.get_text(); }

private:
    void refreshAgentsStatus();

    SettingsManager& settings_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL, 12};
    Gtk::DropDown layout_;
    Gtk::Switch agents_;
    Gtk::Label agentsStatus_;
    bool updating_ = false;
    std::vector<sigc::connection> connections_;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace ombrel::app
