/*
 * Holds the menu bar as one static table of rows and turns a chosen row into a posted
 * notification. A caller finds a row by its action name, hands it to performMenuCommand, and
 * whoever observes the posted name does the work. The map items are not rows of the table: they
 * are built on request from the shared MapMenuState, and observeMapMenu tells the caller when to
 * build them again.
 */
#include "App/MenuCommands.h"

#include "App/AppNotifications.h"
#include "Models/MapMenuState.h"
#include "Models/SettingsManager.h"
#include "Platform/NotificationCenter.h"
#include "App/Chrome/KeyLabels.h"
#include "Sharing/ShareNotifications.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace ombrel::app {

namespace n = notifications;

const std::vector<MenuCommand>& menuCommands() {
    using K = MenuCommandKind;
    // Built on the first call and constant from then on, so references and pointers into it stay
    // valid while the program runs. The order of the rows matters, because items of one section
    // appear in table order.
    static const std::vector<MenuCommand> commands = {
        // Application menu.
        {"show-about", "Ombrel", 0, "About Ombrel", {}, n::showAbout, {}, K::post},
        {"check-for-updates", "Ombrel", 0, "Check for Updates...", {}, n::checkForUpdates, {}, K::post},
        {"show-settings", "Ombrel", 1, "Settings...", {"<Control>comma"}, n::showSettings, {}, K::post},
        {"connect-agent", "Ombrel", 1, "Connect Agent\u2026", {}, n::ombrelOpenSettings, "agents", K::post},
        {"quit", "Ombrel", 2, "Quit Ombrel", {"<Control>q"}, {}, {}, K::quit},
        // File menu: the New items, the Map submenu (section 1), the share items.
        {"begin-new-topic", "File", 0, "Begin New Topic", {"<Control>b"}, n::triggerBegin, {}, K::post},
        {"explore-from-here", "File", 0, "Explore From Here", {"<Control>e"}, n::triggerBeginHere, {}, K::post},
        {"search-mindmap", "File", 0, "Search Mindmap", {"<Control><Shift>f"}, n::triggerSearch, {}, K::post},
        // Control+Shift+R is the hard reload here; naming again takes Control+Alt+R.
        {"reanalyze-topic-names", "File", 0, "Re-analyze Topic Names", {"<Control><Alt>r"}, n::reanalyzeTopicNaming, {},
         K::post},
        {"share-current-topic", "File", 2, "Share Current Topic...", {}, n::ombrelShareCurrentTopic, {}, K::post},
        {"open-share-file", "File", 3, "Open Share File...", {}, n::ombrelOpenShareFile, {}, K::post},
        {"import-from-browser", "File", 3, "Import from Another Browser\u2026", {}, n::showMigrationWizard, {}, K::post},
        // The "Map" submenu's fixed items (its map items come first, in their own section).
        {"new-map", "Map", 1, "New Map...", {}, n::showNewMapModal, {}, K::post},
        {"edit-current-map", "Map", 1, "Edit Current Map...", {}, n::showEditMapModal, {}, K::post},
        {"share-map", "Map", 1, "Share Map...", {}, n::ombrelShareCurrentMap, {}, K::post},
        // View menu.
        {"toggle-page-view", "View", 0, "Show/Hide Pageview", {"<Control>slash"}, n::togglePageView, {}, K::post},
        {"toggle-sidebar", "View", 0, "Show/Hide Sidebar", {"<Control>period"}, n::toggleTrough, {}, K::post},
        {"toggle-agent-chat", "View", 0, "Show/Hide Chat", {"<Control><Shift>l"}, n::toggleAgentChat, {}, K::post},
        {"zoom-actual-size", "View", 1, "Actual Size", {"<Control>0"}, n::zoomActualSize, {}, K::post},
        {"zoom-in", "View", 1, "Zoom In", {"<Control>plus", "<Control>equal"}, n::zoomIn, {}, K::post},
        {"zoom-out", "View", 1, "Zoom Out", {"<Control>minus"}, n::zoomOut, {}, K::post},
        {"toggle-full-screen", "View", 2, "Enter Full Screen", {"F11"}, n::toggleFullScreen, {}, K::post},
        // The page viewer's steps, under the desktop's keys (the window's own keys reach them too).
        {"go-back", "View", 3, "Back", {chrome::keys::kBack}, n::goBack, {}, K::post},
        {"go-forward", "View", 3, "Forward", {chrome::keys::kForward}, n::goForward, {}, K::post},
        {"reload-page", "View", 3, "Reload Page", {chrome::keys::kReload}, n::reloadPage, {}, K::post},
        // Help menu.
        {"show-help", "Help", 0, "Ombrel Help", {}, {}, {}, K::openHelp},
    };
    return commands;
}

const std::vector<std::string>& topLevelMenus() {
    static const std::vector<std::string> menus = {"Ombrel", "File", "View", "Help"};
    return menus;
}

const MenuCommand* findMenuCommand(std::string_view action) {
    const auto& commands = menuCommands();
    const auto it = std::find_if(commands.begin(), commands.end(),
                                 [&](const MenuCommand& command) { return command.action == action; });
    // The pointer leads into the static table, so the caller may keep it but must not delete it.
    // An unknown action gives null, which has to be checked before the row is passed on by
    // reference.
    return it == commands.end() ? nullptr : &*it;
}

std::vector<MapMenuItem> mapMenuItems(const std::vector<Map>& maps, std::int64_t currentMapId) {
    std::vector<MapMenuItem> items;
    items.reserve(maps.size());
    for (std::size_t i = 0; i < maps.size(); ++i) {
        // The check mark goes by id, so no item is checked when currentMapId matches none of the
        // maps.
        MapMenuItem item{maps[i].id, maps[i].name, maps[i].id == currentMapId, std::nullopt};
        // Index 0 gets <Control>1 and index 8 gets <Control>9; from the tenth map on the
        // accelerator stays empty. The key follows the place in the list, not the map's id, so
        // reordering the maps moves the keys.
        if (i < 9) item.accelerator = "<Control>" + std::to_string(i + 1);
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<MapMenuItem> currentMapMenuItems() {
    const auto& state = MapMenuState::shared();
    return mapMenuItems(state.maps.get(), state.currentMapId.get());
}

void switchToMapFromMenu(std::int64_t mapId) { MapMenuState::shared().switchToMap(mapId); }

std::vector<sigc::connection> observeMapMenu(std::function<void()> changed) {
    auto& state = MapMenuState::shared();
    // Both slots hold their own copy of `changed`, so a step that sets the list and the current
    // map can call it twice. A sigc::connection does not disconnect when it is destroyed: the
    // caller has to keep both and disconnect them before anything `changed` refers to goes away.
    return {state.maps.changed().connect([changed](const auto&) { changed(); }),
            state.currentMapId.changed().connect([changed](const auto&) { changed(); })};
}

void postMenuNotification(const std::string& name) { platform::NotificationCenter::defaultCenter().post(name); }

void performMenuCommand(const MenuCommand& command) {
    // The rows of the other kinds carry an empty notification name, so this return also keeps an
    // empty name from being posted.
    if (command.kind != MenuCommandKind::post) return;
    // The std::any holds a std::string, so an observer has to cast it to exactly that type. For
    // "connect-agent" it holds "agents".
    if (command.object)
        platform::NotificationCenter::defaultCenter().post(command.notification, nlohmann::json::object(),
                                                           std::any(*command.object));
    else
        postMenuNotification(command.notification);
}

}  // namespace ombrel::app
