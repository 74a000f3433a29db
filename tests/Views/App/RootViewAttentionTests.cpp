// The one-time hints and attention effects in the application's window under Xvfb,
// with the real WebKitGTK page viewer and a local test site: the pin hint on the
// control bar's pin button, the trough hint that the first pin brings, and the
// ripples and halo over the chat button.

#include "Views/App/RootView.h"

#include "App/AppNotifications.h"
#include "Views/App/MenuBar.h"
#include "Views/App/RootViewGuiFixture.h"
#include "Models/SettingsManager.h"
#include "Platform/NotificationCenter.h"
#include "Support/LocalHttpServer.h"

#include <giomm/simpleactiongroup.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace ombrel;
using ombrel::chrome::ControlId;

namespace {

class RootViewAttentionTest : public test::RootViewGuiTest {
protected:
    /// Where the bubble's pointer tip is, in the window.
    std::pair<double, double> pointerTip(TutorialCallout& callout) {
        const auto layout = callout.layout();
        const auto box = boundsInWindow(callout);
        return {box.get_x() + layout.pointerFrame.midX(), box.get_y() + layout.pointerFrame.minY()};
    }
    /// The controls a hint bubble must leave uncovered, by name.
    std::vector<std::pair<std::string, Gtk::Widget*>> controls() {
        return {{"the map's toolbar", &window->mapPane()->toolbar()},
                {"the map's controls", &window->mapPane()->mapControls()},
                {"the viewer's close button", &window->pageColumn().closeButton()},
                {"the trough's header", &window->pageColumn().trough().headerArea()}};
    }
    static bool overlaps(const Gdk::Rectangle& a, const Gdk::Rectangle& b) {
        return a.get_x() < b.get_x() + b.get_width() && b.get_x() < a.get_x() + a.get_width() &&
               a.get_y() < b.get_y() + b.get_height() && b.get_y() < a.get_y() + a.get_height();
    }
    /// The control the bubble lies over, if any.
    std::string coveredControl(Gtk::Widget& bubble) {
        const auto box = boundsInWindow(bubble);
        for (const auto& [name, control] : controls())
            if (control && control->get_mapped() && control->get_width() > 0 && overlaps(box, boundsInWindow(*control)))
                return name;
        return "";
    }
    /// The lowest bottom edge of the controls in the bubble's column (0 without one).
    double lowestControlUnder(Gtk::Widget& bubble) {
        const auto box = boundsInWindow(bubble);
        double lowest = 0;
        for (const auto& [name, control] : controls()) {
            if (!control || !control->get_mapped() || control->get_width() <= 0) continue;
            const auto r = boundsInWindow(*control);
            if (r.get_x() < box.get_x() + box.get_width() && box.get_x() < r.get_x() + r.get_width())
                lowest = std::max<double>(lowest, r.get_y() + r.get_height());
        }
        return lowest;
    }
    /// The widget under a window point, as a click there would find it.
    Gtk::Widget* picked(double x, double y) { return window->pick(x, y, Gtk::PickFlags::DEFAULT); }

    /// As `openWindow`, with the program's menus in the window's top row (they move the
    /// control bar's first buttons right, nearer the trough).
    void openWindowWithMenus() {
        launch();
        menuActions = Gio::SimpleActionGroup::create();
        menuBar.emplace(*menuActions, app::gtk::MenuHandlers{});
        window.emplace(freshWindowModel(window), "", menuBar->model());
        window->insert_action_group("app", menuActions);
        window->present();
        viewModel->showSearchModal = false;
        ASSERT_TRUE(runUntil([&] { return window->webView().title() == "Ombrel"; }));
        ASSERT_NO_FATAL_FAILURE(focusWindow());
    }
    Glib::RefPtr<Gio::SimpleActionGroup> menuActions;
    std::optional<app::gtk::MenuBar> menuBar;
};

}  // namespace

