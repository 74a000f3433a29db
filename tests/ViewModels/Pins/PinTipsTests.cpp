// The one-time pin tips on their own, against the pins' fake host.

#include "ViewModels/Pins/PinKeeperFixture.h"

using namespace ombrel;
using test::PinKeeperTest;

TEST_F(PinKeeperTest, TheNewWindowPinHintShowsOnceAndGoesAfterEightSeconds) {
    auto& tips = pins->tips();
    const Uuid first = Uuid::random(), second = Uuid::random();
    tips.showOpenInNewWindowPinHint(first);
    EXPECT_EQ(tips.newWindowPinHintPageId.get(), first);
    ASSERT_TRUE(pins->pinRevealRequest.get());
    EXPECT_EQ(pins->pinRevealRequest.get()->pageId, first) << "the pin is brought into sight";
    EXPECT_TRUE(SettingsManager::shared().hasSeenOpenInNewWindowPinTutorial.get()) << "seen from the moment it shows";
    scheduler.advance(7.5);
    EXPECT_EQ(tips.newWindowPinHintPageId.get(), first);
    scheduler.advance(1.0);
    EXPECT_FALSE(tips.newWindowPinHintPageId.get());

    // Once seen, a later pin of the same kind shows nothing and reveals nothing.
    const auto tick = pins->pinRevealRequest.get()->tick;
    tips.showOpenInNewWindowPinHint(second);
    EXPECT_FALSE(tips.newWindowPinHintPageId.get());
    EXPECT_EQ(pins->pinRevealRequest.get()->tick, tick);

    // The clearing leaves a hint alone that names another page by then.
    SettingsManager::shared().hasSeenOpenInNewWindowPinTutorial = false;
    tips.showOpenInNewWindowPinHint(first);
    tips.newWindowPinHintPageId = second;
    scheduler.advance(9.0);
    EXPECT_EQ(tips.newWindowPinHintPageId.get(), second);
}

TEST_F(PinKeeperTest, TheStackViewTipArmsWithTheDefaultMapsSecondLiveTopic) {
    auto& tips = pins->tips();
    addSiteNode("One", {"https://one.test/"});
    EXPECT_FALSE(tips.stackViewTipArmed.get()) << "one topic";
    addSiteNode("Two", {"https://two.test/"});
    EXPECT_TRUE(tips.stackViewTipArmed.get()) << "the second live topic of the default map";

    // Seen 8 s after it came into view, while still armed.
    tips.stackViewTipDidAppear();
    scheduler.advance(7.5);
    EXPECT_TRUE(tips.stackViewTipArmed.get());
    scheduler.advance(1.0);
    EXPECT_FALSE(tips.stackViewTipArmed.get());
    EXPECT_TRUE(SettingsManager::shared().hasSeenStackViewSwitchTip.get());

    // Once seen, never again; and a third topic never arms it either.
    SettingsManager::shared().hasSeenStackViewSwitchTip = false;
    addSiteNode("Three", {"https://three.test/"});
    EXPECT_FALSE(tips.stackViewTipArmed.get()) << "three topics";
    // A deleted topic does not count: two live ones again arm it.
    graph->editBranch(0, [](Branch& b) { b.deletedAt = Date::now(); });
    graph->editBranch(1, [](Branch& b) { b.deletedAt = Date::now(); });
    addSiteNode("Four", {"https://four.test/"});
    EXPECT_TRUE(tips.stackViewTipArmed.get()) << "two live topics with two deleted";

    // Disarmed within the 8 s (the user acted on it): seen at once, the timer does nothing more.
    tips.stackViewTipDidAppear();
    tips.dismissStackViewTip();
    EXPECT_TRUE(SettingsManager::shared().hasSeenStackViewSwitchTip.get());
    SettingsManager::shared().hasSeenStackViewSwitchTip = false;
    scheduler.advance(9.0);
    EXPECT_FALSE(SettingsManager::shared().hasSeenStackViewSwitchTip.get()) << "a disarmed tip's timer sets nothing";
    tips.stackViewTipDidAppear();
    scheduler.advance(9.0);
    EXPECT_FALSE(SettingsManager::shared().hasSeenStackViewSwitchTip.get()) << "not armed: no timer";
}

TEST_F(PinKeeperTest, ATopicOfAnotherMapNeverArmsTheStackViewTip) {
    auto& tips = pins->tips();
    addSiteNode("One", {"https://one.test/"});
    Branch other;
    other.id = Uuid::random();
    other.mapId = 7;
    graph->editBranches([&](std::vector<Branch>& list) { list.push_back(other); });
    tips.armStackViewTipIfNeeded(other);
    EXPECT_FALSE(tips.stackViewTipArmed.get());
}
