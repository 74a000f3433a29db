#pragma once

#include <sigc++/connection.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {
struct Map;
}

namespace ombrel::app {

/// What choosing a menu item does.
enum class MenuCommandKind {
    post,      ///< posts `notification` on the default center (with `object` when set)
    openHelp,  ///< opens the product's web site in the default web handler
    quit,      ///< the platform's standard quit item
};

/// One item of the menu bar. Menu commands never act themselves: each posts one
/// notification and its observer carries the command out.
struct MenuCommand {
    std::string action;        ///< action name in the application's action group ("app." + this)
    std::string menu;          ///< top-level menu ("Ombrel", "File", "View", "Help") or "Map"
    int section = 0;           ///< items of one section sit between separators, in table order
    std::string title;
    std::vector<std::string> accelerators;  ///< GTK accelerators; the first is the one shown
    std::string notification;  ///< posted name (post kind)
    std::optional<std::string> object;  ///< text object of the post, when the item sends one
    MenuCommandKind kind = MenuCommandKind::post;
};

/// The menu bar, menu by menu, section by section, in display order.
const std::vector<MenuCommand>& menuCommands();

/// The top-level menus in display order (the "Map" submenu sits inside "File").
const std::vector<std::string>& topLevelMenus();

/// The file menu's section that holds the "Map" submenu (between the New items and
/// the share items).
inline constexpr int kMapSubmenuSection = 1;

const MenuCommand* findMenuCommand(std::string_view action);

/// Posts `name` on the default notification center with no object and no user info:
/// the one function behind every plain menu action.
void postMenuNotification(const std::string& name);

/// Posts the command's notification (with its text object, when it has one). Does
/// nothing for the help and quit items, which the window layer carries out.
void performMenuCommand(const MenuCommand& command);

/// One map of the "Map" submenu.
struct MapMenuItem {
    std::int64_t mapId = 0;
    std::string title;  ///< the map's name
    bool checked = false;  ///< the current map carries the check mark
    std::optional<std::string> accelerator;  ///< Control+1 to Control+9 for the first nine maps
};

/// The map items of the "Map" submenu, in the order of `maps`.
std::vector<MapMenuItem> mapMenuItems(const std::vector<Map>& maps, std::int64_t currentMapId);
/// The map items now, from the program's map menu state (its maps and current map).
std::vector<MapMenuItem> currentMapMenuItems();
/// Switches to the map, as choosing its item does.
void switchToMapFromMenu(std::int64_t mapId);
/// Calls `changed` each time the maps or the current map change, until the connections
/// are disconnected.
[[nodiscard]] std::vector<sigc::connection> observeMapMenu(std::function<void()> changed);

/// The product's web site, opened by "Ombrel Help".
inline constexpr const char* kProductWebSite = "https://ombrel.app";

}  // namespace ombrel::app
