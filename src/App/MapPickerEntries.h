#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ombrel {
struct Map;
}

namespace ombrel::platform {
class NotificationCenter;
}  // namespace ombrel::platform

namespace ombrel::app::map_picker {

enum class EntryKind { map, separator, newMap, editCurrentMap, shareMap, organise };

/// One line of the map picker's menu.
struct Entry {
    EntryKind kind = EntryKind::map;
    std::string title;
    std::optional<std::int64_t> mapId;
    /// The current map's entry carries the check mark.
    bool checked = false;
    /// Another map playing sound carries the speaker (the check mark wins).
    bool playsSound = false;
    /// Ctrl+1 … Ctrl+9 for the first nine maps.
    std::optional<int> shortcutDigit;
    bool enabled = true;
};

inline constexpr const char* kNewMapTitle = "New Mindmap...";
inline constexpr const char* kEditMapTitle = "Edit Current Map...";
inline constexpr const char* kShareMapTitle = "Share Map...";

/// The menu, top to bottom: one entry per map in list order, a separator, the three
/// map actions, a separator and the Organise entry (enabled only while the map has a
/// live topic).
std::vector<Entry> entries(const std::vector<Map>& maps, std::int64_t currentMapId, const std::set<std::int64_t>& soundMapIds,
                           bool hasLiveTopics, const std::string& organiseTitle);
/// The same over the program's map menu state (its maps and current map).
std::vector<Entry> entries(const std::set<std::int64_t>& soundMapIds, bool hasLiveTopics,
                           const std::string& organiseTitle);

/// Posts on `center` what one of the three map actions asks for: the new map sheet, the
/// current map's edit sheet or its share sheet. Other kinds post nothing.
void postMapAction(platform::NotificationCenter& center, EntryKind kind);

/// The picker's label: the current map's name, or "Mindmap" when no map has its id.
std::string currentName(const std::vector<Map>& maps, std::int64_t currentMapId);
/// The same over the program's map menu state.
std::string currentName();

}  // namespace ombrel::app::map_picker
