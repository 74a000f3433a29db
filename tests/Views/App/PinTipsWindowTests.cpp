// The one-time pin tips in the application's window under Xvfb: the tip to switch to
// the stacked topic view by its control in the map pane, and the hint beside the pin a
// window-opening click left behind in the trough; each goes with its "Got it".

#include "Views/App/RootView.h"

#include "Views/App/RootViewGuiFixture.h"
#include "Models/SettingsManager.h"
#include "Support/LocalHttpServer.h"
#include "ViewModels/Pins/PinKeeper.h"

#include <gtkmm/infobar.h>

#include <functional>

#include <gtest/gtest.h>

#include <string>

using namespace ombrel;

namespace {

class PinTipsWindowTest : public test::RootViewGuiTest {
protected:
    // The hints are skipped before the window opens, so each test starts without them and brings
    // up the tip it is about by itself.
    void SetUp() override {
        RootViewGuiTest::SetUp();
        skipPinHints();
        openWindow();
    }
};

}  // namespace

TEST_F(PinTipsWindowTest, TheStackViewTipShowsByItsControlUntilGotIt) {
    // The map pane's toolbar, with the control, shows once a site node is on screen.
    viewModel->pins().tips().stackViewTipArmed = true;
    // The tip is already armed, so these frames give it the chance to appear too early; without
    // them the next check could pass just because nothing had been drawn yet.
    ASSERT_TRUE(waitForFrames());
    EXPECT_FALSE(window->stackViewTipCallout()) << "no tip without its control";
    test::LocalHttpServer server(pageNamedByPath);
    open(server, "/kites");
    // The callout is null while no tip is up, so it is tested before being dereferenced, on every
    // pass of the wait.
    ASSERT_TRUE(runUntil([&] { return window->stackViewTipCallout() && drawn(*window->stackViewTipCallout()); }));
    EXPECT_EQ(window->stackViewTipCallout()->text(), "Click here to switch to stacked topic view");
    auto* control = window->mapPane()->toolbar().button(app::MapPaneControl::stackView);
    ASSERT_NE(control, nullptr);
    const auto bubble = boundsInWindow(*window->stackViewTipCallout());
    const auto button = boundsInWindow(*control);
    // Only the bubble's top edge is compared, with half the button's height as slack: for a button
    // at y 40 and 30 high, the bubble must start at 55 or lower.
    EXPECT_GE(bubble.get_y(), button.get_y() + button.get_height() / 2) << "the bubble hangs below its control";
    screenshot("stack-view-tip");

    ASSERT_NO_FATAL_FAILURE(clickOn(window->stackViewTipCallout()->gotItButton()));
    // "Got it" has two effects checked here, the armed flag cleared and the setting stored; the
    // callout itself may go a little later, hence the separate wait for it.
    ASSERT_TRUE(runUntil([&] { return !viewModel->pins().tips().stackViewTipArmed.get(); }));
    EXPECT_TRUE(SettingsManager::shared().hasSeenStackViewSwitchTip.get());
    EXPECT_TRUE(runUntil([&] { return !window->stackViewTipCallout(); }));
}