TEST_F(RootViewAttentionTest, PinHintThenTroughHintPointAtTheirButtonsAndStayDismissed) {
    test::LocalHttpServer server(pageNamedByPath);
    ASSERT_NO_FATAL_FAILURE(openWindowWithMenus());
    auto& settings = SettingsManager::shared();
    ASSERT_FALSE(settings.hasSeenPinTutorial.get());
    open(server, "/kites");
    auto& bar = window->controlBar();
    auto* pin = bar.button(ControlId::pin);
    ASSERT_TRUE(runUntil([&] { return pin->get_visible() && pin->get_mapped(); })) << "a page on show can be pinned";

    // The pin button came on screen: the circle at once, the bubble a moment later.
    ASSERT_TRUE(runUntil([&] { return window->pinCircle() != nullptr; }));
    EXPECT_TRUE(settings.hasSeenPinTutorial.get()) << "seen from the moment it starts";
    ASSERT_TRUE(runUntil([&] { return window->pinCallout() && window->pinCallout()->get_mapped(); }));
    auto* callout = window->pinCallout();
    EXPECT_EQ(callout->text(), "Pin to save page for later");
    ASSERT_TRUE(runUntil([&] { return window->pinCircle()->drawProgress() >= 1.0; })) << "the circle draws itself";
    EXPECT_FALSE(window->pinCircle()->isDrawing()) << "a drawn circle asks for no more frames";
    // The circle is centred on the button and lets its clicks through; the bubble hangs
    // below the button with its pointer under the button's middle.
    const auto button = boundsInWindow(*pin);
    const auto circle = boundsInWindow(*window->pinCircle());
    EXPECT_NEAR(circle.get_x() + circle.get_width() / 2.0, button.get_x() + button.get_width() / 2.0, 1.0);
    EXPECT_NEAR(circle.get_y() + circle.get_height() / 2.0, button.get_y() + button.get_height() / 2.0, 1.0);
    auto* underCircle = picked(button.get_x() + 3, button.get_y() + button.get_height() / 2.0);
    EXPECT_TRUE(underCircle == pin || (underCircle && underCircle->is_ancestor(*pin)));
    const double buttonMidX = button.get_x() + button.get_width() / 2.0;
    EXPECT_TRUE(runUntil([&] { return std::abs(pointerTip(*callout).first - buttonMidX) <= 1.0; }))
        << pointerTip(*callout).first << " vs " << buttonMidX;
    const double tipY = pointerTip(*callout).second;
    EXPECT_GE(tipY, button.get_y() + button.get_height());
    // Just below the circle, or just below the controls the bubble keeps clear of.
    EXPECT_LE(tipY, std::max<double>(circle.get_y() + circle.get_height(), lowestControlUnder(*callout)) + 6);
    EXPECT_EQ(coveredControl(*callout), "");
    screenshot("pin-hint");

    // "Got it" takes the circle and the bubble away for good.
    callout->gotItButton().activate();
    ASSERT_TRUE(runUntil([&] { return !window->pinCallout() && !window->pinCircle(); }));

    // The first pin (clicked with the pointer) opens the trough and points at its toggle,
    // beside the trough's header rather than over it.
    ASSERT_FALSE(settings.hasSeenTroughTutorial.get());
    ASSERT_FALSE(window->model().state().isPageTroughVisible);
    ASSERT_NO_FATAL_FAILURE(focusWindow());
    ASSERT_NO_FATAL_FAILURE(clickOn(*pin));
    ASSERT_TRUE(runUntil([&] { return window->troughCircle() != nullptr; })) << "the first pin teaches the trough";
    EXPECT_TRUE(window->model().state().isPageTroughVisible);
    EXPECT_TRUE(viewModel->currentSiteNode.get()->lastViewedPage()->isPinned());
    auto* toggle = bar.button(ControlId::troughToggle);
    ASSERT_TRUE(runUntil([&] { return window->troughCallout() && window->troughCallout()->get_mapped(); }));
    EXPECT_EQ(window->troughCallout()->text(), "Show/hide website pinned pages");
    const auto toggleBox = boundsInWindow(*toggle);
    const double toggleMidX = toggleBox.get_x() + toggleBox.get_width() / 2.0;
    EXPECT_TRUE(runUntil([&] { return std::abs(pointerTip(*window->troughCallout()).first - toggleMidX) <= 1.0; }))
        << "the pointer stays under the toggle";
    EXPECT_TRUE(runUntil([&] { return coveredControl(*window->troughCallout()).empty(); }))
        << coveredControl(*window->troughCallout());
    EXPECT_EQ(pin->get_tooltip_text(), "Unpin page");
    screenshot("trough-hint");

    // A click on the toggle while the hint shows ends the hint and closes the trough.
    toggle->activate();
    ASSERT_TRUE(runUntil([&] { return !window->troughCallout() && !window->troughCircle(); }));
    EXPECT_FALSE(window->model().state().isPageTroughVisible);
    EXPECT_TRUE(settings.hasSeenTroughTutorial.get());
    // Unpinning and pinning again teaches nothing more.
    pin->activate();
    ASSERT_TRUE(runUntil([&] { return !viewModel->currentSiteNode.get()->lastViewedPage()->isPinned(); }));
    pin->activate();
    ASSERT_TRUE(runUntil([&] { return viewModel->currentSiteNode.get()->lastViewedPage()->isPinned(); }));
    ASSERT_TRUE(waitForFrames(30));  // long enough for a circle to have come
    EXPECT_FALSE(window->troughCircle() || window->troughCallout() || window->pinCircle());
}

TEST_F(RootViewAttentionTest, PinningWhileThePinHintShowsEndsItAndBringsTheTroughHint) {
    test::LocalHttpServer server(pageNamedByPath);
    openWindow();
    open(server, "/kites");
    auto* pin = window->controlBar().button(ControlId::pin);
    ASSERT_TRUE(runUntil([&] { return window->pinCallout() && window->pinCallout()->get_mapped(); }));

    // The user does what the bubble says instead of answering it.
    pin->activate();
    ASSERT_TRUE(runUntil([&] { return viewModel->currentSiteNode.get()->lastViewedPage()->isPinned(); }));
    ASSERT_TRUE(runUntil([&] { return !window->pinCallout() && !window->pinCircle(); })) << "the pin hint has done its work";
    ASSERT_TRUE(runUntil([&] { return window->troughCallout() && window->troughCallout()->get_mapped(); }))
        << "the trough hint the first pin brings no longer waits behind it";
    EXPECT_TRUE(SettingsManager::shared().hasSeenPinTutorial.get());
}

TEST_F(RootViewAttentionTest, ChatEffectsGoOverTheChatButton) {
    openWindow();
    // The chat button is on the bar (the chat panel is the window's): the halo and the
    // ripple are drawn where it is.
    auto* button = window->controlBar().button(chrome::ControlId::chat);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(runUntil([&] { return button->get_visible() && button->get_mapped(); }));
    window->model().fireChatHalo();
    window->model().fireChatRipple();
    ASSERT_TRUE(waitForFrames());
    EXPECT_TRUE(window->model().state().showChatHalo);
    const auto frame = window->model().state().chatButtonFrame;
    EXPECT_EQ(frame.width, button->get_width());
    EXPECT_EQ(frame.height, button->get_height());
    EXPECT_FALSE(window->buttonRipples().shownEffects().empty());
}
