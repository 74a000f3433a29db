/*
 * Drives the root view's pane actions (viewer, trough, chat, map search, settings, expand mode)
 * and checks what each leaves in the root's state. The tests share one pattern: put a page on
 * screen with addNode and open where one is needed, call root actions, then read root->state(),
 * the stored settings or the shared autofill state. Several actions remember what they closed so
 * that a later one can bring it back, so the order of calls inside a test matters. Time moves by
 * the manual clock, and two viewer toggles over an open page need an advance between them or the
 * second is dropped.
 */
#include "App/BrowserWindowModelPagesFixture.h"
#include "Services/AutofillCoordinator.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

using app::BrowserWindowModel;

TEST_F(BrowserWindowModelPagesTest, TheViewerToggleWaitsForModalsACurrentNodeAndTheLastToggle) {
    root->togglePageViewer();
    EXPECT_FALSE(root->state().isWebViewHidden) << "nothing to show or hide without a current site node";
    // A window whose viewer holds the start page closes it for the map alone, and back.
    root->startPageViewerToggles = true;
    // Over the start page two toggles in a row both take effect without the clock moving, unlike
    // the toggles over an open page further down.
    root->togglePageViewer();
    EXPECT_TRUE(root->state().isWebViewHidden) << "the start page's viewer closes";
    root->togglePageViewer();
    EXPECT_FALSE(root->state().isWebViewHidden) << "and comes back";
    root->startPageViewerToggles = false;

    const SiteNode node = addNode({page("https://toggle.example/", 1)});
    open(node);
    viewModel->showSearchModal = true;
    root->togglePageViewer();
    EXPECT_FALSE(root->state().isWebViewHidden) << "the search modal is up";
    viewModel->showSearchModal = false;
    // A selected site node is what puts the page picker up. It is cleared again below, otherwise
    // the toggles that follow would be held back too.
    root->setSelectedSiteNode(node);
    root->togglePageViewer();
    EXPECT_FALSE(root->state().isWebViewHidden) << "the page picker is up";
    root->setSelectedSiteNode(std::nullopt);

    root->togglePageViewer();
    EXPECT_TRUE(root->state().isWebViewHidden);
    // The wait is longer than 0.2 seconds and over by 0.4. The toggle dropped at 0.2 does not
    // start it anew: the one at 0.4 comes only 0.2 seconds after the dropped one and still counts.
    scheduler.advance(0.2);
    root->togglePageViewer();
    EXPECT_TRUE(root->state().isWebViewHidden) << "a toggle under way drops the next one";
    scheduler.advance(0.2);
    root->togglePageViewer();
    EXPECT_FALSE(root->state().isWebViewHidden);
}

TEST_F(BrowserWindowModelPagesTest, HidingTheViewerOverSettingsBringsBackWhatSettingsHidAndTheTroughToggleShowsBoth) {
    const SiteNode node = addNode({page("https://panes.example/", 1)});
    open(node);
    root->setPageViewerFullscreen(true);
    root->setPageTroughVisible(true);
    root->openSettings(std::nullopt);
    // The trough is closed going into the toggle, so finding it open afterwards proves that the
    // state from before the settings was brought back.
    root->setPageTroughVisible(false);
    root->togglePageViewer();
    EXPECT_TRUE(root->state().isWebViewHidden);
    EXPECT_FALSE(root->state().isShowingSettings);
    EXPECT_TRUE(root->state().isPageTroughVisible);
    // Hiding the viewer ends the full width but remembers it, which the next toggle relies on.
    EXPECT_FALSE(root->state().isPageViewerFullscreen);
    scheduler.advance(0.3);
    root->togglePageViewer();
    EXPECT_TRUE(root->state().isPageViewerFullscreen) << "showing it again restores its full width";

    scheduler.advance(0.3);
    root->setPageTroughVisible(false);
    root->togglePageViewer();
    ASSERT_TRUE(root->state().isWebViewHidden);
    // The clock has not moved since the viewer was hidden, so the trough's toggle is not held back
    // by the wait between viewer toggles.
    root->toggleTrough();
    EXPECT_FALSE(root->state().isWebViewHidden);
    EXPECT_TRUE(root->state().isPageTroughVisible);
}

