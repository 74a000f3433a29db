/*
 * Checks how app::pageViewerColumnLayout turns the window state, plus whether a map lies beside
 * the column, into the parts of the column to show. Each row of the one table starts from a
 * default RootState, changes a few fields through its arrange function and gives the whole layout
 * expected. The rows go from single flags to pairs in which one flag overrides the other.
 */
#include "App/PageViewerColumnLayout.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace ombrel::test {
namespace {

using app::PageViewerColumnLayout;
using app::RootState;

TEST(PageViewerColumnLayout, TheColumnShowsWhatTheStateAndTheMapBesideItAllow) {
    struct Case {
        const char* name;
        bool besideMap;
        std::function<void(RootState&)> arrange;
        PageViewerColumnLayout expected;
    };
    // The expected values stand in this order: column, title bar, page row, close control, exit
    // grip, held page width.
    const std::vector<Case> cases = {
        {"beside the map", true, [](RootState&) {}, {true, true, true, true, false, std::nullopt}},
        {"alone in the window", false, [](RootState&) {}, {true, true, true, false, false, std::nullopt}},
        {"hidden beside the map", true, [](RootState& s) { s.isWebViewHidden = true; },
         {false, true, true, true, false, std::nullopt}},
        {"hidden without a map: nothing else would fill the window", false,
         [](RootState& s) { s.isWebViewHidden = true; }, {true, true, true, false, false, std::nullopt}},
        {"hidden beside the map, keeping its width", true,
         [](RootState& s) {
             s.isWebViewHidden = true;
             // The fraction is dropped, not rounded: 640.6 has to come back as 640, where rounding
             // would give 641.
             s.panelHeldWidth = 640.6;
         },
         {false, true, true, true, false, 640}},
        {"a held width of a sliver is no width", true,
         [](RootState& s) {
             s.isWebViewHidden = true;
             s.panelHeldWidth = 2.0;
         },
         {false, true, true, true, false, std::nullopt}},
        {"the settings keep a hidden column on show, in the page's place", true,
         [](RootState& s) {
             // Both flags are set on purpose: showing the settings outweighs hiding, so the column
             // stays while the title bar and page row go.
             s.isWebViewHidden = true;
             s.isShowingSettings = true;
         },
         {true, false, false, true, false, std::nullopt}},
        {"a video in full screen has no title bar", true, [](RootState& s) { s.isVideoFullscreen = true; },
         {true, false, true, true, false, std::nullopt}},
        {"a viewer filling the window: the grip, no close control", true,
         [](RootState& s) { s.isPageViewerFullscreen = true; }, {true, true, true, false, true, std::nullopt}},
        {"a viewer filling the window without a map has no grip", false,
         [](RootState& s) { s.isPageViewerFullscreen = true; }, {true, true, true, false, false, std::nullopt}},
        {"the divider dragged to the full width: no grip during the drag", true,
         [](RootState& s) {
             // Compared with the full-window row beside a map, only the drag flag is added, and it
             // alone takes the grip away.
             s.isPageViewerFullscreen = true;
             s.isDraggingDivider = true;
         },
         {true, true, true, false, false, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each row keeps flags set by one row out of the next.
        RootState state;
        c.arrange(state);
        const auto layout = app::pageViewerColumnLayout(state, c.besideMap);
        EXPECT_EQ(layout.columnShown, c.expected.columnShown);
        EXPECT_EQ(layout.titleBarShown, c.expected.titleBarShown);
        EXPECT_EQ(layout.pageRowShown, c.expected.pageRowShown);
        EXPECT_EQ(layout.closeShown, c.expected.closeShown);
        EXPECT_EQ(layout.exitGripShown, c.expected.exitGripShown);
        EXPECT_EQ(layout.heldPageWidth, c.expected.heldPageWidth);
    }
}

}  // namespace
}  // namespace ombrel::test
