#pragma once

#include "App/Settings/APIKeyRowModel.h"

#include <sigc++/connection.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {
class SettingsManager;
enum class MindmapLayoutType;
}  // namespace ombrel

namespace ombrel::app {

/// The settings the settings pane's own rows (and the model notice's banner) show and
/// change, over the settings store: the AI backend and its key, the model notice, the
/// download folder and the map's layout. Each `follow…` calls `then` whenever what it
/// names changes; the connection ends it. Main thread only.
class SettingsPaneModel {
public:
    explicit SettingsPaneModel(SettingsManager& settings);

    /// The store itself, for the rows that hand it on.
    SettingsManager& settings() const { return settings_; }

    // ---- AI backend -------------------------------------------------------------------
    /// Which key row the chosen backend shows (the on-device model needs none).
    enum class KeyRow { none, anthropic, openai };
    /// The backends the picker offers, in order, by name.
    static std::vector<std::string> backendNames();
    /// The picker's entry of the backend chosen.
    int backendIndex() const;
    /// Chooses the backend of the picker's entry `index` (out of range: nothing changes).
    void chooseBackend(int index);
    bool onDeviceChosen() const;
    KeyRow keyRow() const;
    sigc::connection followBackend(std::function<void()> then);
    /// The saved keys of the two cloud backends.
    APIKeyRowModel::Binding anthropicKey();
    APIKeyRowModel::Binding openaiKey();
    /// Follows both saved keys (one read from secure storage after the pane was built).
    std::vector<sigc::connection> followKeys(std::function<void()> then);
    /// "Re-run AI Setup Wizard": the setup counts as not done and the window shows the wizard.
    void askForAISetup();
    /// "Import from Another Browser…": the window shows the import wizard.
    void askForImport();

    // ---- the model notice -------------------------------------------------------------
    /// The notice that a configured model is unavailable (the settings show it always).
    std::optional<std::string> modelFallbackNotice() const;
    /// The notice the banner shows: none once the user dismissed that very text.
    std::optional<std::string> activeModelFallbackNotice() const;
    void dismissModelFallbackNotice(const std::string& shown);
    sigc::connection followModelFallbackNotice(std::function<void()> then);
    std::vector<sigc::connection> followActiveModelFallbackNotice(std::function<void()> then);

    // ---- downloads --------------------------------------------------------------------
    std::filesystem::path downloadFolder() const;
    void setDownloadFolder(const std::filesystem::path& folder);
    sigc::connection followDownloadFolder(std::function<void()> then);

    // ---- the map's layout -------------------------------------------------------------
    struct LayoutTile {
        MindmapLayoutType type;
        const char* icon;
        const char* name;
        const char* description;
    };
    /// The tiles in the order shown: compact, radial, constellations, overlapping.
    static const std::array<LayoutTile, 4>& layoutTiles();
    bool isLayoutChosen(MindmapLayoutType type) const;
    void chooseLayout(MindmapLayoutType type);
    sigc::connection followLayout(std::function<void()> then);

private:
    SettingsManager& settings_;
};

}  // namespace ombrel::app
