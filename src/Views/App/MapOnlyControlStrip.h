#pragma once

#include "App/BrowserWindowModel.h"
#include "Platform/NotificationCenter.h"
#include "Views/Chrome/HoverTooltip.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/overlay.h>
#include <gtkmm/popover.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ombrel::app {

/// The floating row of controls in the top trailing corner of the map while only the
/// map shows (no site node is current): the map picker, back and forward through the
/// visited sites (while the map has a topic), the in-map search and the settings gear
/// (with a red dot while no AI backend is set up). It draws from the root view's state
/// and sends the clicks to it. Main thread only.
class MapOnlyControlStrip : public Gtk::Box {
public:
    explicit MapOnlyControlStrip(BrowserWindowModel& content);
    ~MapOnlyControlStrip() override;

    /// Reads the state again (shown by the window on every change of the root view).
    void refresh();

    Gtk::MenuButton& mapPicker() { return mapPicker_; }
    Gtk::Button& backButton() { return back_; }
    Gtk::Button& forwardButton() { return forward_; }
    Gtk::Button& searchButton() { return search_; }
    Gtk::Button& settingsButton() { return settings_; }
    bool showsAIWarning() const { return warningDot_.get_visible(); }
    /// The map picker's entries as listed: map names, then the Organise entry.
    std::vector<std::string> mapPickerEntries() const;
    /// Chooses an entry of the map picker as a click would.
    void chooseMapPickerEntry(const std::string& label);
    /// The map entries that carry the speaker (a map other than the current one with a
    /// page playing sound).
    std::vector<std::string> mapPickerSpeakerEntries() const;
    /// Whether the picker's own label shows the speaker (sound in any map).
    bool mapPickerShowsSpeaker() const { return pickerSpeaker_.get_visible(); }

private:
    void rebuildMapMenu();
    static void installStyle();
    /// The maps holding a live site node whose web view plays sound.
    std::set<std::int64_t> mapsPlayingSound() const;

    BrowserWindowModel& content_;
    Gtk::MenuButton mapPicker_;
    Gtk::Box pickerLabel_{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Label pickerName_;
    Gtk::Image pickerSpeaker_;
    Gtk::Image pickerChevron_;
    Gtk::Popover mapMenu_;
    Gtk::Box mapMenuItems_{Gtk::Orientation::VERTICAL};
    Gtk::Button back_;
    Gtk::Button forward_;
    Gtk::Button search_;
    Gtk::Overlay settingsHolder_;
    Gtk::Button settings_;
    Gtk::Box warningDot_;
    std::vector<std::unique_ptr<HoverTooltip>> tooltips_;
    HoverTooltip* settingsTooltip_ = nullptr;
    std::vector<sigc::connection> connections_;
    platform::ObserverToken audioChanges_;
};

}  // namespace ombrel::app
