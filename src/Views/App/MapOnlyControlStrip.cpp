/*
 * Builds the row of map controls and the map menu, and redraws both from the window model. Clicks
 * go to the model, to the map switch or out as notifications; the handlers leave the controls'
 * look alone, and `refresh` reads the outcome back when a change is announced. `refresh` also has
 * `rebuildMapMenu` make the menu's rows anew, but only while the popover is closed. The rows are
 * the sole record of what the menu lists, so the methods that query or choose entries walk them
 * and go by each button's widget name.
 */
#include "Views/App/MapOnlyControlStrip.h"

#include "Views/AccessibleName.h"

#include "App/MapPickerEntries.h"
#include "App/MenuCommands.h"
#include "App/SiteNodeSound.h"
#include "Platform/NotificationCenter.h"
#include "Views/ViewStyle.h"

#include <gtkmm/label.h>
#include <gtkmm/separator.h>

namespace ombrel::app {

namespace {
// The first text is the title given to `map_picker::entries` for the Organise entry; the second is
// the prompt that choosing it passes to `openOrganiseChat`.
constexpr const char* kOrganiseEntry = "Organise Map…";
constexpr const char* kOrganisePrompt = "Reorganize my mindmap for me.";

// The strip's buttons: the brand green symbol on a faint green square, rounded 8 px;
// the search button tints stronger with a border while the in-map search is open.
constexpr const char* kMapStripCss = R"CSS(
.ombrel-map-strip button.ombrel-map-control { min-width: 0; min-height: 0; padding: 8px; border-radius: 8px;
    border: 1px solid transparent; box-shadow: none; background: rgba(76, 140, 43, 0.1); color: rgb(76, 140, 43); }
.ombrel-map-strip button.ombrel-map-control:disabled { opacity: 0.5; }
.ombrel-map-strip button.ombrel-map-control.ombrel-highlighted { background: rgba(76, 140, 43, 0.15);
    border-color: rgba(76, 140, 43, 0.3); }
.ombrel-map-strip menubutton.ombrel-map-picker > button { padding: 4px 10px; border-radius: 8px; box-shadow: none;
    background: rgba(76, 140, 43, 0.1); color: rgb(76, 140, 43); border: none; }
@keyframes ombrel-speaker-pulse { from { opacity: 0.35; } to { opacity: 1.0; } }
.ombrel-map-strip .ombrel-map-picker-speaker { animation: ombrel-speaker-pulse 0.7s ease-in-out infinite alternate; }
.ombrel-map-strip .ombrel-map-entry-speaker { opacity: 0.7; }
.ombrel-map-strip .ombrel-warning-dot { background: #ff3b30; border-radius: 5px; min-width: 8px; min-height: 8px;
    border: 1.5px solid @theme_bg_color; }
)CSS";

// The class is what the style sheet above matches. With focus on click off, pressing a control
// leaves the keyboard focus where it was.
void styleControl(Gtk::Button& button, const char* icon) {
    button.set_icon_name(icon);
    button.add_css_class("ombrel-map-control");
    button.set_focus_on_click(false);
}
}  // namespace

void MapOnlyControlStrip::installStyle() {
    views::installStyleSheet(kMapStripCss);
}

