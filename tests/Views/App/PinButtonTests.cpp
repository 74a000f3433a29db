// The control bar's pin button in the application's window under Xvfb, clicked with the
// mouse through the X server (xdotool) at the place the widget tree gives it: the page
// on screen is pinned (the trough opening first), written at once, and a second click
// unpins it while the page stays in its site node.

#include "Views/App/RootView.h"

#include "Views/App/RootViewGuiFixture.h"
#include "Models/SettingsManager.h"
#include "Support/LocalHttpServer.h"
#include "ViewModels/Pins/PinKeeper.h"

#include <gtest/gtest.h>

#include <string>

using namespace ombrel;
using ombrel::chrome::ControlId;

namespace {

class PinButtonTest : public test::RootViewGuiTest {
protected:
    void SetUp() override {
        RootViewGuiTest::SetUp();
        skipPinHints();
        openWindow();
    }

    std::optional<Page> shownPage() {
        const auto& node = viewModel->currentSiteNode.get();
        return node ? node->lastViewedPage() : std::nullopt;
    }
};

}  // namespace

TEST_F(PinButtonTest, AClickPinsThePageOnScreenAndASecondUnpinsItKeepingThePage) {
    test::LocalHttpServer server(pageNamedByPath);
    open(server, "/kites");
    ASSERT_TRUE(runUntil([&] { return showing(server.url("/kites"), "page /kites"); }));
    auto* pin = window->controlBar().button(ControlId::pin);
    ASSERT_NE(pin, nullptr);
    ASSERT_TRUE(runUntil([&] { return pin->get_visible() && pin->get_mapped(); }));
    EXPECT_EQ(pin->get_tooltip_text(), "Pin page");
    const Uuid pageId = shownPage()->id;
    const Uuid siteNodeId = viewModel->currentSiteNode.get()->id;

    // With the trough closed, the click opens it and the pin lands there a moment later.
    ASSERT_FALSE(window->model().state().isPageTroughVisible);
    ASSERT_NO_FATAL_FAILURE(clickOn(*pin));
    ASSERT_TRUE(runUntil([&] { return shownPage() && shownPage()->isPinned(); }));
    EXPECT_TRUE(window->model().state().isPageTroughVisible);
    EXPECT_TRUE(viewModel->pins().isActiveLivePinned());
    ASSERT_TRUE(runUntil([&] { return pin->get_tooltip_text() == "Unpin page"; })) << "the button shows the pin";
    auto row = storedPage(pageId);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->pinnedAt) << "the pin is written at once";
    screenshot("pin-button-pinned");

    // The second click unpins it; the page stays in its site node, in memory and stored.
    ASSERT_NO_FATAL_FAILURE(clickOn(*pin));
    ASSERT_TRUE(runUntil([&] { return shownPage() && !shownPage()->isPinned(); }));
    ASSERT_TRUE(runUntil([&] { return pin->get_tooltip_text() == "Pin page"; }));
    const auto node = viewModel->findSiteNodeById(siteNodeId);
    ASSERT_TRUE(node) << "the site node stays";
    ASSERT_EQ(node->activePages().size(), 1u);
    EXPECT_EQ(node->activePages()[0].id, pageId);
    row = storedPage(pageId);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->pinnedAt);
    EXPECT_FALSE(row->deletedAt);
}
