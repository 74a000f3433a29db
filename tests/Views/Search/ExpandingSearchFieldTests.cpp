/*
 * Types into a search field in a real window through the X server and watches its text, callbacks
 * and height. The fixture shows the field, gives its window the X input focus and then focuses the
 * field itself; keys sent before that could go elsewhere. Each key press comes from a separate
 * xdotool process, so the tests poll for its effect instead of reading the field straight away.
 */
#include "Views/Search/ExpandingSearchField.h"

#include "PlatformGtk/GtkDisplayTest.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>
#include <gtest/gtest.h>

#include <string>

using namespace ombrel;

// From GDK's X11 backend; its header pulls in Xlib, whose macros clash with the test framework.
extern "C" unsigned long gdk_x11_surface_get_xid(GdkSurface* surface);

namespace {

class ExpandingSearchFieldTest : public test::GtkToolkitTest {
protected:
    void SetUp() override {
        window.set_default_size(400, 300);
        // Aligned to the top, the box keeps its natural height instead of filling the window, so
        // the field's height can follow its text.
        box.set_valign(Gtk::Align::START);
        // The fixed width makes long text wrap; -1 leaves the height to the field.
        field.set_size_request(300, -1);
        box.append(field);
        window.set_child(box);
        window.present();
        ASSERT_TRUE(runUntil([&] { return field.get_height() > 0; }));
        auto* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
        // xdotool sends keys to the X window that has the focus, so the toolkit's own focus is not
        // enough.
        xdotool("windowfocus --sync " + std::to_string(gdk_x11_surface_get_xid(surface)));
        field.focus();
        ASSERT_TRUE(test::waitForFrames());
    }

    template <typename Pred>
    bool runUntil(Pred done, test::SourceSite where = test::SourceSite::current()) {
        return test::waitUntil(done, test::kDisplayWaitSeconds, where);
    }

    // Blocks until xdotool exits, so the keys are handled by the main loop in a later wait. A
    // failed ASSERT here leaves this helper and marks the test as failed, but does not return from
    // the test body.
    void xdotool(const std::string& arguments) {
        int status = 0;
        ASSERT_TRUE(g_spawn_command_line_sync(("xdotool " + arguments).c_str(), nullptr, nullptr, &status, nullptr));
        ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << arguments;
    }

    Gtk::Window window;
    Gtk::Box box{Gtk::Orientation::VERTICAL};
    ExpandingSearchField field;
};

}  // namespace

TEST_F(ExpandingSearchFieldTest, ReturnSubmitsWithoutALineBreakAndArrowsGoToTheOwnerOnlyWhileItTakesThem) {
    int submits = 0, ups = 0, downs = 0, changes = 0;
    field.onSubmit = [&] { ++submits; };
    field.onChanged = [&] { ++changes; };
    xdotool("type --delay 20 otters");
    ASSERT_TRUE(runUntil([&] { return field.text() == "otters"; })) << field.text();
    // One change for each of the six letters of "otters".
    EXPECT_EQ(changes, 6);
    xdotool("key Return");
    ASSERT_TRUE(runUntil([&] { return submits == 1; }));
    EXPECT_EQ(field.text(), "otters") << "Return types no line break";

    // Without an owner for the arrows they move the caret: typing lands at the start.
    xdotool("key Up");
    xdotool("type --delay 20 X");
    ASSERT_TRUE(runUntil([&] { return field.text() == "Xotters"; })) << field.text();
    field.onArrowUp = [&] { ++ups; };
    field.onArrowDown = [&] { ++downs; };
    xdotool("key Down");
    xdotool("key Up");
    ASSERT_TRUE(runUntil([&] { return ups == 1 && downs == 1; }));
    // With owners set, the arrows were passed on and left the text alone.
    EXPECT_EQ(field.text(), "Xotters");
}

TEST_F(ExpandingSearchFieldTest, GrowsWithItsTextUpToEightyPixelsAndPutsTheCaretAfterAFill) {
    // Measured while the field is empty, as the baseline for growing and for shrinking back.
    const int oneLine = field.get_height();
    EXPECT_GE(oneLine, ExpandingSearchField::kMinimumHeight);
    std::string longText;
    // Twelve times 39 characters make 468, far more than a few lines of a 300 pixel field can
    // hold.
    for (int i = 0; i < 12; ++i) longText += "a rather long query about river otters ";
    field.setText("two words");
    // The typed mark reveals the caret: at the start it would give "!two words".
    xdotool("type --delay 20 !");
    ASSERT_TRUE(runUntil([&] { return field.text() == "two words!"; })) << "a fill of an empty field puts the caret at the end";

    field.setText(longText);
    ASSERT_TRUE(runUntil([&] { return field.get_height() > oneLine; }));
    // The first growth may not be the last, so further frames pass before the limit is checked.
    ASSERT_TRUE(test::waitForFrames());
    EXPECT_LE(field.get_height(), ExpandingSearchField::kMaximumHeight) << "beyond the maximum the text scrolls inside";
    field.setText("");
    EXPECT_TRUE(runUntil([&] { return field.get_height() == oneLine; }));
}

TEST_F(ExpandingSearchFieldTest, ATypedQueryOfSeveralLinesShowsEveryLineFromTheFirst) {
    const int oneLine = field.get_height();
    // Typed key by key, as a user types, until the words wrap onto further lines; the
    // view scrolls to the caret after each key while the field grows.
    const std::string query =
        "otters of the river and of the sea in the cold north and where they sleep in winter and what they eat";
    // GLib splits the command line by shell rules; the single quotes keep the query one argument.
    xdotool("type --delay 5 '" + query + "'");
    ASSERT_TRUE(runUntil([&] { return field.text() == query; })) << field.text();
    ASSERT_TRUE(runUntil([&] { return field.get_height() > oneLine; }));
    ASSERT_LE(field.get_height(), ExpandingSearchField::kMaximumHeight) << "the query fits without scrolling";
    // Every line is on show: the view's page is the whole view and its top is the first line.
    auto adjustment = field.textView().get_vadjustment();
    // The upper bound is the height of the whole text: when it is no larger than the page, nothing
    // is left to scroll to.
    const auto shown = [&] {
        return adjustment->get_page_size() == field.textView().get_height() && adjustment->get_value() == 0.0 &&
               adjustment->get_upper() <= adjustment->get_page_size();
    };
    // Polled, because the adjustment can settle later than the field's height.
    EXPECT_TRUE(runUntil(shown)) << "field " << field.get_height() << ", view " << field.textView().get_height()
                                 << ", page " << adjustment->get_page_size() << ", text " << adjustment->get_upper()
                                 << ", scrolled by " << adjustment->get_value();
}
