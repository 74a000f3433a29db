// The display tests' waits: one that runs out leaves what the test saw.

#include "PlatformGtk/GtkDisplayTest.h"
#include "Support/DisplayWait.h"
#include "Support/TempDir.h"

#include <gdk/gdk.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using namespace ombrel;

namespace {

// Shows one small window with a label that can be seen and a button that cannot, and sends failure
// reports to a folder of the test's own. A report then has known content: one window, one title,
// one visible and one hidden widget.
class DisplayWaitReport : public test::GtkDisplayTest {
protected:
    void SetUp() override {
        // The old value is copied before the variable is set, because the pointer from `g_getenv`
        // may not outlast a change to the environment. An unset variable leaves `folderBefore`
        // empty, which tells `TearDown` to unset it again instead of setting it to an empty
        // string.
        if (const char* before = g_getenv("OMBREL_TEST_FAILURE_DIR")) folderBefore = before;
        g_setenv("OMBREL_TEST_FAILURE_DIR", (dir / "failures").c_str(), true);
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_title(window, "Waiting room");
        gtk_window_set_default_size(window, 320, 200);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_append(GTK_BOX(box), gtk_label_new("Nothing here yet"));
        GtkWidget* hidden = gtk_button_new_with_label("Not shown");
        gtk_widget_set_visible(hidden, false);
        gtk_box_append(GTK_BOX(box), hidden);
        gtk_window_set_child(window, box);
        gtk_window_present(window);
        // The test compares the picture's size with the window's, so the window must be mapped and
        // drawn before the test body starts.
        ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
        ASSERT_TRUE(waitForFrames());
    }

    void TearDown() override {
        gtk_window_destroy(window);
        // Work still queued for the destroyed window runs here, while `dir` and the other members
        // exist.
        drainMainLoop();
        if (folderBefore) g_setenv("OMBREL_TEST_FAILURE_DIR", folderBefore->c_str(), true);
        else g_unsetenv("OMBREL_TEST_FAILURE_DIR");
    }

    // The folder may not be there when nothing was reported, and iterating a missing folder would
    // throw, so that case gives an empty list. The order of the files is unspecified, which is why
    // callers check the count before using `front()`.
    std::vector<std::filesystem::path> saved(const std::string& extension) const {
        std::vector<std::filesystem::path> files;
        if (!std::filesystem::exists(dir / "failures")) return files;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "failures"))
            if (entry.path().extension() == extension) files.push_back(entry.path());
        return files;
    }

    test::TempDir dir;
    std::optional<std::string> folderBefore;
    GtkWindow* window = nullptr;
};

}  // namespace

TEST_F(DisplayWaitReport, AWaitThatRunsOutSavesEachWindowAndItsWidgetsAndSaysWhere) {
    struct Case {
        const char* name;
        std::function<bool()> wait;  // a wait for what never comes
        bool reports;
    };
    // The first wait gives its limit to `test::waitUntil` and is expected to report. The second
    // gives `seconds` to the fixture's `runUntil`, which then skips `reportFailedWait` and just
    // returns false.
    const Case cases[] = {
        {"a wait for a state", [] { return test::waitUntil([] { return false; }, 0.2); }, true},
        {"a pause that may end unmet", [this] { return runUntil([] { return false; }, 0.2); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A picture left by the reporting case would make the silent case find one `.png` and
        // fail, so both start without the folder.
        std::filesystem::remove_all(dir / "failures");
        ::testing::internal::CaptureStderr();
        const bool held = c.wait();
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(held);
        if (!c.reports) {
            EXPECT_EQ(printed, "");
            EXPECT_TRUE(saved(".png").empty());
            continue;
        }
        // Where it waited, and on what: this file, the line of the lambda above.
        EXPECT_NE(printed.find("DisplayWaitTests.cpp:"), std::string::npos) << printed;
        // The text is the wait as written in the case table, so a change to that lambda must be
        // made in this string too.
        EXPECT_NE(printed.find("test::waitUntil([] { return false; }, 0.2)"), std::string::npos) << printed;

        // A picture of the window as it is on screen, at its size.
        const auto pictures = saved(".png");
        ASSERT_EQ(pictures.size(), 1u) << printed;
        EXPECT_NE(printed.find(pictures.front().string()), std::string::npos) << printed;
        GError* error = nullptr;
        // Reading the file back through GDK proves that it decodes as an image, not just that it
        // exists.
        GdkTexture* texture = gdk_texture_new_from_filename(pictures.front().c_str(), &error);
        ASSERT_NE(texture, nullptr) << (error ? error->message : "");
        EXPECT_EQ(gdk_texture_get_width(texture), gtk_widget_get_width(GTK_WIDGET(window)));
        EXPECT_EQ(gdk_texture_get_height(texture), gtk_widget_get_height(GTK_WIDGET(window)));
        g_object_unref(texture);

        // The widget tree, printed and kept beside the picture: what shows and what not.
        const auto trees = saved(".txt");
        ASSERT_EQ(trees.size(), 1u);
        std::ifstream file(trees.front());
        // The extra parentheses around the first iterator keep the line from being parsed as a
        // function declaration.
        const std::string tree((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(printed.find(tree), std::string::npos);
        EXPECT_NE(tree.find("window \"Waiting room\""), std::string::npos) << tree;
        // The label must have a real size: `96x17` matches, `0x0` does not.
        EXPECT_TRUE(std::regex_search(tree, std::regex("GtkLabel[^ ]* \"Nothing here yet\" [1-9][0-9]*x[1-9]"))) << tree;
        EXPECT_TRUE(std::regex_search(tree, std::regex("GtkButton[^ ]* \"Not shown\" hidden unmapped"))) << tree;
    }
}