TEST_F(BrowserWindowModelPagesTest, TheInMapSearchTakesTheViewersRoomOnlyInTheStackList) {
    root->toggleSearch();
    EXPECT_FALSE(root->state().isMindmapSearching) << "a map without topics has nothing to search";

    const SiteNode node = addNode({page("https://search.example/", 1)});
    open(node);
    root->toggleSearch();
    EXPECT_TRUE(root->state().isMindmapSearching);
    EXPECT_FALSE(root->state().isWebViewHidden) << "beside the canvas the viewer stays";
    root->toggleSearch();
    EXPECT_FALSE(root->state().isMindmapSearching);

    scheduler.advance(0.3);
    // In the stack list the search hides the viewer and sets the restore flag along with it; the
    // second toggleSearch then shows the viewer again.
    root->openToStackView(1200);
    root->toggleSearch();
    EXPECT_TRUE(root->state().isWebViewHidden);
    EXPECT_TRUE(root->state().restorePageViewerOnSearchDismiss);
    root->toggleSearch();
    EXPECT_FALSE(root->state().isWebViewHidden) << "closing the search brings the viewer back";
}

TEST_F(BrowserWindowModelPagesTest, ExpandModeRestoresThePanelsOrLeavesToTheStackList) {
    // `width` is handed to toggleExpandMode, `toList` tells whether leaving expand mode ends in
    // the stack list, and `ratio` is the split expected after leaving. 0.4 is the split set before
    // expanding, so that row expects it untouched. 0.225 of 1200 is 270 points; a window 200 wide
    // has no room for that and is expected to give 0.7, which is 140 points.
    struct Case {
        const char* name;
        bool fullscreen, trough, chat;
        std::optional<double> width;
        bool toList;
        double ratio;
    };
    const std::vector<Case> cases = {
        {"trough shown before", false, true, false, 1200.0, false, 0.4},
        {"full width alone before, 1200 wide", true, false, false, std::nullopt, true, 0.225},
        {"full width alone before, a narrow window", true, false, false, 200.0, true, 0.7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each row keeps the list view, split and expand state of the last one out
        // of it. The view model and settings beneath stay the same.
        root = std::make_unique<app::BrowserWindowModel>(*viewModel, *settings);
        root->setSplitRatio(0.4);
        root->setPageViewerFullscreen(c.fullscreen);
        root->setPageTroughVisible(c.trough);
        root->toggleExpandMode(c.width);
        settle();
        // While expand mode lasts, preExpandState holds the layout to return to, and the viewer
        // has the full width with the trough closed whatever was open before.
        EXPECT_TRUE(root->state().preExpandState);
        EXPECT_TRUE(root->state().isPageViewerFullscreen);
        EXPECT_FALSE(root->state().isPageTroughVisible);
        root->toggleExpandMode(c.width);
        settle();
        EXPECT_FALSE(root->state().preExpandState);
        EXPECT_EQ(root->state().useListView, c.toList);
        EXPECT_DOUBLE_EQ(root->state().splitRatio, c.ratio);
        if (!c.toList) {
            EXPECT_EQ(root->state().isPageViewerFullscreen, c.fullscreen);
            EXPECT_EQ(root->state().isPageTroughVisible, c.trough);
        } else {
            // Both list rows began at full width, so restoring the old layout would change nothing
            // on screen; leaving has to give up the full width instead.
            EXPECT_FALSE(root->state().isPageViewerFullscreen);
        }
    }

    // Showing the trough by hand during expand mode ends it and moves nothing else.
    root->setPageTroughVisible(false);
    root->toggleExpandMode(1200.0);
    settle();
    root->setPageTroughVisible(true);
    EXPECT_FALSE(root->state().preExpandState);
    EXPECT_TRUE(root->state().isPageViewerFullscreen);
}

TEST_F(BrowserWindowModelPagesTest, EveryChatPanelChangeIsRememberedAndOnlyAChangeByHandEndsExpandMode) {
    std::vector<bool> told;
    // The callback and the stored setting both hear of changes expand mode makes itself, hence the
    // false between the two changes by hand in the list checked at the end.
    root->agentChatModel.panelVisibilityChanged = [&](bool visible) { told.push_back(visible); };
    root->setChatPanelVisible(true);
    EXPECT_TRUE(settings->agentChatPanelVisible.get());
    root->toggleExpandMode(1200.0);  // hides the panel itself
    EXPECT_FALSE(settings->agentChatPanelVisible.get());
    EXPECT_TRUE(root->state().preExpandState) << "expand mode's own change does not end it";
    settle();
    root->setChatPanelVisible(true);
    EXPECT_FALSE(root->state().preExpandState) << "showing the panel by hand ends expand mode";
    EXPECT_EQ(told, (std::vector<bool>{true, false, true}));
}

}  // namespace
}  // namespace ombrel::test

