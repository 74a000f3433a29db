/*
 * Builds the map picker's menu and label, and posts the notifications behind its map actions. The
 * overloads taking a list of maps do the work; the shorter ones read the shared MapMenuState at
 * the moment of the call and pass it on, so a menu already built does not follow later changes.
 */
#include "App/MapPickerEntries.h"

#include "App/AppNotifications.h"
#include "Models/MapMenuState.h"
#include "Platform/NotificationCenter.h"
#include "Sharing/ShareNotifications.h"

namespace ombrel::app::map_picker {

std::vector<Entry> entries(const std::vector<Map>& maps, std::int64_t currentMapId, const std::set<std::int64_t>& soundMapIds,
                           bool hasLiveTopics, const std::string& organiseTitle) {
    std::vector<Entry> out;
    int position = 0;
    for (const auto& map : maps) {
        Entry entry;
        entry.title = map.name;
        entry.mapId = map.id;
        entry.checked = map.id == currentMapId;
        entry.playsSound = !entry.checked && soundMapIds.count(map.id) > 0;
        // The count goes up for every map, so the ninth gets digit 9 and the tenth, at position
        // 10, keeps an empty shortcut.
        if (++position <= 9) entry.shortcutDigit = position;
        out.push_back(std::move(entry));
    }
    // These initialisers are positional and must follow the order of Entry's fields: kind, title,
    // map id, check mark, sound, shortcut, enabled. Swapping two of the flags would still compile.
    out.push_back({EntryKind::separator, {}, {}, false, false, {}, true});
    out.push_back({EntryKind::newMap, kNewMapTitle, {}, false, false, {}, true});
    out.push_back({EntryKind::editCurrentMap, kEditMapTitle, {}, false, false, {}, true});
    out.push_back({EntryKind::shareMap, kShareMapTitle, {}, false, false, {}, true});
    out.push_back({EntryKind::separator, {}, {}, false, false, {}, true});
    // The last value is the enabled flag, so without live topics Organise stays in the menu but
    // cannot be chosen.
    out.push_back({EntryKind::organise, organiseTitle, {}, false, false, {}, hasLiveTopics});
    return out;
}

std::vector<Entry> entries(const std::set<std::int64_t>& soundMapIds, bool hasLiveTopics,
                           const std::string& organiseTitle) {
    const auto& state = MapMenuState::shared();
    return entries(state.maps.get(), state.currentMapId.get(), soundMapIds, hasLiveTopics, organiseTitle);
}

void postMapAction(platform::NotificationCenter& center, EntryKind kind) {
    switch (kind) {
        case EntryKind::newMap: center.post(notifications::showNewMapModal); break;
        case EntryKind::editCurrentMap: center.post(notifications::showEditMapModal); break;
        case EntryKind::shareMap: center.post(notifications::ombrelShareCurrentMap); break;
        // Maps, separators and Organise have no notification here; whoever shows the menu has to
        // act on those picks.
        default: break;
    }
}

std::string currentName(const std::vector<Map>& maps, std::int64_t currentMapId) {
    for (const auto& map : maps)
        if (map.id == currentMapId) return map.name;
    return "Mindmap";
}

std::string currentName() {
    const auto& state = MapMenuState::shared();
    return currentName(state.maps.get(), state.currentMapId.get());
}

}  // namespace ombrel::app::map_picker
