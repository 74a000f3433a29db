#include "App/BrowserWindowModelPagesFixture.h"

#include "App/ControlBarModel.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Upkeep/TLDRCardModel.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

using chrome::ControlId;

/// The control bar's model over a real view model and window model: the page on
/// screen is a fake web view, the clock is manual.
class ControlBarModelTest : public BrowserWindowModelPagesTest {
protected:
    void SetUp() override {
        BrowserWindowModelPagesTest::SetUp();
        changes = bar().changed().connect([this] { ++changeCount; });
    }
    void TearDown() override {
        changes.disconnect();
        BrowserWindowModelPagesTest::TearDown();
    }
    app::ControlBarModel& bar() { return root->controlBar(); }
    app::ControlBarAction& action(ControlId id) {
        auto* found = bar().action(id);
        EXPECT_TRUE(found) << static_cast<int>(id);
        return *found;
    }
    FakeWebView* onScreen() { return dynamic_cast<FakeWebView*>(viewModel->visibleWebView().get()); }
    bool rowHas(ControlId id) { return chrome::browser_control_bar::find(bar().row(), id).has_value(); }
    /// Opens a page of a topic of its own on screen, loaded.
    FakeWebView& showLoaded(const std::string& url) {
        open(addNode({page(url, 1)}));
        auto* fake = onScreen();
        EXPECT_TRUE(fake) << url;
        fake->finishLoad(*Url::parse(url));
        viewModel->isLoadingPage = false;  // the loader's own word that the page is in
        settle();
        return *fake;
    }

    int changeCount = 0;
    sigc::connection changes;
};

// The bar follows whichever web view is on screen: a load starting in a view that left
// the screen neither redraws it nor shows Stop; one in the view on screen does both.
TEST_F(ControlBarModelTest, FollowsTheWebViewOnScreenAndNoOther) {
    auto& first = showLoaded("https://first.example/");
    auto& second = showLoaded("https://second.example/");
    ASSERT_NE(&first, &second);
    ASSERT_FALSE(rowHas(ControlId::stop));

    changeCount = 0;
    first.load(*Url::parse("https://first.example/next"));
    EXPECT_EQ(changeCount, 0) << "the view off screen is not followed";
    EXPECT_FALSE(rowHas(ControlId::stop));

    second.load(*Url::parse("https://second.example/next"));
    EXPECT_GT(changeCount, 0);
    EXPECT_TRUE(rowHas(ControlId::stop));
    EXPECT_FALSE(rowHas(ControlId::reload)) << "Stop stands where Reload stood";
    action(ControlId::stop).activate();
    EXPECT_EQ(second.stopLoadingCount, 1);
    EXPECT_EQ(first.stopLoadingCount, 0);
}

// Settings mode greys every page control: their actions do nothing then, and only the
// settings button (on, and usable) leads out of it.
TEST_F(ControlBarModelTest, SettingsModeLeavesOnlyTheSettingsButtonUsable) {
    auto& view = showLoaded("https://docs.example/");
    ASSERT_TRUE(action(ControlId::reload).enabled());
    action(ControlId::settings).activate();
    ASSERT_TRUE(root->state().isShowingSettings);
    EXPECT_TRUE(action(ControlId::settings).checked());
    EXPECT_TRUE(action(ControlId::settings).enabled());

    for (const auto id : {ControlId::troughToggle, ControlId::reload, ControlId::pin, ControlId::summarize,
                          ControlId::print, ControlId::expand, ControlId::share, ControlId::chat})
        EXPECT_FALSE(action(id).enabled()) << static_cast<int>(id);
    // Reload asks the page's address afresh.
    const auto loads = view.loadedUrls.size();
    action(ControlId::reload).activate();
    EXPECT_EQ(view.loadedUrls.size(), loads) << "a greyed control does nothing";

    action(ControlId::settings).activate();
    EXPECT_FALSE(root->state().isShowingSettings);
    action(ControlId::reload).activate();
    ASSERT_EQ(view.loadedUrls.size(), loads + 1);
    EXPECT_EQ(view.loadedUrls.back(), "https://docs.example/");
}

