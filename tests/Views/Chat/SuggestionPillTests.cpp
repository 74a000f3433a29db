/*
 * Drives two suggestion pills in a real window and checks what they draw, what they report when
 * clicked and how tall they are. The fixture stacks pills in one column and logs the text of each
 * activated pill in a shared list. The test adds its pills before presenting the window, then
 * follows the entrance through its stages in order, since each wait relies on the one before.
 */
#include "Views/Chat/SuggestionPill.h"

#include "PlatformGtk/GtkDisplayTest.h"

#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>

#include <memory>

using namespace ombrel;

namespace {

class SuggestionPillTest : public test::GtkDisplayTest {
protected:
    void SetUp() override {
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(360, 300);
        column.set_valign(Gtk::Align::START);
        window->set_child(column);
    }
    void TearDown() override {
        window.reset();
        drainMainLoop();
    }
    views::SuggestionPill& add(const std::string& text, bool fresh) {
        auto* pill = Gtk::make_managed<views::SuggestionPill>(text, fresh);
        // Logs the text rather than a count alone, so a test can tell which pill was activated.
        // The raw pointer is held by the pill's own signal.
        pill->activated.connect([this, pill] { clicked.push_back(pill->text()); });
        column.append(*pill);
        return *pill;
    }

    std::unique_ptr<Gtk::Window> window;
    Gtk::Box column{Gtk::Orientation::VERTICAL, 8};
    std::vector<std::string> clicked;
};

}  // namespace

// A fresh pill is hidden on its first frame, wipes in and then loses its decoration; a
// click during the entrance works like any other. A plain pill is fully shown at once,
// and the pointer over it deepens its fill.
TEST_F(SuggestionPillTest, AFreshPillEntersOnceAPlainOneShowsAtOnceAndBothTakeClicks) {
    // Long enough to need more than one line in the 360-wide window; the height comparison at the
    // end depends on it.
    auto& fresh = add("Compare the kites I've saved and pick one for a beginner on a windy beach.", true);
    auto& plain = add("Research latest advances in anti-aging.", false);
    window->present();
    // The first look is empty until a pill has drawn, so this wait guards the dereferences below.
    ASSERT_TRUE(runUntil([&] { return fresh.firstDrawnLook() && plain.firstDrawnLook(); }));
    EXPECT_DOUBLE_EQ(fresh.firstDrawnLook()->progress, 0.0) << "hidden on its first frame";
    EXPECT_DOUBLE_EQ(fresh.firstDrawnLook()->decoration, 1.0);
    EXPECT_DOUBLE_EQ(plain.firstDrawnLook()->progress, 1.25) << "fully shown on its first frame";
    EXPECT_DOUBLE_EQ(plain.firstDrawnLook()->decoration, 0.0);

    clickWidget(fresh);
    ASSERT_TRUE(runUntil([&] { return clicked.size() == 1; }));
    EXPECT_EQ(clicked.front(), fresh.text());

    // Progress runs past 1.0 to 1.25, so this catches the stage where the decoration is still
    // above zero.
    ASSERT_TRUE(runUntil([&] { return fresh.look().progress >= 1.0; }));
    EXPECT_GT(fresh.look().decoration, 0.0) << "the band and border still glow once it is shown";
    ASSERT_TRUE(runUntil([&] { return fresh.look().decoration == 0.0; }));
    EXPECT_DOUBLE_EQ(fresh.look().progress, 1.25);

    // Read before the pointer moves onto the pill, as the resting value to set against 0.09.
    EXPECT_DOUBLE_EQ(plain.fillOpacity(), 0.05);
    pointAt(plain);
    ASSERT_TRUE(runUntil([&] { return plain.isHovering(); }));
    EXPECT_DOUBLE_EQ(plain.fillOpacity(), 0.09);
    clickWidget(plain);
    ASSERT_TRUE(runUntil([&] { return clicked.size() == 2; }));
    EXPECT_EQ(clicked.back(), plain.text());
    EXPECT_GT(fresh.get_height(), plain.get_height()) << "a long request wraps at full width";
}
