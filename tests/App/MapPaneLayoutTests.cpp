/*
 * Checks how the map pane's layout is derived from the window state, the presence of a current
 * site node and whether the toolbar has anything to show. The function is called on states built
 * by hand, first for the controls and stack mode, then for the date the canvas displays.
 */
#include "App/MapPaneLayout.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace ombrel::test {
namespace {

using app::MapPaneLayout;
using app::RootState;

TEST(MapPaneLayout, OneSetOfControlsStandsInTheCornerAndTheListTakesTheCanvasPlaceInStackMode) {
    struct Case {
        const char* name;
        bool currentSiteNode, toolbarHasControls;
        // Changes a default state in place, so a case names only what differs from it.
        std::function<void(RootState&)> arrange;
        bool stackMode, toolbarShown, mapOnlyControlsShown, stackBarShown;
    };
    // The floating controls appear exactly in the cases without a current site node, and the
    // toolbar needs both a node and something to show. The bar follows useListView alone. Stack
    // mode also ends when the viewer is hidden beside a current node, which is why the fifth case
    // has the bar without stack mode.
    const std::vector<Case> cases = {
        {"only the map: its own floating controls", false, true, [](RootState&) {}, false, false, true, false},
        {"a site node current: the toolbar", true, true, [](RootState&) {}, false, true, false, false},
        {"a site node current, a toolbar with nothing to show", true, false, [](RootState&) {}, false, false, false,
         false},
        {"the list view beside the page: stack mode with its bar", true, true,
         [](RootState& s) { s.useListView = true; }, true, true, false, true},
        {"the list view with the viewer hidden: the canvas, the bar kept", true, true,
         [](RootState& s) {
             s.useListView = true;
             s.isWebViewHidden = true;
         },
         false, true, false, true},
        {"the list view while only the map shows", false, true, [](RootState& s) { s.useListView = true; }, true,
         false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RootState state;
        c.arrange(state);
        const auto layout = app::mapPaneLayout(state, c.currentSiteNode, c.toolbarHasControls);
        EXPECT_EQ(layout.stackMode, c.stackMode);
        EXPECT_EQ(layout.toolbarShown, c.toolbarShown);
        EXPECT_EQ(layout.mapOnlyControlsShown, c.mapOnlyControlsShown);
        EXPECT_EQ(layout.stackBarShown, c.stackBarShown);
    }
}

TEST(MapPaneLayout, TheCanvasShowsThePastInstantTheTimelineIsAtAndTheLiveMapInThePresent) {
    RootState state;
    state.timelineDate = Date::fromUnixSeconds(1'700'000'000.0);
    EXPECT_EQ(app::mapPaneLayout(state, true, true).viewingDate, std::nullopt) << "the present: the live map";
    // The date was already set above and had no effect. Leaving the present is what makes it
    // count.
    state.isViewingPresent = false;
    EXPECT_EQ(app::mapPaneLayout(state, true, true).viewingDate, state.timelineDate);
    EXPECT_EQ(app::mapPaneLayout(state, false, false).viewingDate, state.timelineDate) << "with or without a site node";
}

}  // namespace
}  // namespace ombrel::test
