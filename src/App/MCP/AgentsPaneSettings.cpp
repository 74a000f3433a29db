/*
 * Translates between stored settings and what a switch and a chooser need: a bool and a row index.
 * Writes go straight to the settings, and the settings' own change signals come back through the
 * two connections made in the constructor, so a change made elsewhere reaches the listeners the
 * same way.
 */
#include "App/MCP/AgentsPaneSettings.h"

#include "Models/SettingsManager.h"

#include <iterator>

namespace ombrel::app {

namespace {

struct ThresholdChoice {
    const char* title;
    MCPPromptThreshold value;
};
// A row's position is the index that thresholdIndex(), chooseThreshold() and thresholdChanged()
// speak of, and thresholdTitles() keeps the same order. Reordering the rows needs no other edit
// here.
constexpr ThresholdChoice kThresholdChoices[] = {
    {"Never", MCPPromptThreshold::never},
    {"Only for delete / merge", MCPPromptThreshold::destructive},
    {"For every WRITE tool", MCPPromptThreshold::all},
};

std::size_t thresholdChoiceOf(MCPPromptThreshold threshold) {
    for (std::size_t i = 0; i < std::size(kThresholdChoices); ++i)
        if (kThresholdChoices[i].value == threshold) return i;
    // A value without a row is shown as row 1, "Only for delete / merge".
    return 1;
}

}  // namespace

AgentsPaneSettings::AgentsPaneSettings(SettingsManager& settings) : settings_(settings) {
    connections_.push_back(
        settings_.mcpServerEnabled.changed().connect([this](const bool& on) { serverEnabledChanged_.emit(on); }));
    connections_.push_back(settings_.mcpPromptThreshold.changed().connect(
        [this](const MCPPromptThreshold& value) { thresholdChanged_.emit(thresholdChoiceOf(value)); }));
}

// The settings are held by reference and can outlive this object, while both lambdas capture
// `this`.
AgentsPaneSettings::~AgentsPaneSettings() {
    for (auto& connection : connections_) connection.disconnect();
}

bool AgentsPaneSettings::serverEnabled() const { return settings_.mcpServerEnabled.get(); }

void AgentsPaneSettings::setServerEnabled(bool on) { settings_.mcpServerEnabled = on; }

const std::vector<std::string>& AgentsPaneSettings::thresholdTitles() {
    static const std::vector<std::string> titles = [] {
        std::vector<std::string> out;
        for (const auto& choice : kThresholdChoices) out.emplace_back(choice.title);
        return out;
    }();
    return titles;
}

std::size_t AgentsPaneSettings::thresholdIndex() const { return thresholdChoiceOf(settings_.mcpPromptThreshold.get()); }

void AgentsPaneSettings::chooseThreshold(std::size_t index) {
    // With three rows, 0 to 2 are taken and 3 or more leaves the setting as it is.
    if (index < std::size(kThresholdChoices)) settings_.mcpPromptThreshold = kThresholdChoices[index].value;
}

}  // namespace ombrel::app
