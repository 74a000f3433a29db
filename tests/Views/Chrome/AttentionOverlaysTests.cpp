// The attention effects drawn over a real window under Xvfb: the chat halo and the
// button ripples over a button, the tutorial bubble at its natural size and the
// crayon circle. They never take a click, and stop asking for frames once still.

#include "PlatformGtk/GtkDisplayTest.h"
#include "Views/Chrome/ButtonRippleOverlays.h"
#include "Views/Chrome/TutorialCallout.h"

#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <gtk/gtk.h>
#include <gtest/gtest.h>

using namespace ombrel;
using Kind = ButtonRippleOverlays::EffectKind;

namespace {

class AttentionOverlaysTest : public test::GtkDisplayTest {
protected:
    void SetUp() override {
        platform::Scheduler::setMain(&scheduler);
        window.set_default_size(420, 260);
        button.set_halign(Gtk::Align::START);
        button.set_valign(Gtk::Align::START);
        button.set_margin_start(200);
        button.set_margin_top(110);
        button.set_size_request(38, 38);
        button.set_icon_name("mail-send-symbolic");
        button.signal_clicked().connect([this] { ++clicks; });
        overlay.set_child(button);
        overlay.add_overlay(ripples);
        window.set_child(overlay);
        window.present();
        ASSERT_TRUE(runUntil([&] { return button.get_mapped() && button.get_width() > 0; }));
    }
    void TearDown() override {
        window.unset_child();
        window.destroy();
        drainMainLoop();
        platform::Scheduler::setMain(nullptr);
    }
    chrome::ChromeRect buttonFrame() {
        double x = 0, y = 0;
        EXPECT_TRUE(button.translate_coordinates(ripples, 0, 0, x, y));
        return {x, y, static_cast<double>(button.get_width()), static_cast<double>(button.get_height())};
    }
    /// With OMBREL_SNAPSHOT_DIR set, saves the screen to <dir>/<name>.png (to look at).
    void screenshot(const std::string& name) {
        const char* dir = g_getenv("OMBREL_SNAPSHOT_DIR");
        if (!dir) return;
        const auto command = "import -window root " + std::string(dir) + "/" + name + ".png";
        g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
    std::vector<Kind> kinds() {
        std::vector<Kind> out;
        for (const auto& effect : ripples.shownEffects()) out.push_back(effect.kind);
        return out;
    }

    Gtk::Window window;
    Gtk::Overlay overlay;
    Gtk::Button button;
    ButtonRippleOverlays ripples;
    int clicks = 0;
};

}  // namespace

TEST_F(AttentionOverlaysTest, HaloShowsRoundTheButtonLetsClicksThroughAndFadesAway) {
    ButtonRippleInputs in;
    in.showChatHalo = true;
    in.chatHaloTick = 1;
    // Not measured yet: nothing to draw round.
    ripples.update(in);
    EXPECT_TRUE(kinds().empty());
    EXPECT_FALSE(ripples.isAnimating());

    in.chatButtonFrame = buttonFrame();
    ripples.update(in);
    EXPECT_EQ(kinds(), std::vector<Kind>{Kind::halo});
    EXPECT_TRUE(ripples.isAnimating());
    ASSERT_TRUE(waitForFrames(30));  // faded in and turning
    screenshot("chat-halo");

    // A click on the button under the halo reaches the button.
    const auto frame = buttonFrame();
    double wx = 0, wy = 0;
    ASSERT_TRUE(ripples.translate_coordinates(window, frame.midX(), frame.midY(), wx, wy));
    auto* picked = window.pick(wx, wy, Gtk::PickFlags::DEFAULT);
    EXPECT_TRUE(picked == &button || (picked && picked->is_ancestor(button)));

    // A new identity restarts it as a fresh halo; the ripple is separate.
    in.chatHaloTick = 2;
    in.showChatRipple = true;
    in.chatAnimTick = 1;
    ripples.update(in);
    EXPECT_EQ(ripples.shownEffects().size(), 3u);
    EXPECT_EQ(ripples.shownEffects().back().identity, 2);
    ASSERT_TRUE(waitForFrames(15));
    screenshot("chat-halo-and-ripple");

    // Taken away, the halo fades out and then nothing asks for frames any more.
    in.showChatHalo = false;
    in.showChatRipple = false;
    ripples.update(in);
    EXPECT_EQ(kinds(), std::vector<Kind>{Kind::halo}) << "still fading";
    EXPECT_TRUE(runUntil([&] { return !ripples.isAnimating(); }));
    EXPECT_TRUE(kinds().empty());
}

TEST_F(AttentionOverlaysTest, DownloadSplashRunsOnceWhileTheRingsKeepGoing) {
    ButtonRippleInputs in;
    in.showDownloadRipple = true;
    in.downloadAnimTick = 1;
    in.downloadButtonFrame = buttonFrame();
    ripples.update(in);
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::rings, Kind::landingSplash}));
    ASSERT_TRUE(waitForFrames(15));
    screenshot("download-ripple");
    // The splash is one-shot; the rings turn until the owner takes them away.
    ASSERT_TRUE(runUntil([&] { return kinds() == std::vector<Kind>{Kind::rings}; }));
    EXPECT_TRUE(ripples.isAnimating());
    // A new identity brings the splash back.
    in.downloadAnimTick = 2;
    ripples.update(in);
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::rings, Kind::landingSplash}));
    in.showDownloadRipple = false;
    ripples.update(in);
    EXPECT_TRUE(kinds().empty());
    EXPECT_FALSE(ripples.isAnimating());
}

TEST_F(AttentionOverlaysTest, CalloutKeepsItsNaturalSizeAndGotItRunsEachClick) {
    int dismissed = 0;
    const std::string longText = "A hint long enough to be wider than the narrow box it is put in";
    TutorialCallout callout(longText, [&] { ++dismissed; }, chrome::CalloutEdge::top);
    Gtk::Box narrow;
    narrow.set_size_request(80, -1);
    narrow.set_halign(Gtk::Align::START);
    narrow.set_valign(Gtk::Align::START);
    narrow.append(callout);
    overlay.add_overlay(narrow);
    ASSERT_TRUE(runUntil([&] { return callout.get_mapped() && callout.get_width() > 0; }));
    const auto layout = callout.layout();
    EXPECT_GT(callout.get_width(), 200) << "one line, never wrapped to the box";
    EXPECT_EQ(callout.get_width(), static_cast<int>(std::ceil(layout.size.width)));
    ASSERT_TRUE(layout.pointer.has_value());
    EXPECT_EQ(*layout.pointer, chrome::ArrowShape::up);
    // Two clicks before the owner removes it run the action twice.
    g_signal_emit_by_name(callout.gotItButton().gobj(), "clicked");
    g_signal_emit_by_name(callout.gotItButton().gobj(), "clicked");
    EXPECT_EQ(dismissed, 2);

    // Without a pointer on the trailing side; a circle created full does not animate.
    TutorialCallout plain("Plain", [] {}, chrome::CalloutEdge::trailing);
    EXPECT_FALSE(plain.layout().pointer.has_value());
    CrayonCircleOverlay full(48, 4, 1.0);
    EXPECT_FALSE(full.isDrawing());
    EXPECT_DOUBLE_EQ(full.drawProgress(), 1.0);
    EXPECT_FALSE(full.get_can_target());
    narrow.remove(callout);
    overlay.remove_overlay(narrow);
}