namespace ombrel::test {
namespace {

// Hiding the page viewer, or closing a site node, takes down what autofill shows over
// the page and what it offered to save.
TEST_F(BrowserWindowModelPagesTest, TogglingTheViewerOrClosingASiteNodeTakesAutofillDown) {
    // The coordinator is shared by the whole process, so the test dismisses everything at the end
    // to leave nothing raised for other tests.
    auto& autofill = AutofillCoordinator::shared();
    auto raise = [&autofill] {
        autofill.state.modify([](AutofillState& s) {
            s.showAutofillPrompt = s.showCreditCardFormBanner = s.showSaveCredentialPrompt = true;
            s.pendingSavePassword = "pw";
        });
    };
    // One leftover is enough to fail this: all three prompts must be gone and the password offered
    // for saving emptied.
    auto down = [&autofill] {
        const auto& s = autofill.state.get();
        return !s.showAutofillPrompt && !s.showCreditCardFormBanner && !s.showSaveCredentialPrompt &&
               s.pendingSavePassword.empty();
    };
    const SiteNode node = addNode({page("https://toggle.example/", 1)});
    open(node);
    raise();
    root->togglePageViewer();
    EXPECT_TRUE(root->state().isWebViewHidden);
    EXPECT_TRUE(down());
    // Everything is raised again while the viewer is already hidden, so the second check can only
    // be met by the prune.
    raise();
    root->handlePrune(node, false);
    EXPECT_TRUE(down());
    autofill.dismissAllAutofillUI();
}

}  // namespace
}  // namespace ombrel::test

namespace ombrel::test {
namespace {

// The settings take the page's side of the window: the trough and the chat close while
// they show, and each way of leaving them (the close button's `closeSettings`, Escape,
// the control bar's toggle) brings back what was open before, and only that.
TEST_F(BrowserWindowModelPagesTest, TheSettingsCloseTheChatAndTroughAndEveryWayOutBringsThemBack) {
    const SiteNode node = addNode({page("https://chat.example/", 1)});
    open(node);
    struct Case {
        const char* name;
        bool chat;
        bool trough;
        std::function<void(BrowserWindowModel&)> leave;
    };
    const Case cases[] = {
        {"close button, chat open", true, false, [](BrowserWindowModel& v) { v.closeSettings(); }},
        {"Escape, chat and trough open", true, true, [](BrowserWindowModel& v) { v.handleEscape(); }},
        {"bar toggle, trough open", false, true, [](BrowserWindowModel& v) { v.toggleSettingsPane(); }},
        {"bar toggle, nothing open", false, false, [](BrowserWindowModel& v) { v.toggleSettingsPane(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one root, so each sets both panels itself before the settings open.
        root->setChatPanelVisible(c.chat);
        root->setPageTroughVisible(c.trough);
        root->toggleSettingsPane();
        ASSERT_TRUE(root->state().isShowingSettings);
        EXPECT_FALSE(root->state().isChatPanelVisible);
        EXPECT_FALSE(root->state().isPageTroughVisible);
        EXPECT_FALSE(settings->agentChatPanelVisible.get());
        c.leave(*root);
        EXPECT_FALSE(root->state().isShowingSettings);
        // The row with only the trough open expects the chat to stay closed: leaving restores what
        // was open, not both panels.
        EXPECT_EQ(root->state().isChatPanelVisible, c.chat);
        EXPECT_EQ(root->state().isPageTroughVisible, c.trough);
        scheduler.advance(0.5);
    }
    // The menu command only ever opens them; a second one leaves them up.
    root->setChatPanelVisible(true);
    root->openSettings(std::nullopt);
    // The chat is already closed when this second request comes. It must not be remembered as
    // closed, or closeSettings below would leave it so.
    root->toggleSettings();
    EXPECT_TRUE(root->state().isShowingSettings);
    EXPECT_FALSE(root->state().isChatPanelVisible);
    root->closeSettings();
    EXPECT_TRUE(root->state().isChatPanelVisible);
}

}  // namespace
}  // namespace ombrel::test