// Tips come one at a time, and none lies over a message the window shows.
TEST_F(PinTipsWindowTest, TipsComeOneAtATimeAndNeverOverAMessage) {
    test::LocalHttpServer server(pageNamedByPath);
    open(server, "/kites");
    // The tutorial counts as unseen again, so that `maybeShow` has a tip to bring up.
    SettingsManager::shared().hasSeenPinTutorial = false;
    window->pinTutorial().maybeShow();
    // Armed while the pin tip is also due, so both want to show at once. It stays armed through
    // the whole test and comes up at the end.
    viewModel->pins().tips().stackViewTipArmed = true;
    ASSERT_TRUE(runUntil([&] { return window->pinCallout() && drawn(*window->pinCallout()); }));
    ASSERT_TRUE(waitForFrames(3));
    EXPECT_EQ(window->stackViewTipCallout(), nullptr) << "the stack-view tip waits for the pin tip";
    screenshot("tips-one-at-a-time");

    // A message comes under the control bar: the pin's bubble does not lie over it.
    window->showProblem("The disk is full", "Ombrel could not save your map.");
    ASSERT_TRUE(waitForFrames(3));
    screenshot("tip-and-message");
    // Depth-first search for the first visible info bar below a widget. It is a `std::function`
    // because the lambda calls itself, and it returns null when a whole branch holds none.
    std::function<Gtk::Widget*(Gtk::Widget*)> shownStrip = [&](Gtk::Widget* widget) -> Gtk::Widget* {
        for (auto* child = widget->get_first_child(); child; child = child->get_next_sibling()) {
            if (dynamic_cast<Gtk::InfoBar*>(child) && child->get_visible()) return child;
            if (auto* found = shownStrip(child)) return found;
        }
        return nullptr;
    };
    auto* strip = shownStrip(&*window);
    ASSERT_NE(strip, nullptr);
    const auto message = boundsInWindow(*strip);
    const auto windowBox = Gdk::Rectangle(0, 0, window->get_width(), window->get_height());
    // A hint counts as covering the message only if its box meets both the message and the
    // window's own area, so one moved outside the window's bounds passes even though its widget
    // still exists.
    const auto onScreenOverMessage = [&](Gtk::Widget& hint) {
        const auto box = boundsInWindow(hint);
        return box.intersects(message) && box.intersects(windowBox);
    };
    EXPECT_FALSE(onScreenOverMessage(*window->pinCallout())) << "the tip waits off the message";
    // The circle may be absent, unlike the callout, which the wait above has already shown to
    // exist.
    if (window->pinCircle()) {
        EXPECT_FALSE(onScreenOverMessage(*window->pinCircle()));
    }
    window->dismissProblem();
    // The same callout is expected back: its box has to meet the window's area again, wherever in
    // the window that is.
    ASSERT_TRUE(runUntil([&] { return boundsInWindow(*window->pinCallout()).intersects(windowBox); }))
        << "back once the message has gone";

    ASSERT_NO_FATAL_FAILURE(clickOn(window->pinCallout()->gotItButton()));
    // Dismissing the first tip makes room for the second, which was armed long before and needs no
    // further call.
    ASSERT_TRUE(runUntil([&] { return window->stackViewTipCallout() && drawn(*window->stackViewTipCallout()); }));
}

TEST_F(PinTipsWindowTest, ThePinAWindowLeftBehindCarriesTheHintBesideItsTile) {
    test::LocalHttpServer server(pageNamedByPath);
    open(server, "/kites");
    ASSERT_TRUE(runUntil([&] { return showing(server.url("/kites"), "page /kites"); }));
    window->model().setPageTroughVisible(true);
    // A copy of the node, not a reference into the view model, so the ids read from it hold
    // whatever the pinning below does to the current node.
    const auto node = *viewModel->currentSiteNode.get();
    const Uuid pageId = node.lastViewedPage()->id;
    viewModel->pins().togglePagePinned(node.id, pageId);
    // Looks the tile up afresh on each call, since the trough can replace its tiles while it lays
    // itself out and a kept pointer could go stale. Null means the pin has no tile yet.
    const auto pinnedTile = [&]() -> app::PageTroughTile* {
        for (auto* candidate : window->pageColumn().trough().tiles())
            if (candidate->isPinnedTile() && candidate->pageId() == pageId) return candidate;
        return nullptr;
    };
    ASSERT_TRUE(runUntil([&] { return pinnedTile() && drawn(*pinnedTile()); }));

    // The hint is asked for directly with the page's id; the page is already pinned and its tile
    // drawn, so the bubble has something to stand beside.
    viewModel->pins().tips().showOpenInNewWindowPinHint(pageId);
    ASSERT_TRUE(runUntil([&] { return window->newWindowPinHintCallout() && drawn(*window->newWindowPinHintCallout()); }));
    EXPECT_EQ(window->newWindowPinHintCallout()->text(), "Previous page saved here");
    auto* tile = pinnedTile();
    ASSERT_NE(tile, nullptr);
    const auto bubble = boundsInWindow(*window->newWindowPinHintCallout());
    const auto box = boundsInWindow(*tile);
    // Compares left edges only: with the tile at x 10, a bubble starting at 11 or more passes,
    // even if the two overlap.
    EXPECT_GT(bubble.get_x(), box.get_x()) << "beside the tile, towards the page";
    screenshot("new-window-pin-hint");

    ASSERT_NO_FATAL_FAILURE(clickOn(window->newWindowPinHintCallout()->gotItButton()));
    // The hint is held as an optional page id, and "Got it" empties it; the callout's removal is
    // waited for separately.
    ASSERT_TRUE(runUntil([&] { return !viewModel->pins().tips().newWindowPinHintPageId.get(); }));
    EXPECT_TRUE(runUntil([&] { return !window->newWindowPinHintCallout(); }));
}
