#include "BrowserViewModelFixture.h"

#include "Models/SettingsManager.h"
#include "ViewModels/Pins/PinKeeper.h"

using namespace ombrel;
using test::BrowserViewModelTest;

namespace {

class BrowserViewModelPinTips : public BrowserViewModelTest {};

}  // namespace

TEST_F(BrowserViewModelPinTips, TheNewWindowPinHintShowsOnceAndGoesAfterEightSeconds) {
    auto& vm = launch();
    const Uuid first = Uuid::random(), second = Uuid::random();
    vm.pins().tips().showOpenInNewWindowPinHint(first);
    EXPECT_EQ(vm.pins().tips().newWindowPinHintPageId.get(), first);
    ASSERT_TRUE(vm.pins().pinRevealRequest.get());
    EXPECT_EQ(vm.pins().pinRevealRequest.get()->pageId, first) << "the pin is brought into sight";
    EXPECT_TRUE(SettingsManager::shared().hasSeenOpenInNewWindowPinTutorial.get()) << "seen from the moment it shows";
    scheduler.advance(7.5);
    EXPECT_EQ(vm.pins().tips().newWindowPinHintPageId.get(), first);
    scheduler.advance(1.0);
    EXPECT_FALSE(vm.pins().tips().newWindowPinHintPageId.get());

    // Once seen, a later pin of the same kind shows nothing and reveals nothing.
    const auto tick = vm.pins().pinRevealRequest.get()->tick;
    vm.pins().tips().showOpenInNewWindowPinHint(second);
    EXPECT_FALSE(vm.pins().tips().newWindowPinHintPageId.get());
    EXPECT_EQ(vm.pins().pinRevealRequest.get()->tick, tick);

    // The clearing leaves a hint alone that names another page by then.
    SettingsManager::shared().hasSeenOpenInNewWindowPinTutorial = false;
    vm.pins().tips().showOpenInNewWindowPinHint(first);
    vm.pins().tips().newWindowPinHintPageId = second;
    scheduler.advance(9.0);
    EXPECT_EQ(vm.pins().tips().newWindowPinHintPageId.get(), second);
}

TEST_F(BrowserViewModelPinTips, TheStackViewTipArmsWithTheDefaultMapsSecondLiveTopic) {
    auto& vm = launch();
    addSiteNode("One", {"https://one.test/"});
    EXPECT_FALSE(vm.pins().tips().stackViewTipArmed.get()) << "one topic";
    addSiteNode("Two", {"https://two.test/"});
    EXPECT_TRUE(vm.pins().tips().stackViewTipArmed.get()) << "the second live topic of the default map";

    // Seen 8 s after it came into view, while still armed.
    vm.pins().tips().stackViewTipDidAppear();
    scheduler.advance(7.5);
    EXPECT_TRUE(vm.pins().tips().stackViewTipArmed.get());
    scheduler.advance(1.0);
    EXPECT_FALSE(vm.pins().tips().stackViewTipArmed.get());
    EXPECT_TRUE(SettingsManager::shared().hasSeenStackViewSwitchTip.get());

    // Once seen, never again; and a third topic never arms it either.
    SettingsManager::shared().hasSeenStackViewSwitchTip = false;
    addSiteNode("Three", {"https://three.test/"});
    EXPECT_FALSE(vm.pins().tips().stackViewTipArmed.get()) << "three topics";
    // A deleted topic does not count: two live ones again arm it.
    graph().editBranch(0, [](Branch& b) { b.deletedAt = Date::now(); });
    graph().editBranch(1, [](Branch& b) { b.deletedAt = Date::now(); });
    addSiteNode("Four", {"https://four.test/"});
    EXPECT_TRUE(vm.pins().tips().stackViewTipArmed.get()) << "two live topics with two deleted";

    // Disarmed within the 8 s (the user acted on it): seen at once, the timer does nothing more.
    vm.pins().tips().stackViewTipDidAppear();
    vm.pins().tips().dismissStackViewTip();
    EXPECT_TRUE(SettingsManager::shared().hasSeenStackViewSwitchTip.get());
    SettingsManager::shared().hasSeenStackViewSwitchTip = false;
    scheduler.advance(9.0);
    EXPECT_FALSE(SettingsManager::shared().hasSeenStackViewSwitchTip.get()) << "a disarmed tip's timer sets nothing";
    vm.pins().tips().stackViewTipDidAppear();
    scheduler.advance(9.0);
    EXPECT_FALSE(SettingsManager::shared().hasSeenStackViewSwitchTip.get()) << "not armed: no timer";
}

TEST_F(BrowserViewModelPinTips, ATopicOfAnotherMapNeverArmsTheStackViewTip) {
    auto& vm = launch();
    addSiteNode("One", {"https://one.test/"});
    Branch other;
    other.id = Uuid::random();
    other.mapId = 7;
    graph().editBranches([&](std::vector<Branch>& list) { list.push_back(other); });
    vm.pins().tips().armStackViewTipIfNeeded(other);
    EXPECT_FALSE(vm.pins().tips().stackViewTipArmed.get());
}
