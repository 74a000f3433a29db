/*
 * Gives the pane's hand-built rows typed access to the settings store, which stays the only holder
 * of state: getters read it anew and setters write straight to it. A view subscribes through a
 * follow method, and its callback receives no value, so it calls the getter again. Enum settings
 * are translated to picker positions and key rows here, which keeps those rules out of the
 * widgets.
 */
#include "App/Settings/SettingsPaneModel.h"

#include "App/AISetupRequest.h"
#include "App/Settings/ModelFallbackNotice.h"
#include "Models/SettingsManager.h"
#include "Platform/NotificationCenter.h"

#include <iterator>
#include <utility>

namespace ombrel::app {

namespace {

struct PaneBackendEntry {
    AIBackendChoice choice;
    const char* name;
};
// The order of this table is the picker's order, and `backendNames`, `backendIndex` and
// `chooseBackend` all rely on it. Index 1 is OpenAI in each of them.
constexpr PaneBackendEntry kPaneBackends[] = {
    {AIBackendChoice::onDevice, "On-device model (local)"},
    {AIBackendChoice::openai, "OpenAI (cloud)"},
    {AIBackendChoice::claude, "Claude (cloud)"},
};

template <typename T>
sigc::connection followPaneSetting(platform::Observable<T>& setting, std::function<void()> then) {
    return setting.changed().connect([then = std::move(then)](const T&) { then(); });
}

// The closures refer to the setting itself, not to this parameter or to the model, so a binding
// outlives the `SettingsPaneModel` that made it but must not outlive the settings store.
APIKeyRowModel::Binding keyBinding(platform::Observable<std::string>& key) {
    return {[&key] { return key.get(); }, [&key](const std::string& value) { key = value; }};
}

}  // namespace

SettingsPaneModel::SettingsPaneModel(SettingsManager& settings) : settings_(settings) {}

std::vector<std::string> SettingsPaneModel::backendNames() {
    std::vector<std::string> names;
    for (const auto& entry : kPaneBackends) names.emplace_back(entry.name);
    return names;
}

int SettingsPaneModel::backendIndex() const {
    const auto choice = settings_.aiBackend.get();
    for (std::size_t i = 0; i < std::size(kPaneBackends); ++i)
        if (kPaneBackends[i].choice == choice) return static_cast<int>(i);
    // A backend missing from the table shows as the first entry, the on-device model.
    return 0;
}

void SettingsPaneModel::chooseBackend(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= std::size(kPaneBackends)) return;
    // Assigns only a different choice, so a picker that selects the current entry again while
    // refreshing does not write the setting.
    if (settings_.aiBackend.get() != kPaneBackends[index].choice) settings_.aiBackend = kPaneBackends[index].choice;
}

bool SettingsPaneModel::onDeviceChosen() const { return settings_.aiBackend.get() == AIBackendChoice::onDevice; }

SettingsPaneModel::KeyRow SettingsPaneModel::keyRow() const {
    switch (settings_.aiBackend.get()) {
        case AIBackendChoice::onDevice: return KeyRow::none;
        case AIBackendChoice::claude: return KeyRow::anthropic;
        case AIBackendChoice::openai: return KeyRow::openai;
    }
    // Reached only by a value outside the three cases; such a backend shows no key row.
    return KeyRow::none;
}

sigc::connection SettingsPaneModel::followBackend(std::function<void()> then) {
    return followPaneSetting(settings_.aiBackend, std::move(then));
}

APIKeyRowModel::Binding SettingsPaneModel::anthropicKey() { return keyBinding(settings_.anthropicAPIKeyOverride); }

APIKeyRowModel::Binding SettingsPaneModel::openaiKey() { return keyBinding(settings_.openaiAPIKey); }

std::vector<sigc::connection> SettingsPaneModel::followKeys(std::function<void()> then) {
    // `then` is copied into both subscriptions; moving it into the first would leave the second
    // without a dependable callback. The caller has two connections to end.
    return {followPaneSetting(settings_.anthropicAPIKeyOverride, then),
            followPaneSetting(settings_.openaiAPIKey, then)};
}

void SettingsPaneModel::askForAISetup() { requestAISetupWizard(settings_); }

void SettingsPaneModel::askForImport() {
    platform::NotificationCenter::defaultCenter().post(notifications::showMigrationWizard);
}

std::optional<std::string> SettingsPaneModel::modelFallbackNotice() const {
    return settings_.modelFallbackNotice.get();
}

std::optional<std::string> SettingsPaneModel::activeModelFallbackNotice() const {
    // The qualification is needed: inside the class the plain name finds this method, which hides
    // the free function.
    return ombrel::activeModelFallbackNotice(settings_.modelFallbackNotice.get(),
                                             settings_.lastDismissedModelFallbackNotice.get());
}

void SettingsPaneModel::dismissModelFallbackNotice(const std::string& shown) {
    // Stores the text the user saw, not the current notice. If the notice changed from A to B
    // while A was on screen, dismissing A leaves B to be shown.
    settings_.lastDismissedModelFallbackNotice = shown;
}

sigc::connection SettingsPaneModel::followModelFallbackNotice(std::function<void()> then) {
    return followPaneSetting(settings_.modelFallbackNotice, std::move(then));
}

std::vector<sigc::connection> SettingsPaneModel::followActiveModelFallbackNotice(std::function<void()> then) {
    // The banner depends on both settings: a new notice can make it appear, and a dismissal, also
    // one made elsewhere, makes it go.
    return {followPaneSetting(settings_.modelFallbackNotice, then),
            followPaneSetting(settings_.lastDismissedModelFallbackNotice, then)};
}

std::filesystem::path SettingsPaneModel::downloadFolder() const { return settings_.downloadLocation.get(); }

void SettingsPaneModel::setDownloadFolder(const std::filesystem::path& folder) { settings_.downloadLocation = folder; }

sigc::connection SettingsPaneModel::followDownloadFolder(std::function<void()> then) {
    return followPaneSetting(settings_.downloadLocation, std::move(then));
}

const std::array<SettingsPaneModel::LayoutTile, 4>& SettingsPaneModel::layoutTiles() {
    // The size is part of the return type, so a fifth tile also needs the header changed; with one
    // too few, the last tile would hold null strings.
    static const std::array<LayoutTile, 4> tiles{{
        {MindmapLayoutType::compact, "view-list-symbolic", "Compact", "Minimises overlap"},
        {MindmapLayoutType::radial, "weather-clear-symbolic", "Radial", "Concentric orbits"},
        {MindmapLayoutType::constellations, "weather-clear-night-symbolic", "Constellations", "Solar systems"},
        {MindmapLayoutType::overlapping, "view-app-grid-symbolic", "Overlapping", "Simple pile"},
    }};
    return tiles;
}

bool SettingsPaneModel::isLayoutChosen(MindmapLayoutType type) const {
    return settings_.mindmapLayoutType.get() == type;
}

void SettingsPaneModel::chooseLayout(MindmapLayoutType type) { settings_.mindmapLayoutType = type; }

sigc::connection SettingsPaneModel::followLayout(std::function<void()> then) {
    return followPaneSetting(settings_.mindmapLayoutType, std::move(then));
}

}  // namespace ombrel::app
