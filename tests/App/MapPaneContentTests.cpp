#include "App/MapPaneContent.h"

#include <gtest/gtest.h>

#include <vector>

namespace ombrel::test {
namespace {

using app::map_pane_content::SearchLayers;

TEST(MapPaneContent, TheInMapSearchShowsWithRoomAndCloseItselfWithout) {
    struct Case {
        const char* name;
        bool searching, fullControls, listView, viewerHidden;
        SearchLayers expected;
    };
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

}  // namespace
}  // namespace ombrel::test
