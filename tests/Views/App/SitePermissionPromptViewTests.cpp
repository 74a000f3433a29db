// A site's permission banner: each press reports its answer once the click is over,
// also while something animates on a display too slow to keep up.

#include "Views/App/SitePermissionPromptView.h"

#include "PlatformGtk/GtkDisplayTest.h"
#include "Support/DisplayWait.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ombrel::views {
namespace {

/// A frame due at every turn of the main loop, as on a slow display while anything
/// animates: a source of the drawing's priority that always has work.
struct FrameAlwaysDue {
    GSource* source = g_idle_source_new();
    FrameAlwaysDue() {
        g_source_set_priority(source, GDK_PRIORITY_REDRAW);
        g_source_set_callback(source, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
        g_source_attach(source, nullptr);
    }
    ~FrameAlwaysDue() {
        g_source_destroy(source);
        g_source_unref(source);
    }
    FrameAlwaysDue(const FrameAlwaysDue&) = delete;
    FrameAlwaysDue& operator=(const FrameAlwaysDue&) = delete;
};

class SitePermissionPromptViewTest : public test::GtkToolkitTest {};

TEST_F(SitePermissionPromptViewTest, EachPressReportsItsAnswerAfterTheClickWhileAFrameIsAlwaysDue) {
    std::vector<std::optional<app::SitePermissionDecision>> answers;
    bool inClick = false;
    bool answeredInClick = false;
    SitePermissionPromptView banner("example.com", "camera", [&](std::optional<app::SitePermissionDecision> d) {
        answeredInClick = answeredInClick || inClick;
        answers.push_back(d);
    });
    FrameAlwaysDue frames;
    const auto press = [&](Gtk::Button& button) {
        inClick = true;
        g_signal_emit_by_name(button.gobj(), "clicked");
        inClick = false;
    };

    press(banner.allowButton());
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 1; }));
    press(banner.denyButton());
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 2; }));
    press(banner.closeButton());
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 3; }));

    EXPECT_FALSE(answeredInClick);
    EXPECT_EQ(answers[0], std::optional(app::SitePermissionDecision::granted));
    EXPECT_EQ(answers[1], std::optional(app::SitePermissionDecision::denied));
    EXPECT_EQ(answers[2], std::nullopt);
}

}  // namespace
}  // namespace ombrel::views
