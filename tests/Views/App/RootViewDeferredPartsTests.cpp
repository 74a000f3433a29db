// The window the application makes at launch builds what its first frames do not show
// (the map pane, the menus' items, the chat) once the first page has painted: used
// before then, each is built at once and works as it would have.

#include "Views/App/RootView.h"

#include "App/FirstPaintGate.h"
#include "Models/SettingsManager.h"
#include "Views/App/MenuBar.h"
#include "Views/App/RootViewGuiFixture.h"
#include "Support/CriticalMessages.h"
#include "Views/Chat/ChatPanelView.h"
#include "Views/MindmapCanvas.h"

#include <giomm/simpleactiongroup.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ombrel;

namespace {

/// Every widget under `root` (itself included) of the toolkit's type `typeName`.
void collect(GtkWidget* root, const char* typeName, std::vector<GtkWidget*>& out) {
    if (std::string(G_OBJECT_TYPE_NAME(root)) == typeName) out.push_back(root);
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child))
        collect(child, typeName, out);
}

std::vector<GtkWidget*> widgetsOfType(GtkWidget* root, const char* typeName) {
    std::vector<GtkWidget*> out;
    collect(root, typeName, out);
    return out;
}

/// The label of a menu bar's title (a `GtkPopoverMenuBarItem`).
std::string titleOf(GtkWidget* item) {
    const auto labels = widgetsOfType(item, "GtkLabel");
    return labels.empty() ? "" : gtk_label_get_text(GTK_LABEL(labels.front()));
}

class RootViewDeferredPartsTest : public test::RootViewGuiTest {
protected:
    void SetUp() override {
        RootViewGuiTest::SetUp();
        // The chat button is live once the AI is set up.
        auto& settings = SettingsManager::shared();
        settings.aiBackend.set(AIBackendChoice::claude);
        settings.anthropicAPIKeyOverride.set("sk-ant-deferred-parts");
        launch();
    }

    /// The window as the application makes it at launch, with the real menus over
    /// `actions` (the application's, here the window's "app" group), on screen with its
    /// first launch's search put away. Its gate stays shut unless the test opens it. The
    /// toolkit says nothing critical while the window is made.
    void openGatedWindow() {
        menus = std::make_unique<app::gtk::MenuBar>(*actions, app::gtk::MenuHandlers{});
        test::CriticalMessages criticals;
        window.emplace(freshWindowModel(window), "", menus->model(), app::RootView::StartPageTiming::withWindow, &gate);
        EXPECT_TRUE(criticals.messages().empty()) << criticals.messages().front();
        window->insert_action_group("app", actions);
        window->present();
        viewModel->showSearchModal = false;
        ASSERT_TRUE(runUntil([&] { return window->webView().title() == "Ombrel"; }));
        ASSERT_NO_FATAL_FAILURE(focusWindow());
    }

    /// The menu bar's title `title`.
    GtkWidget* menuTitle(const std::string& title) {
        for (GtkWidget* item : widgetsOfType(GTK_WIDGET(window->gobj()), "GtkPopoverMenuBarItem"))
            if (titleOf(item) == title) return item;
        return nullptr;
    }

    /// The item buttons shown in the open menu under `title` (none while it is closed).
    static int shownItems(GtkWidget* title) {
        int shown = 0;
        for (GtkWidget* popover : widgetsOfType(title, "GtkPopoverMenu")) {
            if (!gtk_widget_get_mapped(popover)) continue;
            for (GtkWidget* button : widgetsOfType(popover, "GtkModelButton"))
                if (gtk_widget_get_mapped(button)) ++shown;
        }
        return shown;
    }

    app::FirstPaintGate gate{scheduler, 60.0};
    Glib::RefPtr<Gio::SimpleActionGroup> actions = Gio::SimpleActionGroup::create();
    std::unique_ptr<app::gtk::MenuBar> menus;
};

// Clicked before the first page has painted, a menu's title opens the menu with its
// items: the press builds them before the menu opens.
TEST_F(RootViewDeferredPartsTest, AMenuClickedBeforeTheFirstPagePaintsOpensWithItsItems) {
    ASSERT_NO_FATAL_FAILURE(openGatedWindow());
    ASSERT_FALSE(window->hasBuiltDeferredParts());
    GtkWidget* file = menuTitle("File");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(window->mapPane(), nullptr);

    clickOn(*Glib::wrap(file));
    ASSERT_TRUE(runUntil([&] { return shownItems(file) > 0; }));
    xdotool("key Escape");
    ASSERT_TRUE(runUntil([&] { return shownItems(file) == 0; }));
}

// Before the first page has painted, the chat button opens the chat panel, built then.
TEST_F(RootViewDeferredPartsTest, TheChatButtonBeforeTheFirstPagePaintsOpensTheChat) {
    ASSERT_NO_FATAL_FAILURE(openGatedWindow());
    ASSERT_FALSE(window->hasBuiltDeferredParts());
    auto* button = window->controlBar().button(chrome::ControlId::chat);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(runUntil([&] { return button->get_sensitive(); }));

    clickOn(*button);
    // The panel comes in at the end of the row beside the map and the page.
    Gtk::Widget* row = window->splitLayout().get_parent();
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(runUntil([&] {
        auto* last = row->get_last_child();
        return last && last != &window->splitLayout() && drawn(*last);
    }));
    EXPECT_EQ(row->get_last_child(), &window->chatPanel());
    EXPECT_TRUE(window->model().state().isChatPanelVisible);
    // The map pane still waits for the gate.
    EXPECT_EQ(window->mapPane(), nullptr);
}

// Once the gate opens the map pane takes its stand-in's place and the menus and the
// chat are built, each in a job of its own.
TEST_F(RootViewDeferredPartsTest, WhatWaitedIsBuiltOnceTheGateOpens) {
    ASSERT_NO_FATAL_FAILURE(openGatedWindow());
    ASSERT_FALSE(window->hasBuiltDeferredParts());
    ASSERT_NE(window->splitLayout().get_start_child(), nullptr);

    gate.windowShowedFirstFrame(false);  // no page on its way: the gate opens
    ASSERT_TRUE(runUntil([&] { return window->hasBuiltDeferredParts(); }));
    ASSERT_NE(window->mapPane(), nullptr);
    EXPECT_EQ(window->splitLayout().get_start_child(), window->mapPane());
    ASSERT_TRUE(runUntil([&] { return window->canvas()->get_mapped(); }));
    // The chat is built and hidden, as a window made whole at once has it.
    EXPECT_FALSE(window->chatPanel().get_visible());

    GtkWidget* view = menuTitle("View");
    ASSERT_NE(view, nullptr);

    clickOn(*Glib::wrap(view));
    ASSERT_TRUE(runUntil([&] { return shownItems(view) > 0; }));
    xdotool("key Escape");
    ASSERT_TRUE(runUntil([&] { return shownItems(view) == 0; }));
}

}  // namespace
