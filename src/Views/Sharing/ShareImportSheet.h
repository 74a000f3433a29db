#pragma once

#include "App/ShareSheetsModel.h"
#include "Platform/LifetimeGuard.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::views {

/// The card shown when a share was opened: what it holds and when it was shared, for a
/// topic the choice of the current map or a new map, and "Import". The share sheets' model
/// does the work; the card closes once it has finished (a failure is told by the window).
/// A modal window over the browser window; `onDismiss` runs when it closes.
class ShareImportSheet : public Gtk::Window {
public:
    ShareImportSheet(Gtk::Window& parent, app::ShareSheetsModel& sharing,
                     std::shared_ptr<const sharing::ShareBundle> bundle, std::function<void()> onDismiss);
    ~ShareImportSheet() override;

    // What the card shows now (tests).
    const std::shared_ptr<const sharing::ShareBundle>& bundle() const { return bundle_; }
    const Gtk::Label& titleText() const { return title_; }
    const Gtk::Label& subtitleText() const { return subtitle_; }
    Gtk::CheckButton& currentMapChoice() { return currentMapChoice_; }
    Gtk::CheckButton& newMapChoice() { return newMapChoice_; }
    Gtk::Button& importButton() { return import_; }
    Gtk::Button& cancelButton() { return cancel_; }
    void runImport();

private:
    void dismiss();

    app::ShareSheetsModel& sharing_;
    std::shared_ptr<const sharing::ShareBundle> bundle_;
    bool topic_ = false;
    std::function<void()> onDismiss_;
    bool dismissed_ = false;
    bool importing_ = false;
    Gtk::Box card_{Gtk::Orientation::VERTICAL, 16};
    Gtk::Label title_, subtitle_, placementLabel_{"Placement"}, mapNote_;
    Gtk::Box placement_{Gtk::Orientation::VERTICAL, 6};
    Gtk::CheckButton currentMapChoice_, newMapChoice_;
    Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Spinner spinner_;
    Gtk::Button cancel_{"Cancel"}, import_{"Import"};
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::views
