#include "Views/App/RootViewGuiFixture.h"

#include "Views/App/MenuAccelerators.h"

#include "App/MenuCommands.h"
#include "Support/LogCapture.h"
#include "Views/App/MenuBar.h"
#include "Views/Chrome/BrowserControlBar.h"
#include "Views/Settings/APIKeyRow.h"
#include "Views/MindmapCanvas.h"
#include "Views/Settings/SettingsPane.h"

#include <giomm/simpleactiongroup.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/shortcut.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/shortcuttrigger.h>
#include <gtkmm/switch.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace ombrel;

namespace {

class SettingsPaneWindowTest : public test::RootViewGuiTest {
protected:
    void installMenuAccelerators() { menu.install(*window); }
    test::MenuAccelerators menu;

    /// The defaults file as it is on disk once every change made so far is written.
    nlohmann::json defaultsOnDisk() {
        defaults.flush();
        std::ifstream in(defaults.file());
        std::stringstream text;
        text << in.rdbuf();
        return nlohmann::json::parse(text.str(), nullptr, false);
    }
    /// Whether `widget` lies wholly inside the pane's scrolled view.
    bool inView(Gtk::Widget& widget) {
        auto& scroller = window->pageColumn().settingsPane()->scroller();
        double x = 0, y = 0;
        if (!widget.get_mapped() || !widget.translate_coordinates(scroller, 0, 0, x, y)) return false;
        return y >= 0 && y + widget.get_height() <= scroller.get_height() && widget.get_height() > 0;
    }
};

}  // namespace

// Ctrl+, opens the settings beside the map, in the place of the page, and closes the
// chat panel meanwhile; every card's title and first row come on screen as the user
// scrolls; a switch clicked is written to defaults.json; the backend picker switches
// the backend; Escape closes the settings and the chat comes back; the control bar's
// settings button opens and closes them too.
TEST_F(SettingsPaneWindowTest, CtrlCommaOpensThePaneBesideTheMapAndEscapeBringsTheChatBack) {
    SettingsManager::resetSharedForTesting();
    ASSERT_NO_FATAL_FAILURE(openWindow());
    installMenuAccelerators();
    skipPinHints();
    auto& content = window->model();
    content.setChatPanelVisible(true);
    ASSERT_TRUE(content.state().isChatPanelVisible);

    xdotool("key --clearmodifiers ctrl+comma");
    ASSERT_TRUE(runUntil([&] { return window->pageColumn().settingsPane() && window->pageColumn().settingsPane()->get_mapped(); }));
    auto* pane = window->pageColumn().settingsPane();
    EXPECT_FALSE(content.state().isChatPanelVisible) << "the chat makes way";
    ASSERT_NE(window->canvas(), nullptr);
    EXPECT_TRUE(window->canvas()->get_mapped()) << "the map stays beside the settings";
    EXPECT_FALSE(window->pageViewer().get_mapped()) << "the settings take the page's place";
    ASSERT_TRUE(waitForFrames());
    screenshot("settings-pane-open");

    // Scrolling down the cards, each one's title and first row come into view.
    for (std::size_t i = 0; i < pane->cards().size(); ++i) {
        SCOPED_TRACE(pane->cardTitles()[i]->get_text());
        pane->scrollToCard(i);
        ASSERT_TRUE(runUntil([&] { return inView(*pane->cardTitles()[i]) && inView(*pane->cardFirstRows()[i]); }));
        ASSERT_TRUE(waitForFrames());
        screenshot("settings-card-" + std::to_string(i));
    }

    // A switch clicked with the pointer is written to defaults.json.
    pane->scrollToCard(0);
    auto* closedPages = pane->controlOf("Search Closed Pages");
    ASSERT_NE(closedPages, nullptr);
    ASSERT_TRUE(runUntil([&] { return inView(*closedPages); }));
    EXPECT_FALSE(defaultsOnDisk().value("settings.search.searchDeletedPages", false));
    ASSERT_NO_FATAL_FAILURE(clickOn(*closedPages));
    ASSERT_TRUE(runUntil([&] { return SettingsManager::shared().searchDeletedPages.get(); }));
    EXPECT_TRUE(runUntil([&] { return defaultsOnDisk().value("settings.search.searchDeletedPages", false); }));

    // The backend picker switches the backend the view model uses.
    {
        SettingsManager::shared().anthropicAPIKeyOverride = "sk-ant-window-test-key-0000";
        test::LogCapture log;
        auto& backend = pane->backendChooser();
        backend.set_selected(2);
        EXPECT_EQ(SettingsManager::shared().aiBackend.get(), AIBackendChoice::claude);
        ASSERT_TRUE(runUntil([&] {
            const auto& current = viewModel->aiBackendSelector().current();
            return current && current->choice() == AIBackendChoice::claude;
        }));
        EXPECT_EQ(defaultsOnDisk().value("settings.ai.backend", ""), "claude");
        ASSERT_NE(pane->apiKeyRow(), nullptr);
        EXPECT_EQ(pane->apiKeyRow()->statusText(), "sk-ant-...0000");
        SettingsManager::shared().anthropicAPIKeyOverride = "";  // the keyring outlives the test
    }

    // Escape closes the settings; the chat comes back.
    xdotool("key Escape");
    ASSERT_TRUE(runUntil([&] { return window->pageColumn().settingsPane() == nullptr; }));
    EXPECT_TRUE(content.state().isChatPanelVisible);
    EXPECT_TRUE(runUntil([&] { return window->pageViewer().get_mapped(); }));

    // The control bar's settings button opens them and closes them again.
    auto* gear = window->controlBar().button(chrome::ControlId::settings);
    ASSERT_NE(gear, nullptr);
    ASSERT_NO_FATAL_FAILURE(clickOn(*gear));
    ASSERT_TRUE(runUntil([&] { return window->pageColumn().settingsPane() != nullptr; }));
    EXPECT_FALSE(content.state().isChatPanelVisible);
    ASSERT_TRUE(runUntil([&] { return gear->get_mapped(); }));
    ASSERT_NO_FATAL_FAILURE(clickOn(*gear));
    ASSERT_TRUE(runUntil([&] { return window->pageColumn().settingsPane() == nullptr; }));
    EXPECT_TRUE(content.state().isChatPanelVisible);
    SettingsManager::resetSharedForTesting();
}

