#pragma once

#include "App/Settings/SettingsPaneModel.h"
#include "Platform/LifetimeGuard.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <sigc++/connection.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ombrel {
class SettingsManager;
}

namespace ombrel::views {

/// The download folder: the folder shown (the home folder as "~"), and "Choose..."
/// to pick another in the desktop's folder chooser.
class SettingsFolderRow : public Gtk::Box {
public:
    using PickFolder = std::function<void(const std::filesystem::path& current,
                                          std::function<void(std::optional<std::filesystem::path>)> chosen)>;
    SettingsFolderRow(SettingsManager& settings, std::filesystem::path home, PickFolder pickFolder);
    ~SettingsFolderRow() override;

    std::string shownPath() const { return path_.get_text(); }
    Gtk::Button& chooseButton() { return choose_; }

private:
    void show();

    app::SettingsPaneModel settings_;
    std::filesystem::path home_;
    PickFolder pickFolder_;
    Gtk::Label path_;
    Gtk::Button choose_{"Choose..."};
    sigc::connection following_;
};

/// Whether Ombrel is the desktop's default browser, and "Set as Default" while not:
/// it asks the desktop, then checks again half a second later.
class DefaultBrowserRow : public Gtk::Box {
public:
    struct Desktop {
        std::function<bool()> isDefault;
        /// Asks the desktop; the line to show when it refused ("" when it did not).
        std::function<std::string()> makeDefault;
    };
    explicit DefaultBrowserRow(Desktop desktop);

    static constexpr double kRecheckSeconds = 0.5;
    bool showsDefault() const { return mark_.get_visible(); }
    Gtk::Button& setDefaultButton() { return set_; }
    std::string refusalText() const { return refusal_.get_text(); }

private:
    void show(bool isDefault);

    Desktop desktop_;
    Gtk::Label description_;
    Gtk::Label mark_{"✓ Default"};
    Gtk::Button set_{"Set as Default"};
    Gtk::Label refusal_;
    platform::LifetimeGuard alive_;
};

/// The four map layouts as tiles; clicking one makes it the map's layout.
class LayoutTypeTiles : public Gtk::Box {
public:
    explicit LayoutTypeTiles(SettingsManager& settings);
    ~LayoutTypeTiles() override;

    /// The tiles are in the order of `app::SettingsPaneModel::layoutTiles`.
    Gtk::Button& tile(MindmapLayoutType type);
    bool isSelected(MindmapLayoutType type);

private:
    void show();

    app::SettingsPaneModel settings_;
    std::array<Gtk::Button*, 4> tiles_{};
    sigc::connection following_;
};

}  // namespace ombrel::views