MapOnlyControlStrip::MapOnlyControlStrip(BrowserWindowModel& content)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8), content_(content) {
    installStyle();
    add_css_class("ombrel-map-strip");
    set_halign(Gtk::Align::END);
    set_valign(Gtk::Align::START);
    set_margin(16);

    mapPicker_.add_css_class("ombrel-map-picker");
    // The picker's label: the map's name, the pulsing speaker while any map plays sound,
    // and the menu's chevron.
    pickerName_.set_ellipsize(Pango::EllipsizeMode::END);
    pickerName_.set_max_width_chars(18);
    pickerSpeaker_.set_from_icon_name("audio-volume-high-symbolic");
    pickerSpeaker_.set_pixel_size(10);
    pickerSpeaker_.add_css_class("ombrel-map-picker-speaker");
    // Hidden until a `refresh` finds a map playing sound.
    pickerSpeaker_.set_visible(false);
    pickerChevron_.set_from_icon_name("pan-down-symbolic");
    pickerLabel_.append(pickerName_);
    pickerLabel_.append(pickerSpeaker_);
    pickerLabel_.append(pickerChevron_);
    mapPicker_.set_child(pickerLabel_);
    mapPicker_.set_popover(mapMenu_);
    mapMenuItems_.set_spacing(2);
    mapMenu_.set_child(mapMenuItems_);
    mapMenu_.set_has_arrow(false);
    append(mapPicker_);

    styleControl(back_, "go-previous-symbolic");
    styleControl(forward_, "go-next-symbolic");
    styleControl(search_, "system-search-symbolic");
    styleControl(settings_, "emblem-system-symbolic");
    back_.signal_clicked().connect([this] { content_.stepBackSiteNode(); });
    forward_.signal_clicked().connect([this] { content_.stepForwardSiteNode(); });
    search_.signal_clicked().connect([this] { content_.toggleSearch(); });
    settings_.signal_clicked().connect([this] { content_.openSettings(std::nullopt); });
    append(back_);
    append(forward_);
    append(search_);

    // The dot lies over the gear in an overlay, so showing or hiding it does not shift the row.
    views::pinToCorner(warningDot_, "ombrel-warning-dot", Gtk::Align::END, Gtk::Align::START);
    settingsHolder_.set_child(settings_);
    settingsHolder_.add_overlay(warningDot_);
    append(settingsHolder_);

    tooltips_.push_back(std::make_unique<HoverTooltip>(back_, "Previous site"));
    tooltips_.push_back(std::make_unique<HoverTooltip>(forward_, "Next site"));
    tooltips_.push_back(std::make_unique<HoverTooltip>(search_, "Search mindmap (Ctrl+Space)"));
    tooltips_.push_back(std::make_unique<HoverTooltip>(settings_, "Open Settings"));
    // This tooltip is the one whose text changes later. The pointer is taken from the end of the
    // list, so the settings tooltip must be the last one pushed before this line.
    settingsTooltip_ = tooltips_.back().get();
    views::accessible::setName(back_, "Previous site");
    views::accessible::setName(forward_, "Next site");
    views::accessible::setName(search_, "Search mindmap");
    views::accessible::setName(settings_, "Open Settings");

    // This assigns the whole list, so it has to come before the connection pushed below, which it
    // would otherwise discard.
    connections_ = observeMapMenu([this] { refresh(); });
    connections_.push_back(content_.siteNodeStepsChanged().connect([this] { refresh(); }));
    // A site node starts or stops playing sound: the speaker marks follow.
    audioChanges_ = site_node_sound::observe([this] { refresh(); });
    // Comes last because `refresh` uses `settingsTooltip_` without a null check and expects the
    // widgets above to be set up.
    refresh();
}

// The connections are cut before the tooltips go: a `refresh` arriving in between would use
// `settingsTooltip_`, which points into the list being cleared.
MapOnlyControlStrip::~MapOnlyControlStrip() {
    for (auto& connection : connections_) connection.disconnect();
    tooltips_.clear();
}

// Runs on many kinds of change, most of which leave a given widget as it was, so the texts and the
// speaker are compared first and set only when they differ.
void MapOnlyControlStrip::refresh() {
    const bool hasTopic = content_.currentMapHasLiveTopics();
    back_.set_visible(hasTopic);
    forward_.set_visible(hasTopic);
    back_.set_sensitive(content_.canStepBackSiteNode());
    forward_.set_sensitive(content_.canStepForwardSiteNode());
    // Search goes by a different test than back and forward, so it can be usable while those two
    // are hidden.
    search_.set_sensitive(content_.currentMapHasAnyTopics());
    if (content_.state().isMindmapSearching)
        search_.add_css_class("ombrel-highlighted");
    else
        search_.remove_css_class("ombrel-highlighted");
    const bool aiMissing = !content_.hasAIBackend();
    warningDot_.set_visible(aiMissing);
    const std::string tip = aiMissing ? "Open Settings — AI not configured" : "Open Settings";
    if (settingsTooltip_->text() != tip) settingsTooltip_->setText(tip);

    const std::string name = map_picker::currentName();
    // The accessible name is built from the same map name, so one comparison covers both and they
    // cannot drift apart.
    if (pickerName_.get_label().raw() != name) {
        pickerName_.set_label(name);
        views::accessible::setName(mapPicker_, "Map: " + name);
    }
    const bool sounding = !mapsPlayingSound().empty();
    if (pickerSpeaker_.get_visible() != sounding) pickerSpeaker_.set_visible(sounding);
    // Rebuilding an open menu would take away the rows the user is pointing at. Its rows may
    // therefore lag behind the state until a later `refresh` finds it closed.
    if (!mapMenu_.get_visible()) rebuildMapMenu();
}