// On the empty map of a first start the search window is up; Ctrl+, brings the
// settings to the front: nothing lies over them, and a switch clicked with the pointer
// changes.
TEST_F(SettingsPaneWindowTest, CtrlCommaOverTheFirstSearchWindowBringsTheSettingsToTheFront) {
    SettingsManager::resetSharedForTesting();
    launch();
    presentWindow();
    ASSERT_TRUE(runUntil([&] { return window->searchOverlay().searchModal() != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(focusWindow());
    installMenuAccelerators();
    skipPinHints();

    xdotool("key --clearmodifiers ctrl+comma");
    ASSERT_TRUE(runUntil([&] {
        return window->pageColumn().settingsPane() && window->pageColumn().settingsPane()->get_mapped();
    }));
    EXPECT_TRUE(runUntil([&] { return window->searchOverlay().searchModal() == nullptr; }))
        << "the search window does not stay over the settings";
    auto* pane = window->pageColumn().settingsPane();
    auto* closedPages = pane->controlOf("Search Closed Pages");
    ASSERT_NE(closedPages, nullptr);
    ASSERT_TRUE(runUntil([&] { return inView(*closedPages); }));
    const bool before = SettingsManager::shared().searchDeletedPages.get();
    ASSERT_NO_FATAL_FAILURE(clickOn(*closedPages));
    EXPECT_TRUE(runUntil([&] { return SettingsManager::shared().searchDeletedPages.get() != before; }))
        << "the click reached the settings";
    screenshot("settings-over-first-search");
    SettingsManager::resetSharedForTesting();
}
