// The one-time pin tips in the application's window under Xvfb: the tip to switch to
// the stacked topic view by its control in the map pane, and the hint beside the pin a
// window-opening click left behind in the trough; each goes with its "Got it".

#include "Views/App/RootView.h"

#include "Views/App/RootViewGuiFixture.h"
#include "Models/SettingsManager.h"
#include "Support/LocalHttpServer.h"
#include "ViewModels/Pins/PinKeeper.h"

#include <gtest/gtest.h>

#include <string>

using namespace ombrel;

namespace {

class PinTipsWindowTest : public test::RootViewGuiTest {
protected:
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
    ASSERT_TRUE(waitForFrames());
    EXPECT_FALSE(window->stackViewTipCallout()) << "no tip without its control";
    test::LocalHttpServer server(pageNamedByPath);
    open(server, "/kites");
    ASSERT_TRUE(runUntil([&] { return window->stackViewTipCallout() && drawn(*window->stackViewTipCallout()); }));
    EXPECT_EQ(window->stackViewTipCallout()->text(), "Click here to switch to stacked topic view");
    auto* control = window->mapPaneToolbar()->button(app::MapPaneControl::stackView);
    ASSERT_NE(control, nullptr);
    const auto bubble = boundsInWindow(*window->stackViewTipCallout());
    const auto button = boundsInWindow(*control);
    EXPECT_GE(bubble.get_y(), button.get_y() + button.get_height() / 2) << "the bubble hangs below its control";
    screenshot("stack-view-tip");

    ASSERT_NO_FATAL_FAILURE(clickOn(window->stackViewTipCallout()->gotItButton()));
    ASSERT_TRUE(runUntil([&] { return !viewModel->pins().tips().stackViewTipArmed.get(); }));
    EXPECT_TRUE(SettingsManager::shared().hasSeenStackViewSwitchTip.get());
    EXPECT_TRUE(runUntil([&] { return !window->stackViewTipCallout(); }));
}

TEST_F(PinTipsWindowTest, ThePinAWindowLeftBehindCarriesTheHintBesideItsTile) {
    test::LocalHttpServer server(pageNamedByPath);
    open(server, "/kites");
    ASSERT_TRUE(runUntil([&] { return showing(server.url("/kites"), "page /kites"); }));
    window->content().setPageTroughVisible(true);
    const auto node = *viewModel->currentSiteNode.get();
    const Uuid pageId = node.lastViewedPage()->id;
    viewModel->pins().togglePagePinned(node.id, pageId);
    const auto pinnedTile = [&]() -> app::PageTroughTile* {
        for (auto* candidate : window->troughColumn().tiles())
            if (candidate->isPinnedTile() && candidate->page().id == pageId) return candidate;
        return nullptr;
    };
    ASSERT_TRUE(runUntil([&] { return pinnedTile() && drawn(*pinnedTile()); }));

    viewModel->pins().tips().showOpenInNewWindowPinHint(pageId);
    ASSERT_TRUE(runUntil([&] { return window->newWindowPinHintCallout() && drawn(*window->newWindowPinHintCallout()); }));
    EXPECT_EQ(window->newWindowPinHintCallout()->text(), "Previous page saved here");
    auto* tile = pinnedTile();
    ASSERT_NE(tile, nullptr);
    const auto bubble = boundsInWindow(*window->newWindowPinHintCallout());
    const auto box = boundsInWindow(*tile);
    EXPECT_GT(bubble.get_x(), box.get_x()) << "beside the tile, towards the page";
    screenshot("new-window-pin-hint");

    ASSERT_NO_FATAL_FAILURE(clickOn(window->newWindowPinHintCallout()->gotItButton()));
    ASSERT_TRUE(runUntil([&] { return !viewModel->pins().tips().newWindowPinHintPageId.get(); }));
    EXPECT_TRUE(runUntil([&] { return !window->newWindowPinHintCallout(); }));
}