// Drops the old rows and makes one button per entry, or a separator line. What a click does is
// settled here by the entry's kind and stored in the row's handler.
void MapOnlyControlStrip::rebuildMapMenu() {
    views::removeChildren(mapMenuItems_);
    const bool hasLiveTopics = content_.currentMapHasLiveTopics();
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const auto& entry : map_picker::entries(mapsPlayingSound(), hasLiveTopics, kOrganiseEntry)) {
        if (entry.kind == map_picker::EntryKind::separator) {
            mapMenuItems_.append(*Gtk::make_managed<Gtk::Separator>());
            continue;
        }
        std::function<void()> action;
        switch (entry.kind) {
            case map_picker::EntryKind::map: {
                // Copied by value, because the entry list is gone once this loop ends while the
                // click comes later. An entry of this kind must carry an id, as it is read without
                // a check.
                const auto id = *entry.mapId;
                action = [id] { switchToMapFromMenu(id); };
                break;
            }
            case map_picker::EntryKind::newMap:
            case map_picker::EntryKind::editCurrentMap:
            case map_picker::EntryKind::shareMap:
                action = [&center, kind = entry.kind] { map_picker::postMapAction(center, kind); };
                break;
            // Separators were dealt with above, so this serves the Organise entry. A new kind
            // added without a case of its own would open the organise chat too.
            default: action = [this] { content_.openOrganiseChat(kOrganisePrompt, std::nullopt); }; break;
        }
        auto* item = Gtk::make_managed<Gtk::Button>();
        // A checked entry "Work" with digit 3 reads "✓ Work    Ctrl+3"; an unchecked one starts
        // with spaces in place of the mark. The shortcut is only displayed here, the key is not
        // bound.
        const std::string shortcut = entry.shortcutDigit ? "    Ctrl+" + std::to_string(*entry.shortcutDigit) : "";
        auto* text = Gtk::make_managed<Gtk::Label>((entry.checked ? "✓ " : "    ") + entry.title + shortcut);
        text->set_xalign(0);
        text->set_hexpand(true);
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        row->append(*text);
        if (entry.playsSound) {
            auto* speaker = Gtk::make_managed<Gtk::Image>();
            speaker->set_from_icon_name("audio-volume-high-symbolic");
            speaker->add_css_class("ombrel-map-entry-speaker");
            row->append(*speaker);
        }
        item->set_child(*row);
        item->add_css_class("flat");
        // The widget name holds the bare title, without the mark and the shortcut, and is what the
        // lookup methods below compare and return.
        item->set_name(entry.title);
        views::accessible::setName(*item, entry.title);
        item->set_sensitive(entry.enabled);
        // The menu closes before the action runs, so that a `refresh` set off by the action finds
        // it hidden and rebuilds the rows.
        item->signal_clicked().connect([this, action = std::move(action)] {
            mapMenu_.popdown();
            action();
        });
        mapMenuItems_.append(*item);
    }
}

std::set<std::int64_t> MapOnlyControlStrip::mapsPlayingSound() const { return content_.mapsPlayingSound(); }

// Reads the rows, not the model, and so answers what the last rebuild put there. It goes from
// button to row box to the parts inside it; a separator fails the cast, leaves `row` null and is
// passed over.
std::vector<std::string> MapOnlyControlStrip::mapPickerSpeakerEntries() const {
    std::vector<std::string> entries;
    for (auto* child = mapMenuItems_.get_first_child(); child; child = child->get_next_sibling()) {
        const auto* button = dynamic_cast<const Gtk::Button*>(child);
        const auto* row = button ? button->get_child() : nullptr;
        for (auto* part = row ? row->get_first_child() : nullptr; part; part = part->get_next_sibling())
            if (part->has_css_class("ombrel-map-entry-speaker")) entries.push_back(button->get_name());
    }
    return entries;
}

// Separators are skipped because they are not buttons: two maps, a separator and the Organise
// entry give three names.
std::vector<std::string> MapOnlyControlStrip::mapPickerEntries() const {
    std::vector<std::string> entries;
    for (auto* child = mapMenuItems_.get_first_child(); child; child = child->get_next_sibling())
        if (dynamic_cast<const Gtk::Button*>(child)) entries.push_back(child->get_name());
    return entries;
}

// Takes the first row whose title equals the label; with no match nothing happens.
void MapOnlyControlStrip::chooseMapPickerEntry(const std::string& label) {
    for (auto* child = mapMenuItems_.get_first_child(); child; child = child->get_next_sibling())
        if (auto* button = dynamic_cast<Gtk::Button*>(child); button && button->get_name().raw() == label) {
            // Emitting the button's own signal runs the handler a real click would, closing the
            // menu included. The return must follow at once, since the action may lead to a
            // rebuild that removes the rows this loop is walking.
            g_signal_emit_by_name(button->gobj(), "clicked");
            return;
        }
}

}  // namespace ombrel::app
