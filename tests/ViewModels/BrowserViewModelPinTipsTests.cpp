// The view model hands its map's topic creation to the pin tips (their rules:
// tests/ViewModels/Pins/PinTipsTests.cpp).

#include "BrowserViewModelFixture.h"

#include "ViewModels/Pins/PinKeeper.h"

using namespace ombrel;
using test::BrowserViewModelTest;

TEST_F(BrowserViewModelTest, TheMapsSecondTopicArmsTheStackViewTip) {
    auto& vm = launch();
    addSiteNode("One", {"https://one.test/"});
    EXPECT_FALSE(vm.pins().tips().stackViewTipArmed.get());
    addSiteNode("Two", {"https://two.test/"});
    EXPECT_TRUE(vm.pins().tips().stackViewTipArmed.get());
}
