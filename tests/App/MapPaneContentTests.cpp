/*
 * Checks two pure functions that turn the window's state into what the map pane shows and what its
 * canvas is told. Each case sets a few flags on a fresh state, calls the function and compares the
 * whole result. Inputs that are not part of the state, such as the room for full controls or an
 * open search window, are passed as arguments.
 */
#include "App/MapPaneContent.h"

#include "Models/SiteNode.h"

#include <gtest/gtest.h>

#include <vector>

namespace ombrel::test {
namespace {

using app::map_pane_content::SearchLayers;

// Room is decided before the list is considered: both narrow cases with an open search ask only
// for it to be closed, with or without the list. A closed search gives nothing in either width, so
// the request to close does not repeat once it has been met.
TEST(MapPaneContent, TheInMapSearchShowsWithRoomAndCloseItselfWithout) {
    struct Case {
        const char* name;
        bool searching, fullControls, listView, viewerHidden;
        SearchLayers expected;
    };
    // The list takes over only while the viewer is visible. With listView and viewerHidden both
    // true the result is the same as for the plain map, and with viewerHidden false the second
    // flag drops out.
    const std::vector<Case> cases = {
        {"closed", false, true, false, false, {}},
        {"closed in a narrow pane", false, false, false, false, {}},
        {"open beside the viewer", true, true, false, false, {true, true, false}},
        {"open over the map alone", true, true, false, true, {true, true, false}},
        {"open with the list but the viewer hidden (the map shows)", true, true, true, true, {true, true, false}},
        {"open in stack mode: the list's own overlay takes it", true, true, true, false, {true, false, false}},
        {"open in a narrow pane: closed again at once", true, false, false, false, {false, false, true}},
        {"open in a narrow stack pane", true, false, true, false, {false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app::RootState state;
        state.isMindmapSearching = c.searching;
        state.useListView = c.listView;
        state.isWebViewHidden = c.viewerHidden;
        EXPECT_EQ(app::map_pane_content::searchLayers(state, c.fullControls), c.expected);
    }
}

// What the canvas is told of the window around it: a modal over it, a search's probe,
// whether its pane is active.
TEST(MapPaneContent, TheCanvasHearsOfModalsProbesAndWhetherItsPaneIsActive) {
    using app::map_pane_content::CanvasInputs;
    // The search window and the current site node are arguments of the call, while the other six
    // inputs are set on the state.
    struct Case {
        const char* name;
        bool searchModal, pagePicker, mapSearch, probing, siteNode, listView, viewerHidden, fullscreen;
        CanvasInputs expected;
    };
    // In the expected values the first flag is true for any of the three things that can cover the
    // map, the second and third follow the probe, and the last says whether the pane is active.
    // The pane goes inactive in two cases: the list replaces the map beside a visible page, or the
    // page is full screen. Both have a site node.
    const std::vector<Case> cases = {
        {"the map alone, nothing over it", false, false, false, false, false, false, false, false,
         {false, false, false, true}},
        {"the search window up", true, false, false, false, false, false, false, false, {true, false, false, true}},
        {"a page picker open", false, true, false, false, false, false, false, false, {true, false, false, true}},
        {"the in-map search open", false, false, true, false, false, false, false, false, {true, false, false, true}},
        {"a search's probe under way", false, false, false, true, false, false, false, false,
         {false, true, true, true}},
        {"the search window over a probe", true, false, false, true, false, false, false, false,
         {true, true, true, true}},
        {"the map beside a page", false, false, false, false, true, false, false, false, {false, false, false, true}},
        {"the list in the map's place", false, false, false, false, true, true, false, false,
         {false, false, false, false}},
        {"the list chosen but the viewer hidden: the map shows", false, false, false, false, true, true, true, false,
         {false, false, false, true}},
        {"the page full screen", false, false, false, false, true, false, false, true, {false, false, false, false}},
        {"the list chosen with only the map: still active", false, false, false, false, false, true, false, false,
         {false, false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app::RootState state;
        // The picker has no flag of its own. It counts as open when the state holds a selected
        // site node, so one with a single page is enough.
        if (c.pagePicker) state.selectedSiteNode = SiteNode({Page(*Url::parse("https://a.example/"), "A")});
        state.isMindmapSearching = c.mapSearch;
        state.isNewSearchProbing = c.probing;
        state.useListView = c.listView;
        state.isWebViewHidden = c.viewerHidden;
        state.isPageViewerFullscreen = c.fullscreen;
        EXPECT_EQ(app::map_pane_content::canvasInputs(state, c.searchModal, c.siteNode), c.expected);
    }
}

}  // namespace
}  // namespace ombrel::test
