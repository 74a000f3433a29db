#pragma once

#include "Platform/RgbaColor.h"
#include "Platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {
struct Branch;
struct Map;
}  // namespace ombrel

namespace ombrel::sidebar {

/// What an entry of a topic header's context menu does.
enum class TopicMenuAction {
    exploreFromHere,
    toggleCollapsed,
    share,
    generateSummary,
    organise,
    togglePinned,
    hideOthers,
    showOthers,
    mergeInto,
    moveToMap,
    upgradeToMap,
    close,
    recolor,
};

/// One entry: a command, a submenu of targets, or a divider.
struct TopicMenuEntry {
    enum class Kind { command, submenu, divider };
    Kind kind = Kind::command;
    std::string label;
    /// The icon's name in the program's icon table (empty: none).
    std::string icon;
    TopicMenuAction action = TopicMenuAction::exploreFromHere;
    /// mergeInto: the target topic; moveToMap: the map; recolor: the colour's index.
    std::optional<Uuid> targetBranchId;
    std::int64_t number = 0;
    /// recolor: the colour of the swatch drawn before the label.
    std::optional<RgbaColor> swatch;
    std::vector<TopicMenuEntry> children;
};

/// The context menu of a topic's header: the commands in order, "Show Other Topics"
/// only while a live topic of the map on show is hidden, "Merge Into…" only with
/// another live topic of that map, "Move To..." only with two maps or more (listing the
/// others), then one entry per colour of the palette.
std::vector<TopicMenuEntry> topicHeaderMenu(const Branch& branch, const std::vector<Branch>& branches,
                                            const std::vector<Map>& maps, std::int64_t currentMapId,
                                            const std::vector<RgbaColor>& palette);

/// The topic has a live site node whose first page is one of the program's own
/// documents (a topic summary).
bool hasDocumentPage(const Branch& branch);

}  // namespace ombrel::sidebar
