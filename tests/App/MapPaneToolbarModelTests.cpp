/*
 * Checks which buttons the map pane's toolbar offers for a given set of inputs, in what order, and
 * how their enabled state and tooltips follow from the same inputs. The item list is computed
 * afresh from each input value, so a button's index depends on which others are present.
 */
#include "App/MapPaneToolbarModel.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

using app::MapPaneControl;

// Reduces the items to their controls, so the first test compares presence and order without
// tooltips or enabled state.
std::vector<MapPaneControl> controls(const std::vector<app::MapPaneToolbarItem>& items) {
    std::vector<MapPaneControl> out;
    for (const auto& item : items) out.push_back(item.control);
    return out;
}

TEST(MapPaneToolbarModel, TheButtonsFollowTheRoomTheMapAndTheViewer) {
    using C = MapPaneControl;
    struct Case {
        const char* name;
        app::MapPaneToolbarInputs in;
        std::vector<C> expected;
    };
    app::MapPaneToolbarInputs full;
    full.currentMapHasAnyBranches = true;
    full.hasActiveBranches = true;
    // Copies the full inputs before changing them, so one case cannot leak into the next.
    auto with = [&](auto change) {
        auto in = full;
        change(in);
        return in;
    };
    // A hidden viewer swaps stackView for settings and showPageView, and it also brings the
    // buttons back in list mode, which has none beside a visible viewer.
    const std::vector<Case> cases = {
        {"viewer shown", full, {C::previousSite, C::nextSite, C::search, C::organise, C::stackView}},
        {"viewer hidden", with([](auto& in) { in.isWebViewHidden = true; }),
         {C::previousSite, C::nextSite, C::search, C::organise, C::settings, C::showPageView}},
        {"an empty map", with([](auto& in) { in.currentMapHasAnyBranches = false; }),
         {C::search, C::organise, C::stackView}},
        {"a narrow map pane", with([](auto& in) { in.showsFullControls = false; }), {C::stackView}},
        {"the stack list beside the viewer", with([](auto& in) { in.useListView = true; }), {}},
        {"the stack list with the viewer hidden",
         with([](auto& in) {
             in.useListView = true;
             in.isWebViewHidden = true;
         }),
         {C::previousSite, C::nextSite, C::search, C::organise, C::settings, C::showPageView}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(controls(app::mapPaneToolbarItems(c.in)), c.expected);
    }
}

TEST(MapPaneToolbarModel, DisabledButtonsAndTheSettingsTooltipTellWhatIsMissing) {
    app::MapPaneToolbarInputs in;
    in.isWebViewHidden = true;
    auto items = app::mapPaneToolbarItems(in);
    // An empty map has no step buttons, so the four are search, organise, settings and
    // showPageView, at indexes 0 to 3.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_FALSE(items[0].enabled) << "search on an empty map";
    EXPECT_FALSE(items[1].enabled) << "organise without a live topic";
    EXPECT_EQ(items[2].tooltip, "Open Settings — AI not configured");
    in.hasAIBackend = true;
    in.currentMapHasAnyBranches = true;
    in.canStepBackSiteNode = true;
    items = app::mapPaneToolbarItems(in);
    // With branches present the two step buttons come first. Index 0 is now previousSite, index 1
    // is nextSite, and settings has moved from 2 to 4.
    EXPECT_TRUE(items[0].enabled);
    EXPECT_FALSE(items[1].enabled) << "nothing to step forward to";
    EXPECT_EQ(items[4].tooltip, "Open Settings");
}

}  // namespace
}  // namespace ombrel::test
