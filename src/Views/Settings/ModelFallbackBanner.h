#pragma once

#include "App/Settings/SettingsPaneModel.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>

#include <sigc++/connection.h>

#include <string>
#include <vector>

namespace ombrel {
class SettingsManager;
}

namespace ombrel::views {

/// The notice over the top of the window that a configured AI model is unavailable
/// (`activeModelFallbackNotice`), until the user dismisses that very notice with
/// "Got it", which is remembered across launches.
class ModelFallbackBanner : public Gtk::Revealer {
public:
    explicit ModelFallbackBanner(SettingsManager& settings);
    ~ModelFallbackBanner() override;

    bool isShown() const { return get_reveal_child(); }
    std::string noticeText() const { return notice_.get_text(); }
    Gtk::Button& gotItButton() { return gotIt_; }

private:
    void show();

    app::SettingsPaneModel settings_;
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Label notice_;
    Gtk::Button gotIt_{"Got it"};
    std::vector<sigc::connection> connections_;
};

}  // namespace ombrel::views
