// A site's permission banner: each press reports its answer once the click is over,
// also while something animates on a display too slow to keep up.

#include "Views/App/SitePermissionPromptView.h"

#include "PlatformGtk/GtkDisplayTest.h"
#include "Support/DisplayWait.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ombrel::views {
namespace {

// Presses the banner's three buttons in turn and collects what its callback receives: granted,
// denied, or no value for the close button. A flag is raised only while the click signal is being
// emitted, so an answer given from inside a press can be told from one given later by the main
// loop.
class SitePermissionPromptViewTest : public test::GtkToolkitTest {};

TEST_F(SitePermissionPromptViewTest, EachPressReportsItsAnswerAfterTheClickWhileAFrameIsAlwaysDue) {
    std::vector<std::optional<app::SitePermissionAnswer>> answers;
    bool inClick = false;
    bool answeredInClick = false;
    SitePermissionPromptView banner("example.com", "camera", [&](std::optional<app::SitePermissionAnswer> d) {
        // Once set, the flag stays set, so the single check at the end covers all three presses.
        answeredInClick = answeredInClick || inClick;
        answers.push_back(d);
    });
    test::FrameAlwaysDue frames;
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
    EXPECT_EQ(answers[0], std::optional(app::SitePermissionAnswer::granted));
    EXPECT_EQ(answers[1], std::optional(app::SitePermissionAnswer::denied));
    EXPECT_EQ(answers[2], std::nullopt);
}

}  // namespace
}  // namespace ombrel::views
