/*
 * Checks the table of remembered permissions by clicking its menus with the real pointer and
 * comparing the table with the store behind it. The fixture's store and the table's model work on
 * the same defaults, so a choice in a menu can be verified in the store, and a grant written to
 * the store reaches the table once it is refreshed. Rows are rebuilt after a change, so the test
 * waits for a row's menu to have a size before it clicks there.
 */
#include "Views/MCP/MCPPermissionsTableView.h"

#include "MCP/Permission/MCPPermissionStore.h"
#include "Models/SettingsManager.h"
#include "Platform/DefaultsStore.h"
#include "PlatformGtk/GtkDisplayTest.h"
#include "Support/TempDir.h"

#include <gtk/gtk.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/window.h>
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

using namespace ombrel;
using Decision = MCPPermissionDecision;
using Row = app::AgentsPaneModel::Grant;
using Answer = app::AgentsPaneModel::GrantAnswer;

// Declared by hand, with the X window id as a plain unsigned long, so no X11 header is needed. It
// applies only to surfaces of GDK's X11 backend.
extern "C" unsigned long gdk_x11_surface_get_xid(GdkSurface* surface);

namespace {

class MCPPermissionsTableTest : public test::GtkDisplayTest {
protected:
    void SetUp() override {
        platform::DefaultsStore::setStandardForTesting(&defaults);
        // Recorded out of order on purpose of the listing check, which expects claude-desktop
        // first. The table member was built before these grants existed, so SetUp also waits for
        // its first row.
        store.record("cursor", "rename_topic", Decision::alwaysAllow);
        store.record("claude-desktop", "merge_topics", Decision::alwaysDeny);
        store.record("claude-desktop", "delete_topic", Decision::alwaysAllow);
        window.set_default_size(480, 300);
        window.set_child(table);
        window.present();
        ASSERT_TRUE(runUntil([&] { return table.get_mapped() && table.get_width() > 0; }));
        ASSERT_TRUE(runUntil([&] { return table.menuOfRow(0) && table.menuOfRow(0)->get_width() > 0; }));
    }
    void TearDown() override {
        // The shared settings made over these defaults go with them.
        SettingsManager::resetSharedForTesting();
        platform::DefaultsStore::setStandardForTesting(nullptr);
    }

    static std::string xidOf(Gtk::Widget& widget) {
        return std::to_string(gdk_x11_surface_get_xid(widget.get_native()->get_surface()->gobj()));
    }
    /// Clicks with the real pointer in the middle of `widget`, in the surface it is drawn on.
    void click(Gtk::Widget& widget) {
        // An open menu is a popover with a surface of its own. Its items must be clicked relative
        // to that surface and not to the main window, so the nearest native widget is used.
        auto& native = dynamic_cast<Gtk::Widget&>(*widget.get_native());
        double x = 0, y = 0;
        ASSERT_TRUE(widget.translate_coordinates(native, widget.get_width() / 2.0, widget.get_height() / 2.0, x, y));
        xdotool("mousemove --window " + xidOf(native) + " " + std::to_string(std::lround(x)) + " " +
                std::to_string(std::lround(y)) + " click 1");
        ASSERT_TRUE(test::waitForFrames());
    }
    // Looks only at the direct children of the popover's box and returns null when no button has
    // exactly this label.
    static Gtk::Button* item(Gtk::MenuButton& menu, const std::string& text) {
        auto* box = menu.get_popover()->get_child();
        for (auto* child = box->get_first_child(); child; child = child->get_next_sibling())
            if (auto* button = dynamic_cast<Gtk::Button*>(child); button && button->get_label().raw() == text)
                return button;
        return nullptr;
    }
    /// Opens row `index`'s menu and clicks `text` in it.
    void choose(std::size_t index, const std::string& text) {
        auto* menu = table.menuOfRow(index);
        ASSERT_NE(menu, nullptr);
        click(*menu);
        Gtk::Button* button = item(*menu, text);
        ASSERT_NE(button, nullptr);
        // The items exist before the popover is open, but have no place on screen until it is
        // mapped.
        ASSERT_TRUE(runUntil([&] { return button->get_mapped() && button->get_width() > 0; }));
        ASSERT_TRUE(test::waitForFrames());
        click(*button);
    }

    test::TempDir dir;
    platform::DefaultsStore defaults{dir / "defaults.json"};
    MCPPermissionStore store{defaults};
    app::AgentsPaneModel grants{{}};
    Gtk::Window window;
    // Built from grants, so it has to be declared after it.
    views::MCPPermissionsTableView table{grants};
};

}  // namespace

// The grants are listed by client, then tool; forgetting a client's only grant takes
// its row and its entry in the store; "Always deny" on an allowed row relabels it.
TEST_F(MCPPermissionsTableTest, ListsGrantsAndChangesOrForgetsThemFromTheMenu) {
    EXPECT_EQ(table.grants(), (std::vector<Row>{{"claude-desktop", "delete_topic", Answer::alwaysAllow},
                                                {"claude-desktop", "merge_topics", Answer::alwaysDeny},
                                                {"cursor", "rename_topic", Answer::alwaysAllow}}));
    EXPECT_EQ(table.menuOfRow(2)->get_label(), "Always allow");

    // An ASSERT that fails inside choose leaves only that helper; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(choose(2, views::MCPPermissionsTableView::kForgetItem));
    ASSERT_TRUE(runUntil([&] { return table.grants().size() == 2; }));
    EXPECT_EQ(store.storedDecision("cursor", "rename_topic"), std::nullopt);
    // The client's whole entry must go, not just the tool inside it, or an empty object would stay
    // behind in the defaults.
    EXPECT_FALSE(defaults.value(MCPPermissionStore::kDefaultsKey)->contains("cursor"));

    // Forgetting a grant changes the rows, so the first menu must be laid out again before it is
    // clicked.
    ASSERT_TRUE(runUntil([&] { return table.menuOfRow(0) && table.menuOfRow(0)->get_width() > 0; }));
    ASSERT_NO_FATAL_FAILURE(choose(0, "Always deny"));
    ASSERT_TRUE(runUntil([&] { return store.storedDecision("claude-desktop", "delete_topic") == Decision::alwaysDeny; }));
    // The store is checked first and the label after it, since the row is relabelled on a later
    // turn.
    ASSERT_TRUE(runUntil([&] { return table.menuOfRow(0) && table.menuOfRow(0)->get_label() == "Always deny"; }));

    // What a prompt remembers meanwhile shows on "Refresh".
    store.record("zed", "create_topic", Decision::alwaysAllow);
    // Writing to the store alone leaves the table at two rows; the third appears after the click
    // on refresh.
    EXPECT_EQ(table.grants().size(), 2u);
    ASSERT_NO_FATAL_FAILURE(click(table.refreshButton()));
    EXPECT_TRUE(runUntil([&] { return table.grants().size() == 3u; }));
}
