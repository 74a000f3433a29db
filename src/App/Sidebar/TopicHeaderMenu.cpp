/*
 * Builds a topic header's context menu as a list of plain values; nothing is drawn or carried out
 * here. Each command names an action and, where it needs one, carries a target id, a number or a
 * swatch for whoever runs it. Entries are appended in display order, and some are left out or
 * labelled differently depending on the topic, the other topics and the maps.
 */
#include "App/Sidebar/TopicHeaderMenu.h"

#include "Models/Branch.h"
#include "Models/Map.h"

namespace ombrel::sidebar {

namespace {

// The kind stays at its default, command; the submenus below start from this and change it.
TopicMenuEntry command(std::string label, std::string icon, TopicMenuAction action) {
    TopicMenuEntry entry;
    entry.label = std::move(label);
    entry.icon = std::move(icon);
    entry.action = action;
    return entry;
}

// The action keeps its default value, exploreFromHere, so a reader of the menu must look at the
// kind before the action.
TopicMenuEntry divider() {
    TopicMenuEntry entry;
    entry.kind = TopicMenuEntry::Kind::divider;
    return entry;
}

}  // namespace

// Only the first page of each live node counts. The test for empty pages has to come before
// front().
bool hasDocumentPage(const Branch& branch) {
    for (const auto& node : branch.siteNodes) {
        if (!node.isLive() || node.pages.empty()) continue;
        if (node.pages.front().url.scheme() == "ombrel-doc") return true;
    }
    return false;
}

std::vector<TopicMenuEntry> topicHeaderMenu(const Branch& branch, const std::vector<Branch>& branches,
                                            const std::vector<Map>& maps, std::int64_t currentMapId,
                                            const std::vector<RgbaColor>& palette) {
    using A = TopicMenuAction;
    std::vector<TopicMenuEntry> menu;
    menu.push_back(command("Explore From Here", "magnifyingglass", A::exploreFromHere));
    // The label tells what a click will do, not the present state; both forms carry the same
    // toggle action.
    menu.push_back(branch.isCollapsed ? command("Unpack", "shippingbox", A::toggleCollapsed)
                                      : command("Pack Up", "shippingbox.fill", A::toggleCollapsed));
    menu.push_back(command("Share Topic...", "square.and.arrow.up", A::share));
    menu.push_back(command(hasDocumentPage(branch) ? "Regenerate Topic Summary" : "Generate Topic Summary",
                           "doc.text.magnifyingglass", A::generateSummary));
    menu.push_back(command("Organize This Topic", "sparkles", A::organise));
    menu.push_back(divider());
    menu.push_back(branch.isPinned ? command("Unpin", "pin.slash", A::togglePinned)
                                   : command("Pin", "pin", A::togglePinned));
    menu.push_back(command("Hide Other Topics", "eye.slash", A::hideOthers));
    // Deleted topics and those of other maps don't count, even when marked hidden.
    bool anyHidden = false;
    for (const auto& other : branches)
        if (other.mapId == currentMapId && other.isLive() && other.isHidden) anyHidden = true;
    if (anyHidden) menu.push_back(command("Show Other Topics", "eye", A::showOthers));

    auto merge = command("Merge Into\u2026", "arrow.triangle.merge", A::mergeInto);
    merge.kind = TopicMenuEntry::Kind::submenu;
    for (const auto& other : branches) {
        // A topic cannot be merged into itself, so its own id is skipped along with deleted topics
        // and those of other maps.
        if (other.id == branch.id || !other.isLive() || other.mapId != currentMapId) continue;
        auto target = command(other.name, "", A::mergeInto);
        // The name is only the label; the id tells apart two topics with the same name.
        target.targetBranchId = other.id;
        merge.children.push_back(std::move(target));
    }
    // Added only now, once it is known to have a target, so no empty submenu appears.
    if (!merge.children.empty()) menu.push_back(std::move(merge));

    if (maps.size() >= 2) {
        auto move = command("Move To...", "arrow.right.square", A::moveToMap);
        move.kind = TopicMenuEntry::Kind::submenu;
        for (const auto& map : maps) {
            // Compares with the topic's own map, not the map on show.
            if (map.id == branch.mapId) continue;
            auto target = command(map.name, "", A::moveToMap);
            target.number = map.id;
            move.children.push_back(std::move(target));
        }
        menu.push_back(std::move(move));
    }
    menu.push_back(command("Upgrade To Map", "map", A::upgradeToMap));
    menu.push_back(command("Close Topic", "xmark.circle", A::close));
    menu.push_back(divider());
    for (std::size_t i = 0; i < palette.size(); ++i) {
        auto colour = command(" Colour " + std::to_string(i + 1), "", A::recolor);
        // The label counts from 1 but the number from 0: the third entry reads "Colour 3" and
        // carries 2, its index in the palette.
        colour.number = static_cast<std::int64_t>(i);
        colour.swatch = palette[i];
        menu.push_back(std::move(colour));
    }
    return menu;
}

}  // namespace ombrel::sidebar