// Each toggle's action turns its pane or card on and off, and `checked` says which.
TEST_F(ControlBarModelTest, TogglesTurnTheirPaneOnAndOff) {
    showLoaded("https://docs.example/");
    bar().windowWidth = [] { return std::optional<double>(1200); };
    struct Case {
        ControlId id;
        std::function<bool()> isOn;
    };
    const Case cases[] = {
        {ControlId::troughToggle, [&] { return root->state().isPageTroughVisible; }},
        {ControlId::summarize, [&] { return viewModel->topicUpkeep().tldr().isTLDRVisible.get(); }},
        {ControlId::expand, [&] { return root->state().preExpandState.has_value(); }},
    };
    for (const auto& c : cases) {
        const bool before = c.isOn();
        EXPECT_EQ(action(c.id).checked(), before) << static_cast<int>(c.id);
        action(c.id).activate();
        settle();
        EXPECT_NE(c.isOn(), before) << static_cast<int>(c.id);
        EXPECT_EQ(action(c.id).checked(), c.isOn()) << static_cast<int>(c.id);
        action(c.id).activate();
        settle();
        EXPECT_EQ(c.isOn(), before) << static_cast<int>(c.id);
    }
}

// A click on the trough toggle while the trough hint shows ends the hint and closes
// the trough.
TEST_F(ControlBarModelTest, TheTroughToggleEndsTheTroughHintAndClosesTheTrough) {
    showLoaded("https://docs.example/");
    root->triggerTroughTutorial();
    settle();
    ASSERT_TRUE(root->state().showTroughTutorial);
    ASSERT_TRUE(root->state().isPageTroughVisible);
    action(ControlId::troughToggle).activate();
    EXPECT_FALSE(root->state().showTroughTutorial);
    EXPECT_FALSE(root->state().isPageTroughVisible);
}

// The pin button tells of its click before the pin lands (the pin hint ends first);
// with the trough closed, the trough opens and the page is pinned once it has.
TEST_F(ControlBarModelTest, PinTellsOfTheClickThenPinsThePageOnScreen) {
    showLoaded("https://docs.example/");
    ASSERT_TRUE(rowHas(ControlId::pin));
    ASSERT_FALSE(action(ControlId::pin).checked());
    std::vector<bool> pinnedAtClick;
    auto told = bar().pinClicked().connect([&] { pinnedAtClick.push_back(viewModel->pins().isActiveLivePinned()); });
    action(ControlId::pin).activate();
    scheduler.advance(1.0);
    settle();
    told.disconnect();
    EXPECT_EQ(pinnedAtClick, std::vector<bool>{false});
    EXPECT_TRUE(root->state().isPageTroughVisible);
    EXPECT_TRUE(viewModel->pins().isActiveLivePinned());
    EXPECT_TRUE(action(ControlId::pin).checked());
}

// Share asks for the picker of the address on screen; Print goes to the window's print
// dialog. A blank page has neither.
TEST_F(ControlBarModelTest, ShareAndPrintActOnThePageOnScreen) {
    int prints = 0;
    app::BrowserWindowModel::Environment environment;
    environment.printCurrentPage = [&] { ++prints; };
    root->setEnvironment(std::move(environment));
    std::vector<std::string> shared;
    auto picker = bar().shareRequested().connect([&](const Url& url) { shared.push_back(url.absoluteString()); });

    auto& view = showLoaded("https://docs.example/guide");
    action(ControlId::share).activate();
    action(ControlId::print).activate();
    EXPECT_EQ(shared, std::vector<std::string>{"https://docs.example/guide"});
    EXPECT_EQ(prints, 1);

    view.setUrl(Url::parse("about:blank"));
    EXPECT_FALSE(action(ControlId::share).enabled());
    action(ControlId::share).activate();
    action(ControlId::print).activate();
    picker.disconnect();
    EXPECT_EQ(shared.size(), 1u);
    EXPECT_EQ(prints, 1);
}

// The chat's unread mark is the window's to tell; the badge follows it.
TEST_F(ControlBarModelTest, TheChatBadgeFollowsTheUnreadMark) {
    const auto badge = [&] { return chrome::browser_control_bar::find(bar().row(), ControlId::chat)->showsBadge; };
    EXPECT_FALSE(badge());
    changeCount = 0;
    bar().setChatHasUnread(true);
    EXPECT_TRUE(badge());
    EXPECT_EQ(changeCount, 1);
    bar().setChatHasUnread(true);
    EXPECT_EQ(changeCount, 1) << "no news, no redraw";
    bar().setChatHasUnread(false);
    EXPECT_FALSE(badge());
}

}  // namespace
}  // namespace ombrel::test
