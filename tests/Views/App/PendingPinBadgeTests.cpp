// The page trough in the application's window under Xvfb: a link opened in the
// background shows in the trough at once as a pin still loading, with the spinning
// hourglass over its corner and no pin button; once it settles the hourglass goes and
// the pin button comes back.

#include "Views/App/RootView.h"

#include "Views/App/RootViewGuiFixture.h"
#include "Models/SettingsManager.h"
#include "Support/LocalHttpServer.h"
#include "ViewModels/Pins/PinKeeper.h"

#include <gtest/gtest.h>

#include <string>

using namespace ombrel;

namespace {

class PendingPinBadgeTest : public test::RootViewGuiTest {
protected:
    void SetUp() override {
        RootViewGuiTest::SetUp();
        skipPinHints();
        openWindow();
    }

    app::PageTroughTile* tileOf(const Uuid& pageId) {
        for (auto* tile : window->pageColumn().trough().tiles())
            if (tile->pageId() == pageId && tile->isPinnedTile()) return tile;
        return nullptr;
    }
};

}  // namespace

TEST_F(PendingPinBadgeTest, APendingPinShowsTheHourglassUntilItSettles) {
    test::LocalHttpServer server(pageNamedByPath);
    open(server, "/kites");
    ASSERT_TRUE(runUntil([&] { return showing(server.url("/kites"), "page /kites"); }));
    window->model().setPageTroughVisible(true);
    const Uuid siteNodeId = viewModel->currentSiteNode.get()->id;

    const auto pending = viewModel->pins().pending().createPendingPin(*Url::parse(server.url("/linked")), siteNodeId);
    ASSERT_TRUE(pending);
    ASSERT_TRUE(runUntil([&] {
        auto* tile = tileOf(*pending);
        return tile && tile->pendingBadge().get_mapped();
    })) << "the pending pin's tile carries the hourglass";
    auto* tile = tileOf(*pending);
    EXPECT_TRUE(tile->isPendingPin());
    EXPECT_FALSE(tile->pinButton().get_visible()) << "a pin still loading offers no pin button";
    EXPECT_TRUE(tile->pendingBadge().has_css_class("pending"));
    screenshot("pending-pin-badge");

    // Settled without a web view of its own: a cold pin, drawn as every other pin.
    viewModel->pins().pending().applyPendingPinResolution(*pending, PendingPinOutcome::cold, nullptr);
    ASSERT_TRUE(runUntil([&] {
        auto* settled = tileOf(*pending);
        return settled && !settled->isPendingPin() && settled->pinButton().get_mapped();
    }));
    EXPECT_FALSE(tileOf(*pending)->pendingBadge().get_mapped());
    EXPECT_TRUE(viewModel->pins().pending().pendingPinPageIds.get().empty());
}
