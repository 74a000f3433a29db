#pragma once

#include <sigc++/sigc++.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ombrel {
class SettingsManager;
}

namespace ombrel::app {

/// What the settings' Agents section reads and writes of the settings: whether the
/// local MCP server runs, and when it asks the user before a tool runs. The section's
/// switch and chooser follow them however they change. Main thread only.
class AgentsPaneSettings {
public:
    explicit AgentsPaneSettings(SettingsManager& settings);
    ~AgentsPaneSettings();
    AgentsPaneSettings(const AgentsPaneSettings&) = delete;
    AgentsPaneSettings& operator=(const AgentsPaneSettings&) = delete;

    bool serverEnabled() const;
    void setServerEnabled(bool on);
    /// Emitted with the setting's new value, however it changed.
    sigc::signal<void(bool)>& serverEnabledChanged() { return serverEnabledChanged_; }

    /// The choices of "Prompt me in Ombrel:", in order.
    static const std::vector<std::string>& thresholdTitles();
    /// The choice the setting holds.
    std::size_t thresholdIndex() const;
    /// Takes the choice at `index`; one past the choices changes nothing.
    void chooseThreshold(std::size_t index);
    /// Emitted with the index of the setting's new choice, however it changed.
    sigc::signal<void(std::size_t)>& thresholdChanged() { return thresholdChanged_; }

private:
    SettingsManager& settings_;
    sigc::signal<void(bool)> serverEnabledChanged_;
    sigc::signal<void(std::size_t)> thresholdChanged_;
    std::vector<sigc::connection> connections_;
};

}  // namespace ombrel::app
